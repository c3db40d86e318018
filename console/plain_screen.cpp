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
  // The whole line at once, and out at once: a reader at the other end of a
  // pipe (`| tee`) sees each line as it is made, not at the end of the run.
  std::string bytes = encoder_.encode(t);
  bytes.push_back('\n');
  std::fwrite(bytes.data(), 1, bytes.size(), out_);
  std::fflush(out_);
  lineEnded_ = true;
}

void PlainScreen::writeAt(int, int, std::string_view text) { line(text); }

void PlainScreen::write(std::string_view text) { line(text); }

void PlainScreen::endLine() {
  // A text's own line end stands for the first line end after it.
  if (!lineEnded_) {
    std::fputc('\n', out_);
    std::fflush(out_);
  }
  lineEnded_ = false;
}

void PlainScreen::restore() {
  std::fflush(out_);
  keyboard_.restore();
}

}  // namespace planets
