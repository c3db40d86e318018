// The exit codes of `planets-db`, as a shell or a script reads them. A
// command hands its outcome up as one of these (a failure as a CommandError
// that carries one); runPlanetsDb turns it into the status main returns.
#pragma once

namespace planets::tools {

enum class DbExitCode : int {
  ok = 0,
  usage = 1,    // wrong invocation (the command's help follows the message)
  failure = 2,  // bad input, a missing or unusable file, a record-manager failure
  // compute: every result stored, but a result file was not closed cleanly
  // (its indexes are left to the next run that writes it).
  notClosedCleanly = 4,
  // A command stopped by a signal: 128 plus the signal's number, as a shell
  // reports a command the signal ended. An import's writes are rolled back;
  // compute keeps what it stored before the object it stopped after.
  hangUp = 129,       // SIGHUP
  interrupted = 130,  // SIGINT
  terminated = 143,   // SIGTERM
};

constexpr int exitStatus(DbExitCode code) { return static_cast<int>(code); }

}  // namespace planets::tools
