// SIGINT, SIGTERM and SIGHUP ask the run to stop the way Esc does: after the
// current object, with the files closed and exit code 0, so nothing written
// so far is lost when the host or the user interrupts.
#pragma once

namespace planets {

// Installs the handlers (restarting interrupted system calls, so the engine's
// file operations are not disturbed).
void installStopSignals();

// True once one of the signals has arrived.
bool stopRequested();

}  // namespace planets
