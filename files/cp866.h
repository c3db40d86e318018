// Code page 866, the character set of the strings the record files and
// ORNICA.CFG store (town names, the data directory), and its conversion from
// and to the UTF-8 of file names and of the text files planets-db reads and
// writes. Both directions go through the C library's converter (iconv).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace planets {

// The UTF-8 text of CP866 bytes. Every byte value maps to a character and
// plain ASCII comes back unchanged, bytes below 32 included. Empty only when
// the C library has no CP866 converter (and the text is not plain ASCII).
std::optional<std::string> cp866ToUtf8(std::string_view cp866);

// The CP866 bytes of a UTF-8 text, for a name that is to be stored. Empty
// when the text is not valid UTF-8 (malformed, overlong, cut off, a
// surrogate), holds a character that CP866 lacks, or holds a control
// character (below 32, or 127): a stored name never carries one. Empty as
// well when the C library has no CP866 converter and the text is not plain
// ASCII.
std::optional<std::string> utf8ToCp866(std::string_view utf8);

}  // namespace planets
