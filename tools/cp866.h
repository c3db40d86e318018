// Code page 866, the character set of the strings stored in the record files
// (town names, body names), and its conversion from and to the UTF-8 of the
// text files that planets-db reads and writes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace planets::tools {

// The CP866 bytes of a UTF-8 text, or nothing when the text is not valid
// UTF-8 or holds a character that CP866 lacks. Control characters (below 32
// and 127) are refused as well: a stored name never carries them.
std::optional<std::string> utf8ToCp866(std::string_view utf8);

// The UTF-8 text of CP866 bytes. Every byte value maps to a character; bytes
// below 32 come out as they are.
std::string cp866ToUtf8(std::string_view cp866);

}  // namespace planets::tools
