#include "files/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace planets {

void RunLock::release() {
  if (fd_ >= 0) {
    ::close(fd_);  // closing the only descriptor drops the lock
    fd_ = -1;
  }
}

namespace {

void sleepMilliseconds(long ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

}  // namespace

RunLockResult lockDataDirectory(const std::string& dataDirectory, RunLock& lock, bool (*stop)()) {
  lock.release();
  const std::string name = dataDirectory + kRunLockFileName;
  int fd = -1;
  do {
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return RunLockResult::unavailable;

  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      lock.fd_ = fd;
      return RunLockResult::acquired;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      // A file system without locks: go on as if the lock could not be made.
      ::close(fd);
      return RunLockResult::unavailable;
    }
    if (stop != nullptr && stop()) {
      ::close(fd);
      return RunLockResult::stopped;
    }
    sleepMilliseconds(50);
  }
}

}  // namespace planets
