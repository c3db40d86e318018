// A run under a file-size limit (ulimit -f) that its results outgrow: the
// write that passes the limit fails and the run ends through the shutdown
// path, exit code 3 and a line saying what was not stored, instead of
// being killed by the signal the limit sends. The same for planets-db, whose
// output into a file stops short at the limit.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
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

// planets-db writes its listings and exports to standard output; redirected
// into a file past the limit, the output is cut short, and the command must
// say so instead of ending with 0 as if the file were complete.
TEST(FileSizeLimit, APlanetsDbOutputCutShortByItIsAFailure) {
  SampleBase base(-1);
  const std::string out = base.root() + "/bodies.csv";
  // One block (512 bytes): less than the list of bodies.
  const RunResult r =
      runTool("/bin/sh", {"-c", "ulimit -f 1 && exec \"$0\" bodies > \"$1\"", dbToolPath(), out});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find("incomplete"), std::string::npos) << r.err;
  std::ifstream written(out, std::ios::binary);
  std::stringstream text;
  text << written.rdbuf();
  EXPECT_LE(text.str().size(), 512u) << "the limit held";
}

}  // namespace
}  // namespace planets::reliability
