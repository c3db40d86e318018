// The one way the tests run a program: a child process with standard input
// from /dev/null and both outputs captured, run to its end or watched,
// signalled and killed while it runs.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace planets::test {

struct RunResult {
  int exitCode = -1;  // exit code, or 128 + signal
  std::string out;
  std::string err;
};

// A user a run can be made under: the ids the child takes before exec.
struct RunAs {
  uid_t uid = 0;
  gid_t gid = 0;
};

// The unprivileged user `nobody`, when this process is root and the system
// lets a child become that user; otherwise nothing (permissions do not bind
// root, so a case of another user cannot be arranged).
std::optional<RunAs> unprivilegedUser();

// How a child is started; e.g. ProcessOptions().env({"LC_ALL=C"}).
struct ProcessOptions {
  std::vector<std::string> environment;  // NAME=value added to the environment
  std::optional<RunAs> user;             // run under this user (no supplementary groups)
  bool closedOutput = false;             // standard output into a pipe nobody reads

  ProcessOptions& env(std::vector<std::string> added) {
    environment = std::move(added);
    return *this;
  }
  ProcessOptions& as(const std::optional<RunAs>& u) {
    user = u;
    return *this;
  }
  ProcessOptions& outputToClosedPipe() {
    closedOutput = true;
    return *this;
  }
};

// A running child. A child that cannot become the user of `user` ends with 126
// and says so on standard error; one that cannot be executed ends with 127.
class Child {
 public:
  Child(const std::string& path, const std::vector<std::string>& args, const ProcessOptions& options = {});
  ~Child();  // kills and reaps a child still running
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Takes in the output that has come and answers whether the child still
  // runs (it is reaped once it has ended).
  bool running();
  // Reads standard output line by line until `match` accepts a line (true)
  // or the output ends or timeoutMs pass (false).
  bool waitForLine(const std::function<bool(const std::string&)>& match, int timeoutMs);
  // Reads the output as it comes and asks `condition` every few
  // milliseconds until it answers true (true), or the output ends, that is
  // the child has ended, or timeoutMs pass (false).
  bool waitUntil(const std::function<bool()>& condition, int timeoutMs);
  void signal(int sig);
  // Reads the rest of the output and reaps the child: its exit code, or 128
  // + the signal that ended it.
  int wait();
  // After wait: a signal ended the child (not an exit with 128 + signal).
  bool endedBySignal() const { return bySignal_; }
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  void readSome(int timeoutMs);
  bool reap(int flags);
  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  std::string out_, err_, pending_;
  bool reaped_ = false;
  bool bySignal_ = false;
  int exitCode_ = -1;
};

// Runs the program to its end.
RunResult runProgram(const std::string& path, const std::vector<std::string>& args, const ProcessOptions& options = {});

}  // namespace planets::test
