#include "console/text_encoding.h"

#include <langinfo.h>

#include <cctype>
#include <clocale>
#include <string>

namespace planets {

namespace {

const iconv_t kNoConversion = reinterpret_cast<iconv_t>(-1);

std::string normalised(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c != '-' && c != '_') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

TextEncoder::TextEncoder(std::string_view codeset) : cd_(kNoConversion) {
  const std::string n = normalised(codeset);
  // The C locale reports ASCII; the terminals this runs on take UTF-8 then,
  // and an ASCII conversion would turn every Cyrillic letter into '?'.
  if (n.empty() || n == "UTF8" || n == "ANSIX3.41968" || n == "ASCII") return;
  cd_ = iconv_open(std::string(codeset).c_str(), "UTF-8");
}

TextEncoder::~TextEncoder() {
  if (cd_ != kNoConversion) iconv_close(cd_);
}

std::string TextEncoder::encode(std::string_view utf8) const {
  if (cd_ == kNoConversion) return std::string(utf8);
  iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  std::string out;
  char buffer[256];
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const size_t rc = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    if (rc == static_cast<size_t>(-1) && inLeft > 0 && outLeft == sizeof buffer) {
      // A character the target set lacks, or broken UTF-8: one '?' for the
      // whole character, then carry on after it.
      out += '?';
      ++in;
      --inLeft;
      while (inLeft > 0 && isContinuation(static_cast<unsigned char>(*in))) {
        ++in;
        --inLeft;
      }
    }
  }
  return out;
}

std::string localeCodeset() {
  // The program's own numeric formatting does not depend on the locale; only
  // the character set is taken from the environment.
  const char* previous = std::setlocale(LC_CTYPE, nullptr);
  std::string saved = previous != nullptr ? previous : "C";
  std::setlocale(LC_CTYPE, "");
  std::string codeset = nl_langinfo(CODESET);
  std::setlocale(LC_CTYPE, saved.c_str());
  return codeset;
}

int utf8Length(std::string_view utf8) {
  int n = 0;
  for (char c : utf8) {
    if (!isContinuation(static_cast<unsigned char>(c))) ++n;
  }
  return n;
}

std::string_view utf8Prefix(std::string_view utf8, int n) {
  size_t i = 0;
  int seen = 0;
  while (i < utf8.size()) {
    if (!isContinuation(static_cast<unsigned char>(utf8[i]))) {
      if (seen == n) break;
      ++seen;
    }
    ++i;
  }
  return utf8.substr(0, i);
}

}  // namespace planets
