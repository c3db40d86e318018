// The screen when standard output is not a terminal (a pipe, a file, the
// host's capture): no escape sequences and no positions. Every text stands on
// a line of its own, with the blanks around it dropped; texts of blanks alone
// (which only erase on a real screen) are not written; a line end with no
// text before it gives an empty line. Every line is flushed as it is made.
#pragma once

#include <cstdio>

#include "console/keyboard.h"
#include "console/screen.h"
#include "console/text_encoding.h"

namespace planets {

class PlainScreen final : public Screen {
 public:
  PlainScreen(std::FILE* out, std::string_view codeset);
  ~PlainScreen() override;

  void clear() override {}
  void writeAt(int column, int row, std::string_view text) override;
  void write(std::string_view text) override;
  void moveTo(int, int) override {}
  void endLine() override;
  // Keys still come from standard input when that is a terminal.
  bool escapePressed() override { return keyboard_.escapePressed(); }
  void restore() override;
  const TerminalModes* terminalModes() const override { return &keyboard_.modes(); }

 private:
  void line(std::string_view text);

  std::FILE* out_;
  bool lineEnded_ = false;  // the last thing written was a text, with its line end
  TextEncoder encoder_;
  Keyboard keyboard_;
};

}  // namespace planets
