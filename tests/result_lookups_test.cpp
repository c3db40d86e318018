// The stored results a run looks up: none in a result file that held no
// record when the run began, except the keys the run itself wrote at the
// same object (a pair naming one event and body twice, a chart naming a
// body twice), which must be found and not stored a second time.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "console/memory_screen.h"
#include "engine/record_manager.h"
#include "tests/counting_manager.h"
#include "files/file_set.h"
#include "run/run_loop.h"
#include "tests/data_dir.h"

namespace planets::test {
namespace {

constexpr BodyCode kSun = 257;
constexpr BodyCode kMoon = 258;
constexpr BodyCode kMars = 262;
constexpr std::int32_t kObjects = 3;

// What a run computes for every object.
struct Work {
  const char* name;
  std::vector<BodyCode> bodies;  // at event 1; two make a pair run, more a chart step
};

struct Case {
  Work work;
  bool filledBefore;     // a run of Mars at event 2 stored results first
  int positionLookups;   // get-equals on PLANETS.TMP by the run
  int aspectLookups;
  std::int64_t computed;
  std::int64_t current;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.work.name << (c.filledBefore ? ", into filled files" : ""); }

class ResultLookups : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    for (std::int32_t object = 1; object <= kObjects; ++object) {
      dir_.addObject(object);
      for (std::uint16_t n = 1; n <= 2; ++n) {
        dir_.addEvent({.object = object, .number = n, .eventId = object * 10 + n, .date = date(15, 6, 1985),
                       .time = timeOfDay(12, 30), .town = 0, .latitude = 48.0 + object, .longitude = 2.0});
      }
    }
    dir_.closeFiles();
  }

  WalkResult run(const std::vector<BodyCode>& bodies, std::uint16_t eventNumber, CountingManager& counting) {
    RunOptions options;
    options.baseDirectory = dir_.base();
    options.eventNumber1 = eventNumber;
    options.bodyCode1 = bodies[0];
    options.secondPair = bodies.size() == 2;
    if (options.secondPair) {
      options.eventNumber2 = eventNumber;
      options.bodyCode2 = bodies[1];
    }
    ObjectStep step = processObject;
    if (bodies.size() > 2) {
      step = [bodies](StepState& state) {
        for (const BodyCode code : bodies)
          computeBodyRecord(state, state.options.eventNumber1, state.event1, code, state.position1);
      };
    }
    Configuration config{dir_.data(), 0};
    FileSet files(counting);
    EXPECT_EQ(openFileSet(files, options.baseDirectory, config).result, FileSetOpening::open);
    const WalkResult walk = runObjects(
        options, config.houseSystem, {*files.objects, *files.events, *files.towns, *files.positions, *files.aspects},
        screen_, [](Screen&) { return false; }, step);
    closeFileSet(files);
    EXPECT_FALSE(files.failure);
    return walk;
  }

  DataDir dir_;
  MemoryScreen screen_;
};

TEST_P(ResultLookups, NoneInAFileThatStartedEmptyButTheRunsOwnKeys) {
  const Case& c = GetParam();
  std::size_t positionsBefore = 0;
  if (c.filledBefore) {
    CountingManager before(dir_.engine());
    run({kMars}, 2, before);
    positionsBefore = dir_.positions().size();
    dir_.closeFiles();
  }
  CountingManager counting(dir_.engine());
  const WalkResult walk = run(c.work.bodies, 1, counting);
  EXPECT_EQ(counting.lookups["PLANETS.TMP"], c.positionLookups);
  EXPECT_EQ(counting.lookups["ASPECTS.TMP"], c.aspectLookups);
  EXPECT_EQ(walk.counts.computed, c.computed);
  EXPECT_EQ(walk.counts.current, c.current);

  // One record a key: a body named twice is stored once.
  std::map<std::uint16_t, int> distinct;
  for (const BodyCode code : c.work.bodies) distinct[code] = 1;
  EXPECT_EQ(dir_.positions().size(), positionsBefore + distinct.size() * kObjects);
  EXPECT_EQ(dir_.aspects().size(), c.work.bodies.size() == 2 ? std::size_t{kObjects} : 0u);
  for (const PositionRecord& p : dir_.positions()) EXPECT_NE(p.geoLongitude(), PackedAngle{}) << p.bodyCode();
}

// Empty files: a body named twice is looked up (and found) the second time
// only; files that held records are looked up for every key as before.
INSTANTIATE_TEST_SUITE_P(
    Runs, ResultLookups,
    ::testing::Values(Case{{"one body", {kMoon}}, false, 0, 0, kObjects, 0},
                      Case{{"one body", {kMoon}}, true, kObjects, 0, kObjects, 0},
                      Case{{"pair of one body", {kMoon, kMoon}}, false, kObjects, 0, kObjects, kObjects},
                      Case{{"pair of two bodies", {kMoon, kSun}}, false, 0, 0, 2 * kObjects, 0},
                      Case{{"pair of one body", {kMoon, kMoon}}, true, 2 * kObjects, 0, kObjects, kObjects},
                      Case{{"chart naming a body twice", {kSun, kMoon, kSun}}, false, kObjects, 0, 2 * kObjects,
                           kObjects}),
    [](const ::testing::TestParamInfo<Case>& param) {
      std::string name = std::string(param.param.work.name) + (param.param.filledBefore ? " into filled" : "");
      for (char& ch : name)
        if (ch == ' ') ch = '_';
      return name;
    });

}  // namespace
}  // namespace planets::test
