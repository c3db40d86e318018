// Keyboard polling on a terminal: standard input in non-canonical mode with
// echo off, read without waiting, and the waiting bytes decoded into keys.
#pragma once

#include <termios.h>

#include <csignal>
#include <cstddef>
#include <cstdint>

namespace planets {

// True when the bytes contain a press of the Esc key itself. A terminal sends
// the cursor and function keys as sequences that begin with the Esc byte
// (ESC [ ... final, ESC O x); those are other keys and do not count.
bool bytesContainEsc(const std::uint8_t* bytes, std::size_t n);

// The modes of a terminal as they were found, and whether they have been
// changed since. restore() makes only async-signal-safe calls, so a fatal
// signal's handler may use it (see console/fatal_signals.h).
class TerminalModes {
 public:
  // Saves the modes of fd; false when fd is no terminal.
  bool save(int fd);
  // Sets new modes on the saved terminal; false when that fails.
  bool change(const struct termios& modes);
  // Puts the saved modes back if they were changed. Idempotent.
  void restore() const noexcept;
  bool changed() const { return changed_ != 0; }
  const struct termios& saved() const { return saved_; }

 private:
  int fd_ = -1;
  struct termios saved_ {};
  mutable volatile std::sig_atomic_t changed_ = 0;
};

class Keyboard {
 public:
  // Takes standard input into raw mode when it is a terminal; otherwise the
  // keyboard has no keys. Installs no signal handler: putting the modes back
  // after a crash is main's (console/fatal_signals.h), with modes().
  Keyboard();
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // Reads every byte that is waiting and answers whether Esc was among them.
  bool escapePressed();
  // Puts the terminal modes back as they were found. Idempotent.
  void restore();
  bool isTerminal() const { return raw_; }
  const TerminalModes& modes() const { return modes_; }

 private:
  TerminalModes modes_;
  bool raw_ = false;
};

}  // namespace planets
