// The exit codes of `planets`, as the host application and the shell read
// them. Only main ends the process; everything below it hands its outcome up
// as a value, and main turns it into one of these.
#pragma once

namespace planets {

enum class ExitCode : int {
  ok = 0,             // normal end, also Esc, and a single object that does not exist
  usage = 1,          // wrong invocation or an unreadable ORNICA.CFG (the banner is shown)
  missingFile = 2,    // an input file missing, or a result file that cannot be created or used
  recordManager = 3,  // a reported record-manager failure ended the run
  // Every result stored, but a result file's close did not finish (its
  // indexes, say, are left to the next run): readable, not cleanly closed.
  notClosedCleanly = 4,
  // Stopped by a signal after the current object, everything stored: 128 plus
  // the signal's number, as a shell reports a command the signal ended, so
  // that a script that runs under `set -e` stops as well.
  hangUp = 129,       // SIGHUP
  interrupted = 130,  // SIGINT
  terminated = 143,   // SIGTERM
};

constexpr int exitStatus(ExitCode code) { return static_cast<int>(code); }

}  // namespace planets
