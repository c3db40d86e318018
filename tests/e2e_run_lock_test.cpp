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

TEST(RunLockUnusable, TheRunEndsWithExitCode2AndOneLineBeforeOpeningTheFileSet) {
  const struct {
    const char* what;
    std::function<void(const std::string& lock)> make;
    const char* reason;
    bool needsUnprivileged;  // the superuser opens any file
  } cases[] = {
      {"a directory", [](const std::string& p) { fs::create_directory(p); }, "Is a directory", false},
      {"a symbolic link",
       [](const std::string& p) { fs::create_symlink(fs::path(p).parent_path() / "elsewhere", p); },
       "Too many levels of symbolic links", false},
      {"a file the run may not open",
       [](const std::string& p) {
         std::ofstream(p).put('\n');
         fs::permissions(p, fs::perms::owner_read);
       },
       "Permission denied", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsUnprivileged && ::geteuid() == 0) continue;
    DataDir dir;
    addOneObject(dir);
    const std::string lock = dir.data() + "PLANETS.LCK";
    c.make(lock);
    const RunResult r = dir.run(kMoonRun);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "planets: cannot lock " + lock + ": " + c.reason + "\n");
    // Nothing of the file set was opened: the result files are not made.
    EXPECT_FALSE(fs::exists(dir.data() + "PLANETS.TMP"));
    EXPECT_FALSE(fs::exists(dir.data() + "ASPECTS.TMP"));
    EXPECT_FALSE(fs::exists(dir.data() + "elsewhere"));
  }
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
