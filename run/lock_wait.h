// Taking the run lock of the data directory for the program (files/run_lock.h
// says what the lock is for). While another run holds it, the progress row
// says so and Esc or a stop signal ends the wait, as they end a run.
#pragma once

#include <string>

#include "files/run_lock.h"

namespace planets {

class BaseEngine;
class Screen;

// The waiting text, at column 3 of row 25 (erased once the wait is over).
inline constexpr const char* kLockWaitText = "Данные заняты другим расчётом, ждём ...  (Esc - прервать)";

struct RunLockTaken {
  RunLockResult result;
  std::string message;  // failed: what the line on standard error says (no newline)
};

// Takes the lock, showing the wait on `screen`; the stop poll is Esc on the
// screen's keyboard or a stop signal. A failure names the lock file and the
// reason: "cannot lock DATA/PLANETS.LCK: Is a directory". With the base's
// engine given, a base on a PostgreSQL server takes its advisory lock
// instead (files/base_engine.h), with the same wait.
RunLockTaken takeRunLock(const std::string& dataDirectory, RunLock& lock, Screen& screen,
                         BaseEngine* engine = nullptr);

}  // namespace planets
