#include "console/fatal_signals.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <initializer_list>

namespace planets {

namespace {

// The one process-wide pointer of the console; read only by the handler.
std::atomic<const TerminalModes*> gTerminalToRestore{nullptr};

void onFatalSignal(int sig) {
  if (const TerminalModes* modes = gTerminalToRestore.load()) modes->restore();
  // The signal is blocked while its handler runs: raised again with the
  // default action, it ends the process as soon as the handler returns.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

void installFatalSignalHandlers() {
  static_assert(std::atomic<const TerminalModes*>::is_always_lock_free);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT}) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

RestoreTerminalOnFatalSignals::RestoreTerminalOnFatalSignals(const TerminalModes* modes)
    : previous_(gTerminalToRestore.exchange(modes)) {}

RestoreTerminalOnFatalSignals::~RestoreTerminalOnFatalSignals() { gTerminalToRestore.store(previous_); }

}  // namespace planets
