// Keyboard polling on a terminal: standard input in non-canonical mode with
// echo off, read without waiting, and the waiting bytes decoded into keys.
#pragma once

#include <cstddef>
#include <cstdint>

namespace planets {

// True when the bytes contain a press of the Esc key itself. A terminal sends
// the cursor and function keys as sequences that begin with the Esc byte
// (ESC [ ... final, ESC O x); those are other keys and do not count.
bool bytesContainEsc(const std::uint8_t* bytes, std::size_t n);

class Keyboard {
 public:
  // Takes standard input into raw mode when it is a terminal; otherwise the
  // keyboard has no keys.
  Keyboard();
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // Reads every byte that is waiting and answers whether Esc was among them.
  bool escapePressed();
  // Puts the terminal modes back as they were found. Idempotent.
  void restore();
  bool isTerminal() const { return raw_; }

 private:
  bool raw_ = false;
};

// Terminal modes of standard input as found at start-up, put back by a fatal
// signal or the process's exit even when no destructor runs. Async-signal-safe.
void restoreKeyboardModes();

}  // namespace planets
