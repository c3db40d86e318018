/*
 * Turns an SVG document into PNG bytes by running an external converter, and tells from a file
 * name whether a PNG is wanted. The document goes to the child through a temporary file that lives
 * as long as the conversion call. The picture comes back on the child's standard output and its
 * complaints on standard error, and both are collected in memory until the exit status decides
 * between them.
 */
#include "tools/pictures/png_output.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tools/db_base.h"

extern char** environ;

namespace planets::tools {

namespace {

constexpr const char* kProgram = "rsvg-convert";

// A temporary file only this process can read, removed with the object.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& bytes) {
    std::string pattern = (std::filesystem::temp_directory_path() / "planets-db-picture-XXXXXX").string();
    // Replaces the X's in the pattern with the name it picked, so the path is copied only after
    // this call.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) fail(pattern + ": no temporary file for the picture (" + std::strerror(errno) + ")");
    path_ = pattern;
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int error = errno;
        ::close(fd);
        fail(path_ + ": the picture cannot be written (" + std::strerror(error) + ")");
      }
      // A write may take fewer bytes than asked: if 4096 of 10000 go out, the next pass starts at
      // offset 4096 with 5904 left.
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

bool wantsPng(const std::string& path) {
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  // The lambda takes unsigned char because tolower is undefined for negative char values, which
  // bytes above 127 may be.
  std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return end == ".png";
}

std::string svgToPng(const std::string& svg) {
  const TemporaryFile input(svg);
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) fail(std::string("no pipe for ") + kProgram + ": " + std::strerror(errno));
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    fail(std::string("no pipe for ") + kProgram + ": " + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copies made as 1 and 2 stay open across exec, while the original pipe ends close there
  // through O_CLOEXEC.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::string program = kProgram;
  std::string format = "--format=png";
  std::string file = input.path();
  std::vector<char*> argv = {program.data(), format.data(), file.data(), nullptr};
  pid_t pid = 0;
  // Returns the error number itself and does not report through errno, hence the tests on the
  // result below.
  const int spawned = ::posix_spawnp(&pid, kProgram, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (spawned != 0) {
    ::close(out[0]);
    ::close(err[0]);
    if (spawned == ENOENT) {
      fail(std::string(kProgram) +
           " is not on PATH: a PNG is drawn by librsvg's rsvg-convert (Debian package librsvg2-bin); "
           "an --output name ending in .svg writes the SVG without it");
    }
    fail(std::string(kProgram) + " cannot be started: " + std::strerror(spawned));
  }
  // Both pipes read as they fill, so that neither stream can stall the other.
  std::string png;
  std::string messages;
  std::vector<pollfd> fds = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  // End of file arrives only when no write end is left open, so this loop relies on the parent
  // having closed its own two above.
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t k = 0; k < fds.size(); ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      char buf[65536];
      const ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(fds[k].fd);
        // A negative descriptor makes poll skip the entry, so index 0 stays the picture and index
        // 1 the messages.
        fds[k].fd = -1;
        continue;
      }
      (k == 0 ? png : messages).append(buf, static_cast<std::size_t>(n));
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // Exit code 0 is not enough: the output must also begin with the eight-byte PNG signature.
  if (!ok || png.size() < 8 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
    // Only the first line is quoted; without a newline, find gives npos and the whole text is
    // taken.
    std::string why = messages.substr(0, messages.find('\n'));
    if (why.empty()) why = WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status)) : "it was killed";
    fail(std::string(kProgram) + " did not draw the picture: " + why);
  }
  return png;
}

}  // namespace planets::tools
