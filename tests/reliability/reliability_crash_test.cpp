// A run killed with SIGKILL at a random point of its work leaves every file
// openable and intact, and a rerun ends with the same result files, byte for byte, as a
// run that was never interrupted.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>

#include "tests/reliability/reliability_support.h"

namespace planets::reliability {
namespace {

const std::vector<std::string> kTwoPairs = {"/e:1", "/p:258", "/e:2", "/p:513"};

// When a trial's kill comes. The moments are found by watching the run, not
// by the clock, so a loaded machine changes nothing in what a trial tests.
// (The progress display is no trigger: to a pipe it comes in blocks.)
enum class KillPoint {
  committed,  // once a drawn number of positions records has been committed
  startUp,    // a few milliseconds after the start: opening the files or the first objects
};

// On SQLite files beside the program, and on a base in a PostgreSQL server.
class Crash : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam() && testServer().empty()) GTEST_SKIP() << kNoServerMessage;
  }
};

// What an uninterrupted run of a base of some size stores.
struct Reference {
  std::string positions;
  std::string aspects;
  std::int32_t full = 0;  // positions records
};

TEST_P(Crash, KilledRunsLeaveIntactFilesAndARerunEqualsAnUninterruptedRun) {
  const int trials = envCount("PLANETS_RELIABILITY_TRIALS", 4);
  const int objects = envCount("PLANETS_RELIABILITY_OBJECTS", 20000);
  const bool onServer = GetParam();
  std::mt19937 random(testSeed());

  std::map<int, Reference> references;
  auto referenceFor = [&](int size) -> const Reference& {
    auto found = references.find(size);
    if (found != references.end()) return found->second;
    SampleBase reference(size, 0, onServer);
    const RunResult result = reference.run(kTwoPairs);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    Reference r;
    r.positions = reference.dump("PLANETS.TMP");
    r.aspects = reference.dump("ASPECTS.TMP");
    r.full = static_cast<std::int32_t>(dumpRecords(r.positions).size());
    EXPECT_GT(r.full, 0);
    return references.emplace(size, std::move(r)).first->second;
  };

  // The kinds take turns. A committed trial whose run ended before the kill
  // (or in its closing, with every result stored) is drawn again: with an
  // earlier trigger when the run was seen committing part of its results,
  // with a base twice as large when it stored everything in one write group
  // (a fast machine walks a small base within one group's interval). So
  // every such trial counted was killed while the run was walking the
  // objects, however fast or loaded the machine is.
  constexpr int kMaxRedraws = 8;
  constexpr int kMaxGrowth = 16;
  int midRun = 0;
  int partlyWritten = 0;  // killed with some but not all results committed
  int growth = 1;         // kept for later trials: the machine stays as fast
  std::string storedAtKill;
  for (int trial = 0; trial < trials; ++trial) {
    const auto point = static_cast<KillPoint>(trial % 2);
    int earlier = 0;  // halvings of the trigger
    for (int draw = 0; draw <= kMaxRedraws; ++draw) {
      const int size = point == KillPoint::committed ? objects * growth : objects;
      SCOPED_TRACE("trial " + std::to_string(trial) + (point == KillPoint::startUp ? " (start-up)" : " (committed)") +
                   ", draw " + std::to_string(draw) + ", " + std::to_string(size) + " objects");
      const Reference& reference = referenceFor(size);
      ASSERT_GT(reference.full, 0);
      SampleBase base(size, 0, onServer);
      Child run(planetsPath(), base.planetsArgs(kTwoPairs));
      bool sawPart = false;  // a committed count between none and all
      switch (point) {
        case KillPoint::startUp:
          ::usleep(static_cast<useconds_t>(std::uniform_int_distribution<int>(0, 20000)(random)));
          break;
        case KillPoint::committed: {
          const std::int32_t mostRecords = std::max(1, (reference.full / 3) >> earlier);
          const auto records = std::uniform_int_distribution<std::int32_t>(1, mostRecords)(random);
          const std::string file = base.data() + "PLANETS.TMP";
          run.waitUntil(
              [&] {
                const std::int32_t n = base.recordCount(file);
                if (n > 0 && n < reference.full) sawPart = true;
                return n >= records;
              },
              600000);
          break;
        }
      }
      run.signal(SIGKILL);
      const int code = run.wait();
      const bool killed = code == 128 + SIGKILL;
      if (!killed) {
        EXPECT_EQ(code, 0) << run.err();  // ended on its own before the kill
      }

      for (const char* name : {"OBJECTS.BTV", "EVENTS.BTV", "PLANETS.TMP", "ASPECTS.TMP"}) {
        if (fileExists(base.data() + name)) {
          EXPECT_TRUE(integrityOk(base.data() + name)) << name;
        }
      }
      for (const char* name : {"TOWNS.DSC", "PLANETS.DSC"}) {
        if (!onServer) {
          EXPECT_TRUE(integrityOk(base.base() + name)) << name;
        }
      }
      const std::int32_t stored = base.recordCount(base.data() + "PLANETS.TMP");
      storedAtKill += std::to_string(stored) + "/" + std::to_string(reference.full) + " ";
      const bool walking = killed && stored < reference.full;
      if (walking && stored > 0) ++partlyWritten;
      if (walking && point == KillPoint::committed) ++midRun;

      const RunResult rerun = base.run(kTwoPairs);
      ASSERT_EQ(rerun.exitCode, 0) << rerun.err;
      EXPECT_EQ(dumpDifference(reference.positions, base.dump("PLANETS.TMP")), "");
      EXPECT_EQ(dumpDifference(reference.aspects, base.dump("ASPECTS.TMP")), "");
      if (!onServer) {
        EXPECT_TRUE(integrityOk(base.data() + "PLANETS.TMP"));
      }

      if (point == KillPoint::startUp || walking) break;
      if (sawPart || growth >= kMaxGrowth) {
        ++earlier;
      } else {
        growth *= 2;
      }
    }
  }
  // Every committed trial was killed mid-run (the redraws make that so on any
  // machine; failing here means kills never land mid-run), and so with at
  // least one record committed and not all of them.
  EXPECT_EQ(midRun, (trials + 1) / 2);
  EXPECT_GE(partlyWritten, midRun);
  std::cerr << "crash trials: " << trials << " runs of " << objects << " objects and more, " << midRun
            << " killed mid-run; positions records stored at the kill: " << storedAtKill << "\n";
}

INSTANTIATE_TEST_SUITE_P(Engines, Crash, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Postgres" : "Sqlite"; });

}  // namespace
}  // namespace planets::reliability
