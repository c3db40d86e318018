#include "console/plain_screen.h"

#include <string>

namespace planets {

namespace {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

}  // namespace

PlainScreen::PlainScreen(std::FILE* out, std::string_view codeset) : out_(out), encoder_(codeset) {}

PlainScreen::~PlainScreen() { restore(); }

void PlainScreen::line(std::string_view text) {
  const std::string_view t = trimmed(text);
  if (t.empty()) return;
  if (lineOpen_) std::fputc('\n', out_);
  const std::string bytes = encoder_.encode(t);
  std::fwrite(bytes.data(), 1, bytes.size(), out_);
  lineOpen_ = true;
}

void PlainScreen::writeAt(int, int, std::string_view text) { line(text); }

void PlainScreen::write(std::string_view text) { line(text); }

void PlainScreen::endLine() {
  std::fputc('\n', out_);
  lineOpen_ = false;
}

void PlainScreen::restore() {
  if (lineOpen_) std::fputc('\n', out_);
  lineOpen_ = false;
  std::fflush(out_);
  keyboard_.restore();
}

}  // namespace planets
