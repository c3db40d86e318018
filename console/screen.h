// The text screen of the program: an 80-column, 25-row page on which the run
// writes its progress line, and the keyboard it polls for Esc.
//
// Columns and rows are counted from 1. Texts are UTF-8; an implementation
// encodes them for its device. Three implementations exist: a real terminal
// (cursor addressing, raw-mode key polling), plain lines for a standard output
// that is not a terminal, and an in-memory page for tests.
#pragma once

#include <memory>
#include <string_view>

namespace planets {

class TerminalModes;

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

class Screen {
 public:
  virtual ~Screen() = default;

  // Clears the page and puts the cursor at column 1, row 1.
  virtual void clear() = 0;
  // Moves the cursor to (column, row) and writes text there; the cursor
  // ends after the text.
  virtual void writeAt(int column, int row, std::string_view text) = 0;
  // Writes text where the cursor stands.
  virtual void write(std::string_view text) = 0;
  // Moves the cursor without writing.
  virtual void moveTo(int column, int row) = 0;
  // Ends the current line: the cursor goes to column 1 of the next row.
  virtual void endLine() = 0;
  // Consumes every key that is waiting and answers whether one of them was
  // Esc. Never waits for a key.
  virtual bool escapePressed() = 0;
  // Columns the device shows of each row: kScreenColumns, or fewer on a
  // narrower terminal (texts are cut at its right edge, never wrapped).
  virtual int columns() const { return kScreenColumns; }
  // Told besides the page texts that show them to the host's user: the
  // walk's percentage, and whether the run waits for another run's lock. The
  // program's screens show the texts and ignore these; the screen of one of
  // our own commands (console/command_screen.h) draws its line from them.
  virtual void progress(int /*percent*/) {}
  virtual void waitingForLock(bool /*waiting*/) {}
  // Hands the device back as it was found (terminal modes, cursor). Safe to
  // call more than once; the destructor calls it too.
  virtual void restore() {}
  // The keyboard's terminal modes for a fatal signal's handler to put back
  // (console/fatal_signals.h); nullptr when the screen changed none.
  virtual const TerminalModes* terminalModes() const { return nullptr; }
};

// The screen for this process: a terminal implementation when standard
// output is a terminal, otherwise plain lines.
std::unique_ptr<Screen> makeProcessScreen();

}  // namespace planets
