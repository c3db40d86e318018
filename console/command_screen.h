// The screen of one of our own commands (planets-db compute) that walks the
// objects through the program's run loop: the host's page texts (the
// progress text, the percentages, " Exit ", " Ok ", the lock-wait text) are
// not shown at all. On a terminal the command keeps one line of its own,
// "<label>: NN%" redrawn in place as the walk goes on (or the wait for
// another run's lock), and leaves it standing above the summary; into a
// pipe or a file it writes no progress, so that the summary is all there
// is, and a wait for another run's lock is said once, as a line on
// standard error. Esc is polled from standard input as on the program's
// screens.
#pragma once

#include <string>

#include "console/keyboard.h"
#include "console/screen.h"

namespace planets {

class CommandScreen final : public Screen {
 public:
  // label: how the line begins ("planets-db compute"); outFd: where it goes
  // (drawn only when that is a terminal); errFd: where the wait is said
  // otherwise.
  CommandScreen(std::string label, int outFd, int errFd);
  ~CommandScreen() override;

  void clear() override {}
  void writeAt(int, int, std::string_view) override {}
  void write(std::string_view) override {}
  void moveTo(int, int) override {}
  void endLine() override {}
  bool escapePressed() override { return keyboard_.escapePressed(); }
  void progress(int percent) override;
  void waitingForLock(bool waiting) override;
  // Ends the progress line (a wait's line is erased) and puts the terminal
  // modes back.
  void restore() override;
  const TerminalModes* terminalModes() const override { return &keyboard_.modes(); }

 private:
  void draw(const std::string& text);

  std::string label_;
  int fd_;
  int errFd_;
  bool terminal_;
  bool restored_ = false;
  int shownPercent_ = -1;
  bool waitShown_ = false;
  bool lineShown_ = false;
  Keyboard keyboard_;
};

}  // namespace planets
