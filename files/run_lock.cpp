/*
 * Takes an exclusive flock on one file per data directory by polling. A failed attempt is
 * announced once, then the stop function is asked, and after 50 ms the lock is tried again. The
 * descriptor stays local until the lock is won, then moves into the RunLock.
 */
#include "files/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace planets {

void RunLock::release() {
  if (fd_ >= 0) {
    ::close(fd_);  // closing the only descriptor drops the lock
    // Reset so that a second release, such as the destructor's, does not close a number the system
    // has since reused.
    fd_ = -1;
  }
}

namespace {

void sleepMilliseconds(long ms) {
  // nanosleep writes the time left back into t, so a signal does not lengthen or shorten the
  // sleep.
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

RunLockResult fail(int fd, int error, std::string* reason) {
  if (fd >= 0) ::close(fd);
  if (reason != nullptr) *reason = std::strerror(error);
  return RunLockResult::failed;
}

}  // namespace

std::string runLockPath(const std::string& dataDirectory) { return dataDirectory + kRunLockFileName; }

RunLockResult lockDataDirectory(const std::string& dataDirectory, RunLock& lock,
                                const RunLockWait& wait, std::string* reason) {
  // A lock this object already holds must go first: flock treats the new descriptor as a stranger,
  // and the run would wait for itself.
  lock.release();
  const std::string name = runLockPath(dataDirectory);
  int fd = -1;
  do {
    // No symbolic link is followed (it could point anywhere), and a FIFO or
    // a device does not block the open.
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(-1, errno, reason);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(fd, errno, reason);
  if (!S_ISREG(st.st_mode)) {
    if (reason != nullptr) *reason = "not a plain file";
    ::close(fd);
    return RunLockResult::failed;
  }

  bool announced = false;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      lock.fd_ = fd;
      return RunLockResult::acquired;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return fail(fd, errno, reason);
    if (!announced) {
      announced = true;
      if (wait.waiting) wait.waiting();
    }
    if (wait.stop && wait.stop()) {
      ::close(fd);
      return RunLockResult::stopped;
    }
    sleepMilliseconds(50);
  }
}

}  // namespace planets
