// The run lock of a data directory: an advisory lock on the file PLANETS.LCK
// beside the result files, held by a run of the program from before it opens
// the file set until it ends. Two runs on the same data directory therefore
// never write the result files at the same time: between a run's lookup of a
// result and its insert no other run can insert the same key-0 value (key 0
// allows duplicates, so the record manager would not refuse the second one),
// and the runs do not wait out each other's write locks five seconds at a time.
//
// The lock is taken on a file of its own, never on a record file: the record
// manager's own locks on those files stay untouched, and the host application
// reading the results is not affected. It is released when the process ends,
// whichever way it ends. The file is never removed: another run may be
// waiting on it, and a run that opened a new file of the same name would not
// meet that wait.
//
// A run that cannot take the lock (the name is a directory, a symbolic link,
// a file it may not open, or one on which the file system refuses locks) does
// not run unlocked: it ends before it opens the file set.
#pragma once

#include <functional>
#include <string>

namespace planets {

inline constexpr const char* kRunLockFileName = "PLANETS.LCK";

enum class RunLockResult {
  acquired,  // this run holds the lock
  stopped,   // the stop poll answered true while another run held the lock: not held
  failed,    // the lock file cannot be opened or locked: not held, the reason says why
};

// What a run does while another run holds the lock. Both may be empty.
struct RunLockWait {
  std::function<void()> waiting;  // called once, when the wait begins
  std::function<bool()> stop;     // asked every 50 ms; true gives up the wait
};

class RunLock;

// The lock file of dataDirectory, a plain prefix ending with the separator
// (or empty for the current directory), as in the configuration.
std::string runLockPath(const std::string& dataDirectory);

// Takes the run lock of dataDirectory, waiting as long as another run holds
// it (see RunLockWait). The lock file is made when missing, with mode 0644.
// On `failed`, *reason (when given) holds the system's words for the
// failure, e.g. "Is a directory".
// REQUIRES: the directory part of dataDirectory is an existing directory
// (the caller checks its inputs first, so the file is never made elsewhere).
RunLockResult lockDataDirectory(const std::string& dataDirectory, RunLock& lock,
                                const RunLockWait& wait = {}, std::string* reason = nullptr);

// Owns the open lock file; releasing closes it, which drops the lock.
class RunLock {
 public:
  RunLock() = default;
  ~RunLock() { release(); }
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  bool held() const { return fd_ >= 0; }
  void release();

 private:
  friend RunLockResult lockDataDirectory(const std::string&, RunLock&, const RunLockWait&,
                                         std::string*);
  int fd_ = -1;
};

}  // namespace planets
