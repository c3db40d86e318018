// SIGINT, SIGTERM and SIGHUP ask the run to stop the way Esc does: after the
// current object, with the files closed, so nothing written so far is lost
// when the host or the user interrupts. Unlike Esc the run then ends with
// the shell's code for the signal (run/exit_codes.h).
//
// SIGPIPE is ignored: output into a pipe whose reader has gone (`| head`)
// fails quietly, and the computation goes on to its normal end.
#pragma once

namespace planets {

// Installs the handlers (restarting interrupted system calls, so the engine's
// file operations are not disturbed) and ignores SIGPIPE.
void installStopSignals();

// True once one of the signals has arrived.
bool stopRequested();

// The first stop signal that arrived, 0 when none did.
int stopSignal();

// The exit status of a command a signal stopped: 128 plus the signal's
// number, as a shell reports a command the signal ended; 0 for no signal.
// Both programs end with it (a run, a compute, an interrupted import).
constexpr int signalExitStatus(int signal) { return signal == 0 ? 0 : 128 + signal; }

}  // namespace planets
