// A run killed with SIGKILL at a random moment leaves every file openable and
// intact, and a rerun ends with the same result files, byte for byte, as a
// run that was never interrupted.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "tests/reliability/reliability_support.h"

namespace planets::reliability {
namespace {

const std::vector<std::string> kTwoPairs = {"/e:1", "/p:258", "/e:2", "/p:513"};

TEST(Crash, KilledRunsLeaveIntactFilesAndARerunEqualsAnUninterruptedRun) {
  const int trials = envCount("PLANETS_RELIABILITY_TRIALS", 4);
  const int objects = envCount("PLANETS_RELIABILITY_OBJECTS", 20000);
  std::mt19937 random(testSeed());

  SampleBase reference(objects);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(reference.run(kTwoPairs).exitCode, 0);
  const auto runMicros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  const std::string positions = reference.dump("PLANETS.TMP");
  const std::string aspects = reference.dump("ASPECTS.TMP");
  const auto full = dumpRecords(positions).size();
  ASSERT_GT(full, 0u);

  int midRun = 0;
  int partlyWritten = 0;  // killed with some results committed
  std::string storedAtKill;
  for (int trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    SampleBase base(objects);
    // The moment: anywhere from the start-up to well before the end of an
    // uninterrupted run, so the kill lands in the opening of the files, in
    // the engine's work on an object or in a write group.
    // Every other trial kills late enough that write groups have been
    // committed, so a partly written state is always among the trials.
    const long earliest = trial % 2 == 0 ? runMicros / 50 : runMicros / 2;
    const auto killAt = std::uniform_int_distribution<long>(earliest, runMicros * 4 / 5)(random);
    bool killed = false;
    {
      Child run(planetsPath(), base.planetsArgs(kTwoPairs));
      ::usleep(static_cast<useconds_t>(killAt));
      run.signal(SIGKILL);
      // Killed, not ended on its own: the kill came while the run was going.
      // (A run may outpace the reference when the machine's load drops;
      // it must then have ended normally.)
      killed = run.wait() == 128 + SIGKILL;
      if (killed) {
        ++midRun;
      } else {
        EXPECT_EQ(run.wait(), 0) << run.err();
      }
    }
    for (const char* name : {"OBJECTS.BTV", "EVENTS.BTV", "PLANETS.TMP", "ASPECTS.TMP"}) {
      if (fileExists(base.data() + name)) {
        EXPECT_TRUE(integrityOk(base.data() + name)) << name;
      }
    }
    for (const char* name : {"TOWNS.DSC", "PLANETS.DSC"}) {
      EXPECT_TRUE(integrityOk(base.base() + name)) << name;
    }
    const std::int32_t stored = base.recordCount(base.data() + "PLANETS.TMP");
    // (A kill in the closing of the files may find every result stored.)
    if (killed && stored > 0 && stored < static_cast<std::int32_t>(full)) ++partlyWritten;
    storedAtKill += std::to_string(stored) + " ";

    const RunResult rerun = base.run(kTwoPairs);
    ASSERT_EQ(rerun.exitCode, 0) << rerun.err;
    EXPECT_EQ(dumpDifference(positions, base.dump("PLANETS.TMP")), "");
    EXPECT_EQ(dumpDifference(aspects, base.dump("ASPECTS.TMP")), "");
    EXPECT_TRUE(integrityOk(base.data() + "PLANETS.TMP"));
  }
  // The kills landed while the runs were still walking the objects.
  EXPECT_GE(midRun, std::max(1, trials / 2));
  EXPECT_GE(partlyWritten, 1);
  std::cerr << "crash trials: " << trials << " runs of " << objects << " objects, " << midRun
            << " killed mid-run; positions records stored at the kill: " << storedAtKill << "of " << full << "\n";
}

}  // namespace
}  // namespace planets::reliability
