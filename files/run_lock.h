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
// whichever way it ends.
#pragma once

#include <string>

namespace planets {

inline constexpr const char* kRunLockFileName = "PLANETS.LCK";

enum class RunLockResult {
  acquired,     // this run holds the lock
  unavailable,  // no lock file can be made (the directory is missing or not writable): not held
  stopped,      // the stop poll answered true while another run held the lock: not held
};

class RunLock;

// Takes the run lock of dataDirectory (a plain prefix ending with the
// separator, as in the configuration), waiting as long as another run holds
// it. While it waits it asks `stop` (when given) every 50 ms and gives up
// when that answers true, so an interrupt still ends a waiting run.
// `unavailable` leaves the run to go on without the lock: a directory where
// the lock file cannot be made is one where the result files cannot be
// written either, and opening the file set reports that.
RunLockResult lockDataDirectory(const std::string& dataDirectory, RunLock& lock,
                                bool (*stop)() = nullptr);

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
  friend RunLockResult lockDataDirectory(const std::string&, RunLock&, bool (*)());
  int fd_ = -1;
};

}  // namespace planets
