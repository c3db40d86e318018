#include "tools/interrupt.h"

#include <signal.h>

#include "run/stop_signals.h"

namespace planets::tools {

namespace {

// The process-wide values the signal handler touches: whether an import
// takes the signals, and the signal it took.
volatile sig_atomic_t gNoting = 0;
volatile sig_atomic_t gPendingSignal = 0;

extern "C" void noteSignal(int signal) {
  if (gNoting == 0) {
    // No import to roll back: end as the signal's default does.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    return;
  }
  if (gPendingSignal == 0) gPendingSignal = signal;
}

}  // namespace

void installInterruptHandlers() {
  struct sigaction action = {};
  action.sa_handler = noteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read returns and the import looks at the note
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

InterruptsNoted::InterruptsNoted() { gNoting = 1; }

InterruptsNoted::~InterruptsNoted() { gNoting = 0; }

int pendingInterrupt() { return gPendingSignal; }

DbExitCode interruptExitCode(int signal) { return static_cast<DbExitCode>(signalExitStatus(signal)); }

}  // namespace planets::tools
