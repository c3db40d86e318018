// Encoding of the program's UTF-8 texts for the character set of the device
// they are written to: UTF-8 passes through, any other set the locale names
// (CP866 on a Cyrillic console, for instance) goes through iconv.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace planets {

class TextEncoder {
 public:
  // codeset: the target character set as nl_langinfo(CODESET) names it.
  // UTF-8, an empty name and a set that iconv does not know pass the text
  // through unchanged.
  explicit TextEncoder(std::string_view codeset);
  ~TextEncoder();
  TextEncoder(const TextEncoder&) = delete;
  TextEncoder& operator=(const TextEncoder&) = delete;

  // The text in the target set; a character the set lacks becomes '?'.
  std::string encode(std::string_view utf8) const;
  bool passesThrough() const { return cd_ == reinterpret_cast<iconv_t>(-1); }

 private:
  iconv_t cd_;
};

// The character set of the process's locale (LC_CTYPE from the environment).
std::string localeCodeset();

// Number of characters (code points) in a UTF-8 text.
int utf8Length(std::string_view utf8);
// The first n characters of a UTF-8 text.
std::string_view utf8Prefix(std::string_view utf8, int n);

}  // namespace planets
