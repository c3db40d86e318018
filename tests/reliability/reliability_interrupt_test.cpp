// SIGINT and SIGTERM stop a run like Esc: after the current object, with the
// files closed and the results complete up to that object; the run then
// ends with 130 or 143, as a shell reports a command the signal ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <signal.h>
#include <unistd.h>

#include <random>
#include <string>
#include <tuple>

#include "records/bytes.h"
#include "tests/e2e_util.h"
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

// The percentage a progress line shows ("37%"), or -1 for any other line.
int progressPercent(const std::string& line) {
  if (line.size() < 2 || line.size() > 4 || line.back() != '%') return -1;
  int value = 0;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    if (line[i] < '0' || line[i] > '9') return -1;
    value = value * 10 + (line[i] - '0');
  }
  return value;
}

// The signal, and whether the base is on the PostgreSQL test server.
class Interrupt : public ::testing::TestWithParam<std::tuple<int, bool>> {
 protected:
  void SetUp() override {
    if (std::get<1>(GetParam()) && testServer().empty()) GTEST_SKIP() << kNoServerMessage;
  }
};

TEST_P(Interrupt, StopsAfterTheCurrentObjectWithEverythingBeforeItStored) {
  const auto [sig, onServer] = GetParam();
  const int trials = envCount("PLANETS_RELIABILITY_TRIALS", 2);
  const int objects = envCount("PLANETS_RELIABILITY_OBJECTS", 20000);
  std::mt19937 random(testSeed() + static_cast<unsigned>(sig));

  SampleBase reference(objects, 0, onServer);
  ASSERT_EQ(reference.run(kTwoPairs).exitCode, 0);
  const Records positions = dumpRecords(reference.dump("PLANETS.TMP"));
  const Records aspects = dumpRecords(reference.dump("ASPECTS.TMP"));

  // The signal follows a drawn percentage of the progress output, so it
  // reaches a run that is walking its objects whatever the load of the
  // machine. A trial that still walked to the end before the signal came is
  // drawn again with a smaller percentage, up to a bound; at least one trial
  // must have stopped mid-run.
  int interrupted = 0;
  int mostPercent = 60;
  for (int attempt = 0; interrupted < trials && attempt < trials * 5; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    SampleBase base(objects, 0, onServer);
    Child run(planetsPath(), base.planetsArgs(kTwoPairs));
    const int percent = std::uniform_int_distribution<int>(1, mostPercent)(random);
    run.waitForLine([&](const std::string& line) { return progressPercent(line) >= percent; }, 600000);
    run.signal(sig);
    const int code = run.wait();
    // A signal ends the run with the shell's code for it, 128 + the signal
    // (0 only when the run was over before the signal came).
    EXPECT_TRUE(code == 128 + sig || code == 0) << code << ": " << run.err();
    const std::string summary = test::summaryLine(run.err());

    // Closed: every file passes the check and no journal is left behind.
    for (const char* name : {"PLANETS.TMP", "ASPECTS.TMP"}) {
      if (onServer) break;  // a server's files are its own to check
      EXPECT_FALSE(fileExists(base.data() + name + "-wal")) << name;
      EXPECT_TRUE(integrityOk(base.data() + name)) << name;
    }
    const Records stored = dumpRecords(base.dump("PLANETS.TMP"));
    ASSERT_FALSE(stored.empty());
    if (stored.size() == positions.size()) {
      // Walked to the end before the signal: everything stored. A signal
      // that still reached the process (while it closed its files) keeps
      // its code, and the summary says it came after the last object.
      EXPECT_EQ(stored, positions);
      if (code == 0) {
        EXPECT_TRUE(test::endedNormally(run.err())) << run.err();
      } else {
        const std::string came = std::string("; every object walked; ") + (sig == SIGINT ? "SIGINT" : "SIGTERM") +
                                 " came after the last one";
        EXPECT_NE(summary.find(came), std::string::npos) << summary;
      }
      mostPercent = std::max(1, mostPercent / 2);
      continue;
    }
    ++interrupted;
    EXPECT_EQ(code, 128 + sig);
    const std::string stoppedBy = std::string("; stopped by ") + (sig == SIGINT ? "SIGINT" : "SIGTERM") + " after ";
    EXPECT_NE(summary.find(stoppedBy), std::string::npos) << summary;
    EXPECT_EQ(test::outputLines(run.err()).size(), 1u) << run.err();
    const std::int32_t last = loadI32(stored.back().data());
    EXPECT_EQ(stored, upTo(positions, last)) << "stopped after object " << last;
    EXPECT_EQ(dumpRecords(base.dump("ASPECTS.TMP")), upTo(aspects, last)) << "stopped after object " << last;
  }
  EXPECT_GE(interrupted, 1) << "no trial was stopped before the end of its run";
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupt, ::testing::Combine(::testing::Values(SIGINT, SIGTERM), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>>& p) {
                           return std::string(std::get<0>(p.param) == SIGINT ? "SIGINT" : "SIGTERM") +
                                  (std::get<1>(p.param) ? "Postgres" : "Sqlite");
                         });

}  // namespace
}  // namespace planets::reliability
