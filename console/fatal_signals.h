// A crash must not leave the user's terminal without echo: when the program
// dies of a fatal signal (a fault, an abort, Ctrl+\), the terminal modes that
// the keyboard changed are put back first, then the signal takes its default
// course (the core dump or the exit status the shell shows).
//
// The handler needs to find the terminal from outside any call chain, so
// this is the console's one process-wide pointer: the modes to restore. Main
// installs the handlers, and whoever owns the screen (and so the keyboard)
// sets the pointer through a guard that clears it before the screen goes:
//
//   installFatalSignalHandlers();                      // in main
//   std::unique_ptr<Screen> screen = makeProcessScreen();
//   const RestoreTerminalOnFatalSignals guard(screen->terminalModes());
#pragma once

#include "console/keyboard.h"

namespace planets {

// Installs the handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT and
// SIGQUIT. Main calls it once, first; until a guard names a terminal the
// handlers restore nothing and the signal takes its default course.
void installFatalSignalHandlers();

// Makes `modes` the terminal the handlers restore until the guard goes;
// nullptr leaves nothing to restore. `modes` must outlive the guard.
class RestoreTerminalOnFatalSignals {
 public:
  explicit RestoreTerminalOnFatalSignals(const TerminalModes* modes);
  ~RestoreTerminalOnFatalSignals();
  RestoreTerminalOnFatalSignals(const RestoreTerminalOnFatalSignals&) = delete;
  RestoreTerminalOnFatalSignals& operator=(const RestoreTerminalOnFatalSignals&) = delete;

 private:
  const TerminalModes* previous_;
};

}  // namespace planets
