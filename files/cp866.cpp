#include "files/cp866.h"

#include <iconv.h>

#include <algorithm>
#include <cstddef>

namespace planets {

namespace {

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Converts the whole text with the C library's converter. `maxBytesPerByte`
// bounds the output: how many output bytes one input byte can become at most.
// Empty when there is no converter, the input is malformed or cut off, or a
// character has no form in the target set.
std::optional<std::string> convert(const char* to, const char* from, std::string_view text,
                                   std::size_t maxBytesPerByte) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in(text);  // iconv takes a non-const input pointer
  std::string out(in.size() * maxBytesPerByte, '\0');
  char* inPtr = in.data();
  std::size_t inLeft = in.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  // A nonzero count means characters were replaced approximately: refused.
  const bool complete = rc == 0 && inLeft == 0;
  if (complete) rc = iconv(cd, nullptr, nullptr, &outPtr, &outLeft);  // flush any shift state
  iconv_close(cd);
  if (!complete || rc == static_cast<std::size_t>(-1)) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace

std::optional<std::string> cp866ToUtf8(std::string_view cp866) {
  if (isAscii(cp866)) return std::string(cp866);  // ASCII is the same in both encodings
  // Every CP866 character takes at most 3 bytes in UTF-8.
  return convert("UTF-8", "CP866", cp866, 3);
}

std::optional<std::string> utf8ToCp866(std::string_view utf8) {
  // In valid UTF-8 these byte values only stand for the control characters
  // themselves, never inside a longer sequence.
  if (std::any_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    return std::nullopt;
  }
  if (isAscii(utf8)) return std::string(utf8);
  std::optional<std::string> out = convert("CP866", "UTF-8", utf8, 1);
  // Every character is one CP866 byte. The C library drops some characters
  // without a word (the Unicode tag characters, for one); a name must not
  // lose characters, so the byte count has to match the character count.
  const auto characters = static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return !isUtf8Continuation(c); }));
  if (!out || out->size() != characters) return std::nullopt;
  return out;
}

}  // namespace planets
