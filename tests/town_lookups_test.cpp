// The towns of a run: each event gets its own town's place in every snapshot
// it is compared with or stored in, a town is read from TOWNS.DSC once in
// the run however many objects and snapshots need it, and a town another
// program changes during the run is read again.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "console/memory_screen.h"
#include "engine/record_manager.h"
#include "tests/counting_manager.h"
#include "engine/sqlite_engine.h"
#include "files/file_set.h"
#include "run/run_loop.h"
#include "tests/data_dir.h"

namespace planets::test {
namespace {

constexpr BodyCode kMoon = 258;
constexpr BodyCode kMars = 262;

struct Town {
  std::uint16_t number;
  double latitude, longitude;
};
constexpr Town kParis{7, 48.85, 2.35};
constexpr Town kCairo{8, 30.04, 31.24};

Event eventIn(std::int32_t object, std::uint16_t number, std::uint16_t town) {
  return {.object = object, .number = number, .eventId = object * 10 + number, .date = date(15, 6, 1985),
          .time = timeOfDay(12, 30), .town = town, .latitude = 1.0, .longitude = 2.0};
}

class PairInTowns : public ::testing::Test {
 protected:
  // Object 1: two towns; 2: the same town twice; 3: its own coordinates, then
  // a town that TOWNS.DSC lacks.
  void SetUp() override {
    for (const Town& t : {kParis, kCairo}) dir_.addTown(t.number, t.latitude, t.longitude);
    const std::uint16_t towns[3][2] = {{kParis.number, kCairo.number}, {kCairo.number, kCairo.number}, {0, 99}};
    for (std::int32_t object = 1; object <= 3; ++object) {
      dir_.addObject(object);
      for (std::uint16_t n = 1; n <= 2; ++n) dir_.addEvent(eventIn(object, n, towns[object - 1][n - 1]));
    }
    dir_.closeFiles();
  }

  // One pair run in this process (Moon at event 1, Mars at event 2); the
  // number of town lookups it made.
  int runPair() {
    RunOptions options;
    options.baseDirectory = dir_.base();
    options.eventNumber1 = 1;
    options.bodyCode1 = kMoon;
    options.secondPair = true;
    options.eventNumber2 = 2;
    options.bodyCode2 = kMars;
    Configuration config{dir_.data(), 0};
    CountingManager counting(dir_.engine());
    FileSet files(counting);
    EXPECT_EQ(openFileSet(files, options.baseDirectory, config).result, FileSetOpening::open);
    const WalkResult walk =
        runObjects(options, config.houseSystem,
                   {*files.objects, *files.events, *files.towns, *files.positions, *files.aspects}, screen_,
                   [](Screen&) { return false; });
    closeFileSet(files);
    EXPECT_FALSE(files.failure);
    last_ = walk.counts;
    return counting.lookups[kTownsFileName];
  }

  // Both positions and the aspect of the object carry the expected places.
  void expectPlaces(std::int32_t object, double lat1, double lon1, double lat2, double lon2) {
    SCOPED_TRACE("object " + std::to_string(object));
    PositionRecord p1, p2;
    AspectRecord a;
    ASSERT_TRUE(dir_.findPosition(object, 1, kMoon, p1));
    ASSERT_TRUE(dir_.findPosition(object, 2, kMars, p2));
    ASSERT_TRUE(dir_.findAspect(object, a));
    for (const PlaceTimeSnapshot& s : {p1.snapshot(), a.snapshot1()}) {
      EXPECT_EQ(s.latitude(), degreesToPackedAngle(lat1));
      EXPECT_EQ(s.longitude(), degreesToPackedAngle(lon1));
    }
    for (const PlaceTimeSnapshot& s : {p2.snapshot(), a.snapshot2()}) {
      EXPECT_EQ(s.latitude(), degreesToPackedAngle(lat2));
      EXPECT_EQ(s.longitude(), degreesToPackedAngle(lon2));
    }
  }

  DataDir dir_;
  MemoryScreen screen_;
  StepCounts last_;
};

// Towns of the run, each read once: Paris, Cairo and the missing one.
constexpr int kTownsPerRun = 3;

TEST_F(PairInTowns, EachEventGetsItsOwnTownLookedUpOncePerObject) {
  // Empty result files: the aspect's snapshots and the positions' need the
  // same two places.
  EXPECT_EQ(runPair(), kTownsPerRun);
  EXPECT_EQ(last_.aspectsWritten, 3);
  expectPlaces(1, kParis.latitude, kParis.longitude, kCairo.latitude, kCairo.longitude);
  expectPlaces(2, kCairo.latitude, kCairo.longitude, kCairo.latitude, kCairo.longitude);
  expectPlaces(3, 1.0, 2.0, 0.0, 0.0);

  // Everything current: the aspect's snapshots and then the positions' are
  // compared with the same places.
  EXPECT_EQ(runPair(), kTownsPerRun);
  EXPECT_EQ(last_.aspectsCurrent, 3);
  EXPECT_EQ(last_.computed, 0);

  // A town moved: the objects in it are computed again from its new place,
  // the others stay.
  dir_.changeTown(kCairo.number, 31.0, 32.0);
  dir_.closeFiles();
  EXPECT_EQ(runPair(), kTownsPerRun);
  EXPECT_EQ(last_.aspectsCurrent, 1);
  EXPECT_EQ(last_.computed, 3);  // object 1's Mars, both of object 2's
  expectPlaces(1, kParis.latitude, kParis.longitude, 31.0, 32.0);
  expectPlaces(2, 31.0, 32.0, 31.0, 32.0);
  expectPlaces(3, 1.0, 2.0, 0.0, 0.0);
}

// Another program moves Cairo while the run is at object 1: objects 2 and 3
// come after it and must be computed from its new place, though the run had
// read Cairo already. (A SQLite engine of the run's own that ends its read
// snapshots at every call, so that the change shows at the next object.)
TEST_F(PairInTowns, ATownChangedByAnotherProgramDuringTheRunIsReadAgain) {
  if (dataDirsOnServer()) GTEST_SKIP() << "the run's engine here is SQLite";
  RunOptions options;
  options.baseDirectory = dir_.base();
  options.eventNumber1 = 1;
  options.bodyCode1 = kMoon;
  options.secondPair = true;
  options.eventNumber2 = 2;
  options.bodyCode2 = kMars;
  Configuration config{dir_.data(), 0};
  SqliteEngineOptions engineOptions;
  engineOptions.commitIntervalMs = 0;
  SqliteRecordManager engine(engineOptions);
  CountingManager counting(engine);
  FileSet files(counting);
  ASSERT_EQ(openFileSet(files, options.baseDirectory, config).result, FileSetOpening::open);
  const ObjectStep step = [this](StepState& state) {
    processObject(state);
    if (state.objectNumber == 1) {
      dir_.changeTown(kCairo.number, 31.0, 32.0);
      dir_.closeFiles();
    }
  };
  const WalkThreads oneThread;
  runObjects(options, config.houseSystem,
             {*files.objects, *files.events, *files.towns, *files.positions, *files.aspects}, screen_,
             [](Screen&) { return false; }, step, oneThread);
  closeFileSet(files);
  EXPECT_FALSE(files.failure);
  // Paris and Cairo at object 1; Cairo again and the missing town after the change.
  EXPECT_EQ(counting.lookups[kTownsFileName], 4);
  expectPlaces(1, kParis.latitude, kParis.longitude, kCairo.latitude, kCairo.longitude);
  expectPlaces(2, 31.0, 32.0, 31.0, 32.0);
  expectPlaces(3, 1.0, 2.0, 0.0, 0.0);
}

}  // namespace
}  // namespace planets::test
