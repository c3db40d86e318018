// Runs with workers computing ahead write what a run with one thread writes:
// the same records in the same files, the same counts in the summary. The
// programs are the real binaries with PLANETS_THREADS set; each thread count
// gets a base of its own from the same sample, and every step of the table
// is compared after it ran, so that a step over results an earlier step left
// (a pair sharing a position, charts over both) is compared as well.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "files/file_set.h"
#include "tests/support/binaries.h"
#include "tests/support/process.h"
#include "tools/db_test_support.h"

namespace planets::tools::test {
namespace {

using ::planets::test::dbBinary;
using ::planets::test::e2eEngine;
using ::planets::test::EngineKind;
using ::planets::test::initArgs;
using ::planets::test::planetsBinary;
using ::planets::test::ProcessOptions;
using ::planets::test::RunResult;
using ::planets::test::runProgram;
using ::planets::test::sourceFile;

// Enough objects for several batches of the walk (512 objects, or 8,192
// records of a chart), with the sample's mix of events without a time and
// places near the poles, so that cusps that cannot be computed come too.
constexpr const char* kObjects = "1500";

struct Step {
  const char* what;
  std::vector<std::string> args;  // after the base
  bool chart = false;             // planets-db compute, else the program
};

const std::vector<Step>& steps() {
  static const std::vector<Step> table = {
      {"first run", {"/e:1", "/p:262"}},
      {"the same again, all current", {"/e:1", "/p:262"}},
      {"pair sharing the first run's position", {"/e:1", "/p:262", "/e:2", "/p:257"}},
      {"pair into empty aspects of another pair", {"/e:2", "/p:513", "/e:1", "/p:259"}},
      {"whole charts over what the runs left", {"--event", "1"}, true},
      {"whole charts of the second event", {"--event", "2"}, true},
  };
  return table;
}

// The summary without its timing, which differs from run to run.
std::string withoutTiming(const std::string& err) {
  return std::regex_replace(err, std::regex("[0-9.]+ s, [0-9]+ objects/s"), "T");
}

struct Outcome {
  std::string screen;  // the progress line and every " Exit ", as plain lines
  std::string summary;
  std::string positions;
  std::string aspects;
  std::string positionsFile;  // SQLite bases: the files' bytes
  std::string aspectsFile;
};

class ThreadCounts : public ::testing::Test {
 protected:
  std::string makeBase(const std::string& name, const std::string& method) {
    const std::string base = dir_.path() + "/" + name;
    EXPECT_EQ(db(initArgs(base, {"--house-system", "2", "--ephemeris", method})).code, 0);
    EXPECT_EQ(db({"import", base, "towns", sourceFile("tools/sample/towns.csv")}).code, 0);
    const DbRun sample = db({"sample", base, "--objects", kObjects, "--seed", "11"});
    EXPECT_EQ(sample.code, 0) << sample.err;
    return base + "/";
  }

  Outcome runStep(const std::string& base, const Step& step, int threads) {
    const ProcessOptions env = ProcessOptions().env({"PLANETS_THREADS=" + std::to_string(threads)});
    std::vector<std::string> args;
    if (step.chart) args = {"compute", base};
    else args = {base};
    args.insert(args.end(), step.args.begin(), step.args.end());
    const RunResult r = runProgram(step.chart ? dbBinary() : planetsBinary(), args, env);
    EXPECT_EQ(r.exitCode, 0) << step.what << ": " << r.err;
    Outcome o;
    o.screen = r.out;
    o.summary = withoutTiming(r.err);
    o.positions = db({"export", base, "positions"}).out;
    o.aspects = db({"export", base, "aspects"}).out;
    if (e2eEngine() == EngineKind::sqlite) {
      o.positionsFile = readFile(base + "data/" + kPositionsFileName);
      o.aspectsFile = readFile(base + "data/" + kAspectsFileName);
    }
    return o;
  }

  TempDir dir_;
};

// Both methods: the classical one keeps a host's results byte for byte, the
// modern one is the heavier computation the workers are for.
TEST_F(ThreadCounts, OneTwoAndSevenWorkersWriteTheSame) {
  const std::vector<int> counts = {1, 2, 7};
  for (const char* method : {"classical", "modern"}) {
    std::vector<std::string> bases;
    for (int n : counts) bases.push_back(makeBase(std::string(method) + std::to_string(n), method));
    for (const Step& step : steps()) {
      const Outcome one = runStep(bases[0], step, counts[0]);
      ASSERT_FALSE(one.positions.empty()) << method << ", " << step.what;
      for (std::size_t i = 1; i < counts.size(); ++i) {
        SCOPED_TRACE(std::string(method) + ", " + step.what + ", " + std::to_string(counts[i]) + " workers");
        const Outcome more = runStep(bases[i], step, counts[i]);
        EXPECT_EQ(more.summary, one.summary);
        EXPECT_TRUE(more.screen == one.screen) << "the screen differs";
        EXPECT_TRUE(more.positions == one.positions) << "positions differ";
        EXPECT_TRUE(more.aspects == one.aspects) << "aspects differ";
        EXPECT_TRUE(more.positionsFile == one.positionsFile) << "PLANETS.TMP differs";
        EXPECT_TRUE(more.aspectsFile == one.aspectsFile) << "ASPECTS.TMP differs";
      }
    }
  }
}

}  // namespace
}  // namespace planets::tools::test
