// Record files and the users of a base: a new file gets the mode an ordinary
// create gives under the umask, and a file that exists but may not be opened
// is reported as denied, never as missing. Permissions do not bind root, so
// the cases of another user run in a child that has become `nobody`.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/sqlite_engine.h"
#include "engine/test_support.h"

namespace planets {
namespace {

using testing::EngineFile;
using testing::fastOptions;
using testing::fileSpec;
using testing::positionRecord;
using testing::positionsSegments;
using testing::TempDir;

mode_t modeOf(const std::string& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(Permissions, NewFilesGetTheModeOfAnOrdinaryCreateUnderTheUmask) {
  const struct {
    mode_t umask;
    mode_t mode;
  } cases[] = {{022, 0644}, {027, 0640}, {002, 0664}, {077, 0600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.umask);
    TempDir dir;
    const mode_t previous = ::umask(c.umask);
    SqliteRecordManager engine(fastOptions());
    EngineFile f{engine, dir.file("PLANETS.TMP")};
    const std::int16_t created = f.create(fileSpec(44, 4, positionsSegments()));
    ASSERT_EQ(f.open(), kStatusOk);
    ASSERT_EQ(f.write(kOpInsert, positionRecord(1, 1, 1, 1)), kStatusOk);
    ::umask(previous);
    ASSERT_EQ(created, kStatusOk);
    EXPECT_EQ(modeOf(f.name), c.mode);
    EXPECT_EQ(modeOf(f.name + "-wal"), c.mode) << "the journal another reader needs";
    EXPECT_EQ(f.close(), kStatusOk);
  }
}

// Runs `body` as the unprivileged user `nobody` in a child process and
// returns what it wrote to its pipe; skips when that cannot be done.
std::string asNobody(const std::function<std::string()>& body, bool& skipped) {
  skipped = false;
  const passwd* pw = ::getpwnam("nobody");
  if (::geteuid() != 0 || pw == nullptr) {
    skipped = true;
    return {};
  }
  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(pw->pw_gid) != 0 || ::setuid(pw->pw_uid) != 0) ::_exit(3);
    const std::string result = body();
    if (::write(out[1], result.data(), result.size()) != static_cast<ssize_t>(result.size())) ::_exit(4);
    ::_exit(0);
  }
  ::close(out[1]);
  std::string result;
  char buffer[256];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) result.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) skipped = true;  // the system refused the switch
  return result;
}

// Files made by another user. One of mode 0600 is denied (46, not 12: the
// program must not go on to create a file that exists). One of mode 0644
// reads where the reader may make the shared-memory file SQLite's WAL mode
// needs beside it (and denies a write), and is denied as a whole where the
// reader may not write the directory.
TEST(Permissions, AFileThatMayNotBeOpenedIsDeniedNotMissing) {
  TempDir shared, locked;
  ASSERT_EQ(::chmod(shared.path().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(locked.path().c_str(), 0755), 0);
  const mode_t previous = ::umask(022);
  SqliteRecordManager engine(fastOptions());
  for (const std::string& path : {shared.file("PRIVATE.TMP"), shared.file("READABLE.TMP"), locked.file("READABLE.TMP")}) {
    EngineFile f{engine, path};
    ASSERT_EQ(f.create(fileSpec(44, 4, positionsSegments())), kStatusOk);
    ASSERT_EQ(f.open(), kStatusOk);
    ASSERT_EQ(f.write(kOpInsert, positionRecord(1, 1, 1, 1)), kStatusOk);
    ASSERT_EQ(f.close(), kStatusOk);
  }
  ::umask(previous);
  ASSERT_EQ(::chmod(shared.file("PRIVATE.TMP").c_str(), 0600), 0);

  bool skipped = false;
  const std::string statuses = asNobody(
      [&] {
        SqliteRecordManager other(fastOptions());
        EngineFile denied{other, shared.file("PRIVATE.TMP")}, missing{other, shared.file("MISSING.TMP")},
            readable{other, shared.file("READABLE.TMP")}, inLocked{other, locked.file("READABLE.TMP")};
        std::vector<std::uint8_t> rec;
        std::string out = std::to_string(denied.open());
        out += " " + std::to_string(missing.open());
        out += " " + std::to_string(inLocked.open());
        out += " " + std::to_string(readable.open());
        out += " " + std::to_string(readable.read(kOpGetFirst, 0, rec));
        out += " " + std::to_string(readable.write(kOpInsert, positionRecord(2, 1, 1, 1)));
        out += " " + std::to_string(readable.close());
        return out;
      },
      skipped);
  if (skipped) GTEST_SKIP() << "cannot run as the unprivileged user nobody (needs root to switch); not tested";
  EXPECT_EQ(statuses, "46 12 46 0 0 46 0");
}

}  // namespace
}  // namespace planets
