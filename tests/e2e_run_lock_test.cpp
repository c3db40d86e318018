// The run lock DATA/PLANETS.LCK as the program uses it: a run that cannot
// take it stops before it opens the file set, a run without its inputs makes
// no lock file, and the lock file is never removed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>

#include "tests/data_dir.h"
#include "tests/e2e_util.h"

namespace planets::test {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kMoonRun = {"/e:1", "/p:258"};

void addOneObject(DataDir& dir) {
  dir.addObject(1);
  dir.addEvent({.object = 1, .number = 1, .eventId = 1, .date = date(1, 1, 2001), .time = timeOfDay(3, 0),
                .latitude = 50.0, .longitude = 30.0});
}

// Name, size and modification time of the files under the base. Directories
// are left out: the run's look at its inputs before the lock opens them, and
// the engine makes and removes its journal beside each.
std::map<std::string, std::string> filesOf(const DataDir& dir) {
  std::map<std::string, std::string> files = dir.fileState();
  std::erase_if(files, [](const auto& entry) { return fs::is_directory(entry.first); });
  return files;
}

// The run that found its lock unusable: exit code 2, one line naming the
// lock file and the reason, and nothing of the file set opened: no result
// file made, no file under the base made or written.
void expectRefusedBeforeTheFileSet(const DataDir& dir, const RunResult& r, const std::string& lock,
                                   const std::string& reason, const std::map<std::string, std::string>& before) {
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "planets: cannot lock " + lock + ": " + reason + "\n");
  EXPECT_FALSE(fs::exists(dir.data() + "PLANETS.TMP"));
  EXPECT_FALSE(fs::exists(dir.data() + "ASPECTS.TMP"));
  EXPECT_EQ(filesOf(dir), before);
}

TEST(RunLockUnusable, TheRunEndsWithExitCode2AndOneLineBeforeOpeningTheFileSet) {
  const struct {
    const char* what;
    std::function<void(const std::string& lock)> make;
    const char* reason;
  } cases[] = {
      {"a directory", [](const std::string& p) { fs::create_directory(p); }, "Is a directory"},
      {"a symbolic link",
       [](const std::string& p) { fs::create_symlink(fs::path(p).parent_path() / "elsewhere", p); },
       "Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DataDir dir;
    addOneObject(dir);
    const std::string lock = dir.data() + "PLANETS.LCK";
    c.make(lock);
    dir.closeFiles();
    const auto before = filesOf(dir);
    const RunResult r = dir.run(kMoonRun);
    expectRefusedBeforeTheFileSet(dir, r, lock, c.reason, before);
    EXPECT_FALSE(fs::exists(dir.data() + "elsewhere"));  // the link was not followed to make its target
  }
}

// A lock file the user of the run may not open for writing. The superuser
// opens any file, so under root the base is given to `nobody` (who may read
// it and write its data directory, and so could run on it) and the run is
// made as that user on a lock file root keeps to itself.
TEST(RunLockUnusable, ALockFileTheUserMayNotOpenEndsTheRunTheSameWay) {
  DataDir dir;
  addOneObject(dir);
  const std::string lock = dir.data() + "PLANETS.LCK";
  std::optional<RunAs> as;
  if (::geteuid() == 0) {
    as = unprivilegedUser();
    if (!as) GTEST_SKIP() << "root cannot run the program as the unprivileged user nobody here; not tested";
    dir.handTo(*as);
    std::ofstream(lock).put('\n');
    ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);  // root's, and closed to everyone else
  } else {
    std::ofstream(lock).put('\n');
    fs::permissions(lock, fs::perms::owner_read, fs::perm_options::replace);
  }
  dir.closeFiles();
  const auto before = filesOf(dir);
  const RunResult r = dir.run(kMoonRun, as);
  expectRefusedBeforeTheFileSet(dir, r, lock, "Permission denied", before);
}

TEST(RunLockPlace, ARunWithoutItsInputsMakesNoLockFile) {
  const struct {
    const char* what;
    std::function<std::string(DataDir&)> configure;  // returns the lock file that must not appear
  } cases[] = {
      {"data directory without its trailing separator",
       [](DataDir& d) {
         std::string data = d.data();
         data.pop_back();
         d.writeConfig(data, 0);
         return data + "PLANETS.LCK";
       }},
      {"data directory of another program's files",
       [](DataDir& d) {
         const std::string other = d.root() + "/other/";
         fs::create_directory(other);
         d.writeConfig(other, 0);
         return other + "PLANETS.LCK";
       }},
      {"data directory missing",
       [](DataDir& d) {
         d.writeConfig(d.root() + "/missing/", 0);
         return d.root() + "/missing/PLANETS.LCK";
       }},
      {"data directory a plain file",
       [](DataDir& d) {
         std::ofstream(d.root() + "/plain").put('\n');
         d.writeConfig(d.root() + "/plain/", 0);
         return d.root() + "/plainPLANETS.LCK";
       }},
      {"TOWNS.DSC missing",
       [](DataDir& d) {
         fs::remove(d.base() + "TOWNS.DSC");
         return d.data() + "PLANETS.LCK";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DataDir dir;
    addOneObject(dir);
    dir.closeFiles();
    const std::string lock = c.configure(dir);
    const RunResult r = dir.run(kMoonRun);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err.rfind("planets: input file not found: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(lock)) << lock;
    EXPECT_FALSE(fs::exists(dir.data() + "PLANETS.LCK"));
    EXPECT_FALSE(fs::exists(dir.data() + "PLANETS.TMP"));
  }
}

TEST(RunLockPlace, TheLockFileIsKeptAcrossRuns) {
  DataDir dir;
  addOneObject(dir);
  ASSERT_EQ(dir.run(kMoonRun).exitCode, 0);
  struct stat first {};
  ASSERT_EQ(::stat((dir.data() + "PLANETS.LCK").c_str(), &first), 0);
  ASSERT_EQ(dir.run(kMoonRun).exitCode, 0);
  struct stat second {};
  ASSERT_EQ(::stat((dir.data() + "PLANETS.LCK").c_str(), &second), 0);
  EXPECT_EQ(first.st_ino, second.st_ino);  // the same file, not one made again
  EXPECT_TRUE(S_ISREG(second.st_mode));
}

}  // namespace
}  // namespace planets::test
