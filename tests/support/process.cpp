/*
 * Starts a program by fork and exec with its outputs on two pipes and gathers what it prints. The
 * waiting methods all read through readSome, which sets a pipe's descriptor to -1 once it ends;
 * their loops take that as the end of output. reap stores the exit status once, and after that no
 * kill or waitpid is sent to the process id, which the system may have given to another process.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace planets::test {

namespace {

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

// In a child: drops the supplementary groups, then the group, then the user
// (in that order: once the user is no longer root the rest is refused).
bool become(const RunAs& as) {
  return ::setgroups(0, nullptr) == 0 && ::setgid(as.gid) == 0 && ::setuid(as.uid) == 0;
}

void say(const std::string& text) { [[maybe_unused]] const ssize_t n = ::write(2, text.data(), text.size()); }

}  // namespace

std::optional<RunAs> unprivilegedUser() {
  if (::geteuid() != 0) return std::nullopt;
  const passwd* pw = ::getpwnam("nobody");
  if (pw == nullptr || pw->pw_uid == 0) return std::nullopt;
  const RunAs as{pw->pw_uid, pw->pw_gid};
  // A container may refuse the switch (an unmapped id): try it in a child.
  const pid_t pid = ::fork();
  check(pid >= 0, "fork");
  // _exit leaves without running the parent's exit handlers or flushing its copied stdio buffers a
  // second time.
  if (pid == 0) ::_exit(become(as) ? 0 : 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return as;
}

Child::Child(const std::string& path, const std::vector<std::string>& args, const ProcessOptions& options) {
  int out[2];
  int err[2];
  // Close-on-exec keeps these descriptors out of the started program; the copies dup2 makes on 1
  // and 2 do not carry the flag and stay open.
  check(::pipe2(out, O_CLOEXEC) == 0 && ::pipe2(err, O_CLOEXEC) == 0, "pipe");
  if (options.closedOutput) {
    // The reader is gone before the program starts: every write fails.
    ::close(out[0]);
    // With -1 here poll passes over the entry, and waitForLine and waitUntil see output that has
    // already ended.
    out[0] = -1;
  }
  // Everything the child needs is made before fork: after it only
  // async-signal-safe calls.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // An added LC_ALL=C displaces an inherited LC_ALL of any value, so the child never gets both
    // entries.
    for (const std::string& added : options.environment) {
      replaced = replaced || added.substr(0, added.find('=')) == name;
    }
    if (!replaced) envStrings.push_back(entry);
  }
  envStrings.insert(envStrings.end(), options.environment.begin(), options.environment.end());
  std::vector<char*> envp;
  // The pointers are taken only once envStrings is complete, since growing it could move the
  // strings.
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string cannotBecome =
      options.user ? "cannot become user " + std::to_string(options.user->uid) + "\n" : std::string();

  pid_ = ::fork();
  check(pid_ >= 0, "fork");
  if (pid_ == 0) {
    const int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::dup2(devnull, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (options.user && !become(*options.user)) {
      say(cannotBecome);
      ::_exit(126);
    }
    ::execve(path.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  // The parent's write ends had to be closed first: while one stays open, read never reports the
  // end of the output.
  outFd_ = out[0];
  errFd_ = err[0];
}

Child::~Child() {
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (outFd_ >= 0) ::close(outFd_);
  if (errFd_ >= 0) ::close(errFd_);
}

void Child::readSome(int timeoutMs) {
  struct pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  // A timeout and an interrupted poll both return with nothing read; the callers loop and check
  // again.
  if (::poll(fds, 2, timeoutMs) <= 0) return;
  char buffer[65536];
  for (int i = 0; i < 2; ++i) {
    // Any event counts, not just POLLIN: a hang-up without data must reach read, whose 0 closes
    // the pipe.
    if (fds[i].fd < 0 || fds[i].revents == 0) continue;
    const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
    int& fd = i == 0 ? outFd_ : errFd_;
    if (n > 0) {
      (i == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(n));
      // out_ keeps the whole output, while pending_ holds only what waitForLine has not yet
      // consumed.
      if (i == 0) pending_.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      ::close(fd);
      fd = -1;
    }
  }
}

bool Child::reap(int flags) {
  if (reaped_) return true;
  int status = 0;
  // With WNOHANG waitpid gives 0 for a child still running, which is answered as false.
  if (::waitpid(pid_, &status, flags) != pid_) return false;
  reaped_ = true;
  bySignal_ = WIFSIGNALED(status);
  // A child killed by SIGKILL (9) gives 137.
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

bool Child::running() {
  readSome(0);
  return !reap(WNOHANG);
}

bool Child::waitForLine(const std::function<bool(const std::string&)>& match, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Lines already held are tried before the clock is looked at. Each is erased whether accepted
    // or not, so the next call starts after it; text without a newline stays pending.
    for (std::size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
      const std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      if (match(line)) return true;
    }
    if (outFd_ < 0) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    readSome(static_cast<int>(left.count()));
  }
}

bool Child::waitUntil(const std::function<bool()>& condition, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (condition()) return true;
    if (outFd_ < 0 || std::chrono::steady_clock::now() >= end) return false;
    // The wait is short because the condition may depend on something other than output, which
    // would not wake poll.
    readSome(2);
  }
}

void Child::signal(int sig) {
  if (!reaped_) ::kill(pid_, sig);
}

int Child::wait() {
  while (outFd_ >= 0 || errFd_ >= 0) readSome(-1);
  // Reaping comes after both pipes have ended, so the child cannot be stuck writing to a full pipe
  // while this blocks.
  reap(0);
  return exitCode_;
}

RunResult runProgram(const std::string& path, const std::vector<std::string>& args, const ProcessOptions& options) {
  Child child(path, args, options);
  RunResult r;
  r.exitCode = child.wait();
  r.out = child.out();
  r.err = child.err();
  return r;
}

}  // namespace planets::test
