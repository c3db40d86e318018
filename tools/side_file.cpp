#include "tools/side_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/db_base.h"

namespace planets::tools {

namespace {

// The folder part of a path, through its last separator ("" for a bare name).
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

mode_t newFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

void replaceFile(const std::string& path, std::string_view bytes) {
  const std::string base = path.substr(folderOf(path).size());
  if (base.empty()) fail(path + ": cannot be written (it names a folder, not a file)");
  // mkstemp creates with O_CREAT | O_EXCL: a name that exists, a link too,
  // is never opened, and another name is tried.
  std::string side = folderOf(path) + "." + base + ".new-XXXXXX";
  const int fd = ::mkstemp(side.data());
  if (fd < 0) fail(path + ": cannot be written (" + std::strerror(errno) + ")");
  auto giveUp = [&](int error) {
    ::close(fd);
    ::unlink(side.c_str());
    fail(path + ": cannot be written (" + std::strerror(error) + ")");
  };
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) giveUp(n < 0 ? errno : ENOSPC);
    done += static_cast<std::size_t>(n);
  }
  if (::fchmod(fd, newFileMode()) != 0 || ::fsync(fd) != 0) giveUp(errno);
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(side.c_str());
    fail(path + ": cannot be written (" + std::strerror(error) + ")");
  }
  if (::rename(side.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(side.c_str());
    fail(path + ": cannot be written (" + std::strerror(error) + ")");
  }
}

}  // namespace planets::tools
