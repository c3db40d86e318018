// A run under a file-size limit (ulimit -f) that its results outgrow: the
// write that passes the limit fails and the run ends through the shutdown
// path, exit code 3 and a line saying what was not stored, instead of
// being killed by the signal the limit sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/reliability/reliability_support.h"

namespace planets::reliability {
namespace {

TEST(FileSizeLimit, ARunThatOutgrowsItEndsWithExitCode3AndOneLine) {
  SampleBase base(200);
  ASSERT_EQ(base.run({"/e:1", "/p:257"}).exitCode, 0);  // the result files exist
  const std::string before = base.dump("PLANETS.TMP");
  // 80 blocks of 512 bytes: room for SQLite's 32 KiB shared-memory file,
  // not for the WAL of 200 positions.
  std::vector<std::string> args = {"-c", "ulimit -f 80 && exec \"$0\" \"$@\"", planetsPath()};
  for (const std::string& a : base.planetsArgs({"/e:1", "/p:258"})) args.push_back(a);
  const RunResult r = runTool("/bin/sh", args);
  EXPECT_EQ(r.exitCode, 3) << r.err;
  // One line names the failure (the run summary stands before it).
  std::vector<std::string> failures;
  for (const std::string& line : lines(r.err))
    if (line.find("record manager status") != std::string::npos) failures.push_back(line);
  ASSERT_EQ(failures.size(), 1u) << r.err;
  EXPECT_NE(failures[0].find("PLANETS.TMP"), std::string::npos) << failures[0];
  EXPECT_NE(failures[0].find("not stored"), std::string::npos) << failures[0];
  // Whatever the summary says, it must not call this a normal end.
  EXPECT_EQ(r.err.find("ended normally"), std::string::npos) << r.err;
  EXPECT_TRUE(integrityOk(base.data() + "PLANETS.TMP"));
  EXPECT_EQ(dumpDifference(before, base.dump("PLANETS.TMP")), "");
}

}  // namespace
}  // namespace planets::reliability
