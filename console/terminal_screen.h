// The screen on a real terminal: ANSI cursor addressing, texts in the
// terminal's character set, the bottom row of the terminal standing for row
// 25, and raw-mode key polling.
#pragma once

#include <chrono>
#include <string>

#include "console/keyboard.h"
#include "console/screen.h"
#include "console/text_encoding.h"

namespace planets {

class TerminalScreen final : public Screen {
 public:
  // outFd: the terminal to write to; codeset: its character set.
  TerminalScreen(int outFd, std::string_view codeset);
  ~TerminalScreen() override;

  void clear() override;
  void writeAt(int column, int row, std::string_view text) override;
  void write(std::string_view text) override;
  void moveTo(int column, int row) override;
  void endLine() override;
  bool escapePressed() override;
  int columns() const override;
  // Flushes what is pending, ends a started line (so the shell continues at
  // the start of a line) and puts the terminal modes back.
  void restore() override;
  const TerminalModes* terminalModes() const override { return &keyboard_.modes(); }

 private:
  void put(std::string_view bytes);
  // Puts at most `room` characters of text where the cursor stands.
  void putClipped(std::string_view text, int room);
  void flush();
  void flushSoon();
  // The cursor-position sequence for a page position, or empty when the
  // column lies beyond the terminal's right edge; maxChars receives the
  // room left on the row.
  std::string position(int column, int row, int& maxChars) const;

  int fd_;
  TextEncoder encoder_;
  Keyboard keyboard_;
  std::string pending_;
  std::chrono::steady_clock::time_point lastFlush_;
  int cursorColumn_ = 1;  // where the next write lands, counted from 1
  bool midLine_ = false;
  bool restored_ = false;
};

}  // namespace planets
