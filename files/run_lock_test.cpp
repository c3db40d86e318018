/*
 * Tests the lock between real processes, since that is where it has to hold. holdInChild forks a
 * holder and returns once it has the lock; the test then tries from the parent and checks the
 * result, the time taken or the announcements. Every test has a temporary directory of its own.
 */
#include "files/run_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

namespace planets {
namespace {

class RunLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/run-lock-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    // The data directory is a plain prefix to which the file name is appended, so it must end with
    // the slash.
    dir_ = std::string(pattern) + "/";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A child process that holds the lock for `ms` milliseconds; returns once
  // the child holds it.
  pid_t holdInChild(int ms) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    // The pipe tells the parent when the lock is taken; a child that fails writes 0, so the
    // parent's read does not hang. _exit ends the child without running the test code or
    // destructors it shares with the parent, and the exit drops the lock.
    if (pid == 0) {
      RunLock lock;
      const bool ok = lockDataDirectory(dir_, lock) == RunLockResult::acquired;
      const char c = ok ? '1' : '0';
      (void)!::write(ready[1], &c, 1);
      ::usleep(static_cast<useconds_t>(ms) * 1000);
      ::_exit(ok ? 0 : 1);
    }
    char c = 0;
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, '1');
    ::close(ready[0]);
    ::close(ready[1]);
    return pid;
  }

  std::string dir_;
};

// stop is asked only after a failed attempt, so a free lock is still acquired, while a held one is
// given up before the first sleep.
const RunLockWait kStopAtOnce{{}, [] { return true; }};

TEST_F(RunLockTest, SecondRunWaitsUntilTheFirstEnds) {
  const pid_t holder = holdInChild(400);
  const auto start = std::chrono::steady_clock::now();
  RunLock lock;
  EXPECT_EQ(lockDataDirectory(dir_, lock), RunLockResult::acquired);
  // The clock starts after the child has begun its 400 ms, so the bound leaves 100 ms of slack.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_TRUE(lock.held());
  int status = 0;
  ::waitpid(holder, &status, 0);
  EXPECT_TRUE(std::filesystem::exists(dir_ + kRunLockFileName));
}

TEST_F(RunLockTest, StopPollEndsTheWaitAndReleaseLetsOthersIn) {
  const pid_t holder = holdInChild(2000);
  RunLock lock;
  EXPECT_EQ(lockDataDirectory(dir_, lock, kStopAtOnce), RunLockResult::stopped);
  EXPECT_FALSE(lock.held());
  ::kill(holder, SIGKILL);  // a killed run drops its lock too
  int status = 0;
  ::waitpid(holder, &status, 0);
  EXPECT_EQ(lockDataDirectory(dir_, lock, kStopAtOnce), RunLockResult::acquired);
  lock.release();
  RunLock other;
  EXPECT_EQ(lockDataDirectory(dir_, other, kStopAtOnce), RunLockResult::acquired);
}

TEST_F(RunLockTest, TheWaitIsAnnouncedOnceAndTheFileStays) {
  const pid_t holder = holdInChild(300);
  int announced = 0;
  RunLock lock;
  EXPECT_EQ(lockDataDirectory(dir_, lock, {[&] { ++announced; }, {}}), RunLockResult::acquired);
  EXPECT_EQ(announced, 1);
  int status = 0;
  ::waitpid(holder, &status, 0);
  // Free at once: no announcement.
  lock.release();
  EXPECT_EQ(lockDataDirectory(dir_, lock, {[&] { ++announced; }, {}}), RunLockResult::acquired);
  EXPECT_EQ(announced, 1);
  lock.release();
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_ + kRunLockFileName));
}

TEST_F(RunLockTest, AnUnusableLockFileFailsWithItsReason) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;  // makes the lock's name unusable
    const char* reason;
  } cases[] = {
      {"a directory", [](const std::string& p) { std::filesystem::create_directory(p); }, "Is a directory"},
      {"a symbolic link", [](const std::string& p) { std::filesystem::create_symlink("/tmp/elsewhere", p); },
       "Too many levels of symbolic links"},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, "not a plain file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_ + kRunLockFileName;
    // Clears what the previous case put under the same name.
    std::filesystem::remove_all(path);
    c.make(path);
    RunLock lock;
    std::string reason;
    EXPECT_EQ(lockDataDirectory(dir_, lock, {}, &reason), RunLockResult::failed);
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(reason, c.reason);
  }
  // O_CREAT would have made the link's target if the open had followed the link.
  EXPECT_FALSE(std::filesystem::exists("/tmp/elsewhere"));
}

}  // namespace
}  // namespace planets
