// SIGINT and SIGTERM stop a run like Esc: after the current object, with the
// files closed and exit code 0, and the results complete up to that object.
#include <gtest/gtest.h>

#include <algorithm>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <random>

#include "records/bytes.h"
#include "tests/reliability/reliability_support.h"

namespace planets::reliability {
namespace {

const std::vector<std::string> kTwoPairs = {"/e:1", "/p:258", "/e:2", "/p:513"};

using Records = std::vector<std::vector<std::uint8_t>>;

// The records of the objects up to `last` (the object number leads every
// record of both result files).
Records upTo(const Records& all, std::int32_t last) {
  Records some;
  for (const auto& r : all) {
    if (loadI32(r.data()) <= last) some.push_back(r);
  }
  return some;
}

class Interrupt : public ::testing::TestWithParam<int> {};

TEST_P(Interrupt, StopsAfterTheCurrentObjectWithEverythingBeforeItStored) {
  const int sig = GetParam();
  const int trials = envCount("PLANETS_RELIABILITY_TRIALS", 2);
  const int objects = envCount("PLANETS_RELIABILITY_OBJECTS", 3000);
  std::mt19937 random(testSeed() + static_cast<unsigned>(sig));

  SampleBase reference(objects);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(reference.run(kTwoPairs).exitCode, 0);
  const auto runMicros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  const Records positions = dumpRecords(reference.dump("PLANETS.TMP"));
  const Records aspects = dumpRecords(reference.dump("ASPECTS.TMP"));

  // The moment of the signal is drawn from the reference run's duration; on
  // a loaded machine a trial can still outpace it and finish first. Such a
  // trial is drawn again (earlier), up to a bound; at least one trial must
  // have stopped mid-run.
  int interrupted = 0;
  long latest = runMicros * 3 / 5;
  for (int attempt = 0; interrupted < trials && attempt < trials * 5; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    SampleBase base(objects);
    Child run(planetsPath(), base.planetsArgs(kTwoPairs));
    ::usleep(static_cast<useconds_t>(std::uniform_int_distribution<long>(runMicros / 10, latest)(random)));
    run.signal(sig);
    ASSERT_EQ(run.wait(), 0) << run.err();
    EXPECT_EQ(run.err(), "");

    // Closed: every file passes the check and no journal is left behind.
    for (const char* name : {"PLANETS.TMP", "ASPECTS.TMP"}) {
      EXPECT_FALSE(fileExists(base.data() + name + "-wal")) << name;
      EXPECT_TRUE(integrityOk(base.data() + name)) << name;
    }
    const Records stored = dumpRecords(base.dump("PLANETS.TMP"));
    ASSERT_FALSE(stored.empty());
    if (stored.size() == positions.size()) {
      // Ended before the signal: a normal end, nothing to check beyond it.
      EXPECT_EQ(stored, positions);
      latest = std::max(runMicros / 10 + 1, latest / 2);
      continue;
    }
    ++interrupted;
    const std::int32_t last = loadI32(stored.back().data());
    EXPECT_EQ(stored, upTo(positions, last)) << "stopped after object " << last;
    EXPECT_EQ(dumpRecords(base.dump("ASPECTS.TMP")), upTo(aspects, last)) << "stopped after object " << last;
  }
  EXPECT_GE(interrupted, 1) << "no trial was stopped before the end of its run";
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupt, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& p) { return p.param == SIGINT ? "SIGINT" : "SIGTERM"; });

}  // namespace
}  // namespace planets::reliability
