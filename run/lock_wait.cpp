/*
 * Takes the run lock either through the base's engine or on the data directory, and keeps the user
 * informed meanwhile. The lock call gets two callbacks: one puts up the waiting text and sets a
 * flag, the other polls for Esc or a stop signal. The flag then decides whether the progress row
 * has to be erased.
 */
#include "run/lock_wait.h"

#include <string>

#include "console/screen.h"
#include "files/base_engine.h"
#include "files/file_set.h"
#include "run/progress.h"
#include "run/run_loop.h"

namespace planets {

RunLockTaken takeRunLock(const std::string& dataDirectory, RunLock& lock, Screen& screen, BaseEngine* engine) {
  bool shown = false;
  RunLockWait wait;
  wait.waiting = [&] {
    screen.writeAt(kProgressTextColumn, kProgressRow, kLockWaitText);
    screen.waitingForLock(true);
    shown = true;
  };
  wait.stop = [&] { return escapeOrStopSignal(screen); };
  std::string reason;
  const RunLockResult result = engine != nullptr ? lockBase(*engine, dataDirectory, lock, wait, &reason)
                                                 : lockDataDirectory(dataDirectory, lock, wait, &reason);
  if (shown) {
    screen.writeAt(kProgressTextColumn, kProgressRow, std::string(kProgressEraseWidth, ' '));
    screen.waitingForLock(false);
  }
  // Only a failure carries a message; other results go back with an empty one.
  if (result != RunLockResult::failed) return {result, {}};
  const std::string what = engine != nullptr ? engine->runLockName(dataDirectory) : runLockPath(dataDirectory);
  return {result, "cannot lock " + lineSafe(what) + ": " + lineSafe(reason)};
}

}  // namespace planets
