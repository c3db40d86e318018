/*
 * Keeps the first stop signal in one flag that the handler sets and both queries read.
 */
#include "run/stop_signals.h"

#include <csignal>
#include <cstring>
#include <initializer_list>

namespace planets {

namespace {

// The type lets the handler store a signal number in one uninterruptible write, without locks.
volatile std::sig_atomic_t gStopSignal = 0;

void onStopSignal(int sig) {
  if (gStopSignal == 0) gStopSignal = sig;
}

}  // namespace

void installStopSignals() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
  std::signal(SIGPIPE, SIG_IGN);
}

bool stopRequested() { return gStopSignal != 0; }

int stopSignal() { return gStopSignal; }

}  // namespace planets
