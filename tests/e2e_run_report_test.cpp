// What a run tells a person besides the host's screen: the summary line it
// ends with on standard error, and a run whose standard output nobody reads
// any more (`planets ... | head`), which must still compute everything.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "tests/data_dir.h"
#include "tests/e2e_util.h"

namespace planets::test {
namespace {

// The summary without its timing, which no test can know.
std::string withoutTiming(const std::string& summary) {
  return std::regex_replace(summary, std::regex("; [0-9.]+ s, [0-9]+ objects/s;"), "; T;");
}

Event eventOf(std::int32_t object, PackedTime time, double latitude, double longitude) {
  return {.object = object, .number = 1, .eventId = object, .date = date(15, 6, 1985), .time = time,
          .latitude = latitude, .longitude = longitude};
}

// Object 1 can have everything; 2 has no time, 3 no place, 4 lies beyond the
// polar circle (where the semi-arc systems have no cusps 2, 3, 11, 12), 5
// has no event 1.
class Summary : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int object = 1; object <= 5; ++object) dir_.addObject(object);
    dir_.addEvent(eventOf(1, timeOfDay(12, 30), 55.75, 37.62));
    dir_.addEvent(eventOf(2, timeOfDay(0, 0), 55.75, 37.62));
    dir_.addEvent(eventOf(3, timeOfDay(12, 30), 0.0, 0.0));
    dir_.addEvent(eventOf(4, timeOfDay(12, 30), 80.0, 20.0));
    dir_.addEvent({.object = 5, .number = 2, .eventId = 5, .date = date(1, 1, 2000), .time = timeOfDay(1, 0)});
  }
  DataDir dir_{/*houseSystem=*/2};
};

TEST_F(Summary, CountsWhatTheRunDidAndWhy) {
  const std::string walked = "planets: 5 of 5 objects walked; ";
  const std::string end = "; classical ephemeris; T; ended normally";
  struct Step {
    const char* name;
    std::vector<std::string> switches;
    std::string summary;  // after "N of M objects walked; ", before the timing
  };
  const Step steps[] = {
      {"first run of cusp 2",
       {"/e:1", "/p:514"},
       "1 results computed, 0 found current, 3 not computable (1 no time, 1 no place, 1 beyond the polar "
       "circle); 0 records deleted; 0 aspects written, 0 found current"},
      {"again: the result is current",
       {"/e:1", "/p:514"},
       "0 results computed, 1 found current, 3 not computable (1 no time, 1 no place, 1 beyond the polar "
       "circle); 0 records deleted; 0 aspects written, 0 found current"},
      {"a body number outside its table",
       {"/e:1", "/p:1405"},
       "0 results computed, 0 found current, 4 not computable (4 out of table); 0 records deleted; 0 aspects "
       "written, 0 found current"},
      {"two bodies and their aspect",
       {"/e:1", "/p:258", "/e:1", "/p:257"},
       "8 results computed, 0 found current, 0 not computable; 0 records deleted; 4 aspects written, 0 found "
       "current"},
      {"the pair again: its positions and aspects are current",
       {"/e:1", "/p:258", "/e:1", "/p:257"},
       "0 results computed, 8 found current, 0 not computable; 0 records deleted; 0 aspects written, 4 found "
       "current"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const RunResult r = dir_.run(s.switches);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(withoutTiming(summaryLine(r.err)), walked + s.summary + end);
  }

  // Object 1's event loses its time: its stored cusp goes.
  dir_.changeEvent(eventOf(1, timeOfDay(0, 0), 55.75, 37.62));
  const RunResult r = dir_.run({"/e:1", "/p:514"});
  EXPECT_EQ(withoutTiming(summaryLine(r.err)),
            walked +
                "0 results computed, 0 found current, 4 not computable (2 no time, 1 no place, 1 beyond the "
                "polar circle); 1 records deleted; 0 aspects written, 0 found current" +
                end);
}

TEST_F(Summary, SingleObjectRun) {
  const RunResult found = dir_.run({"/o:1", "/e:1", "/p:258"});
  EXPECT_EQ(withoutTiming(summaryLine(found.err)),
            "planets: 1 of 1 objects walked; 1 results computed, 0 found current, 0 not computable; 0 records "
            "deleted; 0 aspects written, 0 found current; classical ephemeris; T; ended normally");
  const RunResult missing = dir_.run({"/o:9", "/e:1", "/p:258"});
  EXPECT_EQ(missing.exitCode, 0);
  EXPECT_NE(summaryLine(missing.err).find("planets: 0 of 1 objects walked; 0 results computed"), std::string::npos)
      << missing.err;
}

// Standard output into a pipe whose reader is gone before the run begins:
// every write to it fails, and the run still computes every object and ends
// normally (a SIGPIPE would have killed it at its first line).
TEST_F(Summary, OutputThatNobodyReadsDoesNotStopTheRun) {
  dir_.closeFiles();
  const RunResult r = runProgram(programPath(), {dir_.base(), "/e:1", "/p:258"}, ProcessOptions().outputToClosedPipe());
  ASSERT_LT(r.exitCode, 128) << "ended by signal " << r.exitCode - 128;
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(endedNormally(r.err)) << r.err;
  EXPECT_EQ(dir_.positions().size(), 4u);
}

}  // namespace
}  // namespace planets::test
