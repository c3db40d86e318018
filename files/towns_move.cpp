#include "files/towns_move.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

namespace planets {

namespace {

constexpr const char* kHeader = "planets-db: a towns import moves the events entered in LMT at these towns";
constexpr const char* kEnd = "end";
constexpr std::size_t kSuffixLength = 6;      // mkstemp's XXXXXX
constexpr off_t kMostBytes = 1 << 20;         // 65,535 towns take well under this

// "BASE/" for a base directory, "" for the working directory.
std::string prefixOf(const std::string& baseDirectory) {
  if (baseDirectory.empty() || baseDirectory.back() == '/') return baseDirectory;
  return baseDirectory + "/";
}

std::string folderOf(const std::string& prefix) { return prefix.empty() ? std::string(".") : prefix; }

// A rename or a removal in the folder is on the disk.
int syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

mode_t newFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

bool writeAll(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The towns of a mark's text, or why it is not a whole mark.
std::string parseMark(const std::string& text, std::vector<std::uint16_t>& towns) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kHeader) return "it does not start as a towns import's mark";
  while (std::getline(in, line)) {
    if (line == kEnd) {
      if (in.peek() != std::char_traits<char>::eof()) return "it goes on past its end line";
      return "";
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long town = std::strtoul(line.c_str(), &end, 10);
    if (line.empty() || line[0] < '0' || line[0] > '9' || *end != '\0' || errno != 0 || town == 0 || town > 65535) {
      return "\"" + line.substr(0, 40) + "\" is not a town number";
    }
    towns.push_back(static_cast<std::uint16_t>(town));
  }
  return "it has no end line (cut short)";
}

}  // namespace

TownsMoveMark::~TownsMoveMark() {
  if (fd_ >= 0) ::close(fd_);
}

std::string TownsMoveMark::write(const std::string& baseDirectory, const std::vector<std::uint16_t>& towns) {
  const std::string prefix = prefixOf(baseDirectory);
  folder_ = folderOf(prefix);
  std::string text = std::string(kHeader) + "\n";
  for (const std::uint16_t town : towns) text += std::to_string(town) + "\n";
  text += std::string(kEnd) + "\n";

  // Written whole under a hidden name that no reader looks at, then renamed
  // to its own: a mark is read whole or not found.
  std::string side = prefix + "." + kTownsMovePrefix + "XXXXXX";
  const int fd = ::mkostemp(side.data(), O_CLOEXEC);
  if (fd < 0) return side + ": cannot be made (" + std::strerror(errno) + ")";
  const std::string name = prefix + kTownsMovePrefix + side.substr(side.size() - kSuffixLength);
  auto giveUp = [&](int error) {
    ::close(fd);
    ::unlink(side.c_str());
    return name + ": cannot be written (" + std::strerror(error) + ")";
  };
  // Locked at once and until the import ends: no reader takes the mark for
  // one left behind while this import runs, and the side file of an import
  // killed before the rename is known for litter by its free lock. (Should
  // planets-db take a side file for litter before it is locked, the link
  // below fails and the import ends with nothing written.)
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return giveUp(errno);
  if (!writeAll(fd, text)) return giveUp(errno);
  if (::fchmod(fd, newFileMode()) != 0 || ::fsync(fd) != 0) return giveUp(errno);
  // link() refuses a name that exists, where rename would replace it.
  if (::link(side.c_str(), name.c_str()) != 0) return giveUp(errno);
  ::unlink(side.c_str());
  if (const int error = syncFolder(folder_); error != 0) {
    ::unlink(name.c_str());
    ::close(fd);
    return name + ": cannot be written (" + std::strerror(error) + ")";
  }
  fd_ = fd;
  path_ = name;
  return "";
}

void TownsMoveMark::clear() {
  if (fd_ < 0) return;
  // Should the removal be lost to a crash of the machine, the mark is
  // found again and the move computed again, which changes nothing.
  ::unlink(path_.c_str());
  syncFolder(folder_);
  ::close(fd_);
  fd_ = -1;
}

LeftTownsMoves::LeftTownsMoves(const std::string& baseDirectory) {
  const std::string prefix = prefixOf(baseDirectory);
  folder_ = folderOf(prefix);
  DIR* dir = ::opendir(folder_.c_str());
  if (dir == nullptr) return;
  const std::size_t prefixLength = std::strlen(kTownsMovePrefix);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() == 1 + prefixLength + kSuffixLength && name[0] == '.' &&
        name.compare(1, prefixLength, kTownsMovePrefix) == 0) {
      noteLitter(prefix + name);
      continue;
    }
    if (name.size() != prefixLength + kSuffixLength || name.compare(0, prefixLength, kTownsMovePrefix) != 0) continue;
    Mark mark;
    mark.path = prefix + name;
    const int fd = ::open(mark.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;  // gone meanwhile
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      mark.problem = "it is not a regular file";
      marks_.push_back(std::move(mark));
      continue;
    }
    // Held: the import that wrote it is still running (or another program
    // is completing it).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;
    }
    // Removed (completed) by another program between the open and the lock.
    struct stat now {};
    if (::stat(mark.path.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
      ::close(fd);
      continue;
    }
    mark.fd = fd;
    mark.device = st.st_dev;
    mark.inode = st.st_ino;
    if (st.st_size > kMostBytes) {
      mark.problem = "it holds more than any towns import writes";
    } else {
      std::string text(static_cast<std::size_t>(st.st_size), '\0');
      const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
      mark.problem = n != static_cast<ssize_t>(text.size()) ? std::string("it cannot be read whole")
                                                            : parseMark(text, mark.towns);
    }
    marks_.push_back(std::move(mark));
  }
  ::closedir(dir);
}

LeftTownsMoves::~LeftTownsMoves() {
  for (const Mark& mark : marks_) {
    if (mark.fd >= 0) ::close(mark.fd);
  }
}

void LeftTownsMoves::noteLitter(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) litter_.push_back(path);
  ::close(fd);
}

void LeftTownsMoves::removeLitter() {
  for (const std::string& path : litter_) ::unlink(path.c_str());
  litter_.clear();
}

std::string LeftTownsMoves::removeAll() {
  std::string failure;
  for (Mark& mark : marks_) {
    struct stat st {};
    if (::stat(mark.path.c_str(), &st) == 0 && st.st_dev == mark.device && st.st_ino == mark.inode &&
        ::unlink(mark.path.c_str()) != 0 && failure.empty()) {
      failure = mark.path + ": cannot be removed (" + std::strerror(errno) + ")";
    }
    if (mark.fd >= 0) ::close(mark.fd);
    mark.fd = -1;
  }
  if (const int error = syncFolder(folder_); error != 0 && failure.empty()) {
    failure = folder_ + ": the removal of a towns import's mark cannot be made durable (" + std::strerror(error) + ")";
  }
  marks_.clear();
  return failure;
}

std::string leftTownsMoveRefusal(const std::string& baseDirectory, const std::string& outcome) {
  const LeftTownsMoves left(baseDirectory);
  if (left.empty()) return "";
  return left.marks().front().path +
         ": a towns import ended while it stored its towns and the events entered in local mean time (LMT) at "
         "them, which may still hold the UT of the old longitude; planets-db compute or any planets-db import of "
         "this base completes the move; " +
         outcome;
}

}  // namespace planets
