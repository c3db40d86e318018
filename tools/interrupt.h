// Interrupts of planets-db: while an import runs, SIGINT and SIGTERM do not
// end the process where it stands. Their handlers only note the signal; the
// import looks at the note between rows, rolls its transaction back and
// ends with the signal's exit code (128 + its number: 130, 143), so an
// interrupted import leaves the files as they were and says so. Outside an
// import the signals end the process as they always do.
#pragma once

#include "tools/exit_codes.h"

namespace planets::tools {

// Installs the handlers for SIGINT and SIGTERM (main does this once). A read
// from a terminal or pipe that the signal interrupts ends early rather than
// being restarted, so a waiting import notices at once.
void installInterruptHandlers();

// While one exists, the signals are noted instead of ending the process.
class InterruptsNoted {
 public:
  InterruptsNoted();
  ~InterruptsNoted();
  InterruptsNoted(const InterruptsNoted&) = delete;
  InterruptsNoted& operator=(const InterruptsNoted&) = delete;
};

// The signal noted since the handlers were installed, or 0.
int pendingInterrupt();

// The exit code of an interrupted command for the signal: 128 + its number.
DbExitCode interruptExitCode(int signal);

}  // namespace planets::tools
