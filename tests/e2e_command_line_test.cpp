// The command line through the real program: which invocations are refused
// with the banner and exit code 1 before any file is touched, and which run.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/data_dir.h"

namespace planets::test {
namespace {

const char* kBannerLine1 = "Karvelo Professional, версия 1.1";
const char* kBannerLine2 = "Блок вычислений положений планет - автономно не используется";

TEST(CommandLine, RefusesOrRunsEachInvocationAsTheHostExpects) {
  struct Case {
    const char* name;
    std::vector<std::string> switches;  // after the base directory
    int exitCode;
    int stored;  // positions records after the run; -1 = no file may change
  };
  const Case cases[] = {
      {"base directory alone", {}, 1, -1},
      {"two arguments", {"/e:1"}, 1, -1},
      {"missing /p:", {"/o:7", "/e:1"}, 1, -1},
      {"second pair incomplete", {"/e:1", "/p:258", "/e:2"}, 1, -1},
      {"stray argument instead of a second pair", {"/e:1", "/p:258", "x"}, 1, -1},
      {"upper-case prefix", {"/E:1", "/p:258"}, 1, -1},
      {"switches out of order", {"/p:258", "/e:1"}, 1, -1},
      {"one pair", {"/e:1", "/p:258"}, 0, 1},
      {"hex numbers", {"/e:$1", "/p:$102"}, 0, 1},
      {"low 16 bits only", {"/e:65537", "/p:258"}, 0, 1},
      {"unparsable object number looks up object 0", {"/o:abc", "/e:1", "/p:258"}, 0, 0},
      {"extra argument after the second pair", {"/e:1", "/p:258", "/e:1", "/p:257", "extra"}, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataDir dir;
    dir.addObject(5);
    dir.addEvent({.object = 5, .number = 1, .eventId = 50, .date = date(1, 1, 1990), .time = timeOfDay(12, 0)});
    dir.closeFiles();
    const auto before = dir.fileState();
    const RunResult r = dir.run(c.switches);
    EXPECT_EQ(r.exitCode, c.exitCode);
    const bool banner = r.out.find(kBannerLine1) != std::string::npos &&
                        r.out.find(kBannerLine2) != std::string::npos;
    EXPECT_EQ(banner, c.exitCode == 1) << r.out;
    if (c.stored < 0) {
      EXPECT_EQ(dir.fileState(), before);
    } else {
      EXPECT_EQ(static_cast<int>(dir.positions().size()), c.stored);
    }
  }
}

TEST(CommandLine, NoArgumentsAtAllShowTheBanner) {
  const RunResult r = runProgram(programPath(), {});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, std::string("\n") + kBannerLine1 + "\n" + kBannerLine2 + "\n");
  EXPECT_EQ(r.err, "");
}

TEST(CommandLine, FilesThatCannotBeUsed) {
  {
    SCOPED_TRACE("no ORNICA.CFG: banner, exit 1");
    DataDir dir(0, /*withInputs=*/false);
    EXPECT_EQ(dir.run({"/e:1", "/p:258"}).exitCode, 1);
  }
  {
    SCOPED_TRACE("no TOWNS.DSC: exit 2, no result file made");
    DataDir dir;
    std::filesystem::remove(dir.base() + "TOWNS.DSC");
    const RunResult r = dir.run({"/e:1", "/p:258"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out.find(kBannerLine1), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.data() + "PLANETS.TMP"));
  }
  {
    SCOPED_TRACE("PLANETS.TMP of another record length: exit 2, nothing written");
    DataDir dir;
    dir.addObject(1);
    dir.addEvent({.object = 1, .number = 1, .eventId = 1, .date = date(1, 1, 1990), .time = timeOfDay(1, 0)});
    dir.closeFiles();
    {
      ErrorPolicy policy;
      RecordFile other(dir.data() + "PLANETS.TMP", policy);
      other.addKeySegment(1, 4, 0x07);
      ASSERT_EQ(other.create(0, 40, 1024), 0);
    }
    const auto before = dir.fileState();
    EXPECT_EQ(dir.run({"/e:1", "/p:258"}).exitCode, 2);
    EXPECT_EQ(dir.fileState().at(dir.data() + "PLANETS.TMP"), before.at(dir.data() + "PLANETS.TMP"));
  }
}

}  // namespace
}  // namespace planets::test
