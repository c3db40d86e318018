// Names for the host's code page: a UTF-8 name with letters that code page
// 866 lacks (Zürich, São Paulo, Tromsø) is written with the plain Latin
// letters of a fixed table of ours, so the result is the same under every
// locale and on every machine (the C library's transliteration depends on the
// locale: "Z?rich" under C, "Zuerich" under de_DE).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace planets::tools {

struct Cp866Name {
  std::string cp866;          // the bytes to store
  bool transliterated = false;  // some letters were replaced by plain ones
};

// The CP866 bytes of a UTF-8 name: characters CP866 has are kept as they
// are (Cyrillic, ASCII, a few signs); Latin letters with marks become their
// base letter (ü -> u, ø -> o, ł -> l), ligatures and sharp s their letters
// (æ -> ae, ß -> ss), typographic quotes and dashes plain ones. Empty, with
// `refused` naming the first character that cannot be written, when the text
// is not UTF-8, holds a control character, or a character neither CP866 nor
// the table has (Greek, Chinese, emoji).
std::optional<Cp866Name> nameForCp866(std::string_view utf8, std::string& refused);

}  // namespace planets::tools
