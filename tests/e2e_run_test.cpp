// All-objects and single-object runs of the program on real data
// directories: what is stored in PLANETS.TMP, when a stored record is left
// alone, updated or deleted, and what the plain-line output shows.
#include <gtest/gtest.h>

#include "records/packed.h"
#include "tests/data_dir.h"
#include "tests/e2e_util.h"

namespace planets::test {
namespace {

// A body code is kind * 256 + number, so 258 = 1 * 256 + 2 and 513 = 2 * 256 + 1. The /p: switches
// below pass the same numbers in decimal, and these constants look up what those runs stored.
constexpr BodyCode kMoon = 258;        // kind 1, number 2
constexpr BodyCode kSunAs1 = 257;      // kind 1, number 1
constexpr BodyCode kSunAs5 = 261;      // kind 1, number 5: also the Sun
constexpr BodyCode kFirstCusp = 513;   // kind 2, cusp of house 1
constexpr BodyCode kKindThree = 769;   // kind 3: no computation

const PackedAngle kZero{};

// The event id is derived from object and number (object 2, event 1 gives 201), so a record that
// took its id from the wrong event shows up. The event keeps its own coordinates even when a town
// is given, which lets a test tell which of the two places was used.
Event eventAt(std::int32_t object, std::uint16_t number, std::uint16_t town = 0) {
  return {.object = object,
          .number = number,
          .eventId = object * 100 + number,
          .date = date(15, 6, 1985),
          .time = timeOfDay(12, 30),
          .town = town,
          .latitude = 55.75,
          .longitude = 37.62};
}

// Three objects: 1 with its own coordinates, 2 with a town, 3 without event 1.
class ThreeObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.addTown(7, 48.85, 2.35);
    for (int object : {1, 2, 3}) dir_.addObject(object);
    dir_.addEvent(eventAt(1, 1));
    dir_.addEvent(eventAt(2, 1, /*town=*/7));
    dir_.addEvent(eventAt(3, 2));
  }
  // GoogleTest builds a new fixture for each test, so records stored by one test are not seen by
  // the next.
  DataDir dir_;
};

TEST_F(ThreeObjects, FirstRunStoresEachObjectsBodyWithItsSnapshot) {
  const RunResult r = dir_.run({"/e:1", "/p:258"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Percentages count objects walked, not results stored: 1/3 and 2/3 round to 33 and 67, and
  // skipped object 3 still brings the line to 100.
  EXPECT_EQ(outputLines(r.out), (std::vector<std::string>{kProgressLine, "33%", "67%", "100%"}));

  const auto stored = dir_.positions();
  ASSERT_EQ(stored.size(), 2u);  // object 3 has no event 1 and is skipped
  for (const PositionRecord& p : stored) {
    SCOPED_TRACE(p.objectNumber());
    EXPECT_EQ(p.eventId(), p.objectNumber() * 100 + 1);
    EXPECT_EQ(p.eventNumber(), 1);
    // The code is stored low byte first: 258 is 0x0102, so byte 10 holds 2 and byte 11 holds 1.
    EXPECT_EQ(p.data()[10], 2);  // body number, then kind
    EXPECT_EQ(p.data()[11], 1);
    const PlaceTimeSnapshot s = p.snapshot();
    EXPECT_EQ(s.eventDate(), date(15, 6, 1985));
    EXPECT_EQ(s.eventTime(), timeOfDay(12, 30));
    // The place is the event's own, or its town's, longitude first.
    const double lon = p.objectNumber() == 1 ? 37.62 : 2.35;
    const double lat = p.objectNumber() == 1 ? 55.75 : 48.85;
    // The expected degrees go through the same packing as the stored ones, so exact equality works
    // without a tolerance.
    EXPECT_EQ(s.longitude(), degreesToPackedAngle(lon));
    EXPECT_EQ(s.latitude(), degreesToPackedAngle(lat));
    // Without this check the comparison of the two longitudes below would also pass if both had
    // been left at zero.
    EXPECT_NE(p.geoLongitude(), kZero);
  }
  // The Moon at one moment is the same wherever the event took place.
  EXPECT_EQ(stored[0].geoLongitude(), stored[1].geoLongitude());
}

TEST_F(ThreeObjects, SecondRunOverUnchangedEventsRewritesNothing) {
  ASSERT_EQ(dir_.run({"/e:1", "/p:258"}).exitCode, 0);
  const auto first = dir_.positions();
  const RunResult r = dir_.run({"/e:1", "/p:258"});
  ASSERT_EQ(r.exitCode, 0);
  // The run prints one "Exit" line for each result it finds current, here for objects 1 and 2.
  EXPECT_EQ(countLines(r.out, "Exit"), 2);
  const auto second = dir_.positions();
  ASSERT_EQ(second.size(), first.size());
  // Whole records are compared byte for byte, so a rewrite that changed any field would fail, not
  // just one that changed the angles.
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(second[i].bytes, first[i].bytes);
}

TEST_F(ThreeObjects, ChangedTimeOrTownCoordinatesAreRecomputed) {
  ASSERT_EQ(dir_.run({"/e:1", "/p:258"}).exitCode, 0);
  PositionRecord before1, before2;
  ASSERT_TRUE(dir_.findPosition(1, 1, kMoon, before1));
  ASSERT_TRUE(dir_.findPosition(2, 1, kMoon, before2));

  // Built from the same values as in SetUp, so the time is the only difference the run can react
  // to.
  Event moved = eventAt(1, 1);
  moved.time = timeOfDay(18, 0);
  dir_.changeEvent(moved);
  // Object 2's event itself stays untouched; the run has to notice the change through the
  // coordinates its town now gives.
  dir_.changeTown(7, 50.0, 3.0);
  const RunResult r = dir_.run({"/e:1", "/p:258"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(countLines(r.out, "Exit"), 0);

  PositionRecord after1, after2;
  ASSERT_TRUE(dir_.findPosition(1, 1, kMoon, after1));
  ASSERT_TRUE(dir_.findPosition(2, 1, kMoon, after2));
  EXPECT_EQ(after1.snapshot().eventTime(), timeOfDay(18, 0));
  EXPECT_NE(after1.geoLongitude(), before1.geoLongitude());  // the Moon moved in 5.5 hours
  EXPECT_EQ(after2.snapshot().longitude(), degreesToPackedAngle(3.0));
  EXPECT_EQ(after2.snapshot().latitude(), degreesToPackedAngle(50.0));
  EXPECT_EQ(after1.eventId(), before1.eventId());
  EXPECT_EQ(dir_.positions().size(), 2u);  // updated in place, none added
}

TEST(Run, MissingTownGivesPlanetsButNoHouseCusp) {
  DataDir dir;
  dir.addObject(1);
  // Town 99 is never added. The event still carries 55.75 and 37.62, but the zero snapshot
  // expected below shows that they do not stand in for the missing town.
  dir.addEvent(eventAt(1, 1, /*town=*/99));
  ASSERT_EQ(dir.run({"/e:1", "/p:258"}).exitCode, 0);
  ASSERT_EQ(dir.run({"/e:1", "/p:513"}).exitCode, 0);
  const auto stored = dir.positions();
  // One record after two runs: the Moon needs no place and is stored, while the cusp run adds
  // nothing.
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].bodyCode(), kMoon);
  EXPECT_EQ(stored[0].snapshot().longitude(), kZero);
  EXPECT_EQ(stored[0].snapshot().latitude(), kZero);
}

TEST(Run, HouseCuspWhoseEventLostItsTimeIsDeleted) {
  DataDir dir;
  dir.addObject(1);
  dir.addObject(2);
  dir.addEvent(eventAt(1, 1));
  dir.addEvent(eventAt(2, 1));
  ASSERT_EQ(dir.run({"/e:1", "/p:513"}).exitCode, 0);
  PositionRecord cusp;
  ASSERT_TRUE(dir.findPosition(1, 1, kFirstCusp, cusp));
  // A cusp repeats its longitude in the heliocentric field; latitudes are 0.
  EXPECT_EQ(cusp.helioLongitude(), cusp.geoLongitude());
  EXPECT_EQ(cusp.geoLatitude(), kZero);
  EXPECT_EQ(cusp.helioLatitude(), kZero);

  Event noTime = eventAt(1, 1);
  // A time of 0:00 counts as no time, and a cusp cannot be computed without one.
  noTime.time = timeOfDay(0, 0);
  dir.changeEvent(noTime);
  // The stale cusp goes only when a run asks for the same body again; object 2's cusp is still
  // current and must survive that run.
  ASSERT_EQ(dir.run({"/e:1", "/p:513"}).exitCode, 0);
  const auto stored = dir.positions();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].objectNumber(), 2);
}

TEST(Run, KindWithoutComputationStoresTheSnapshotAndKeepsOldAngles) {
  DataDir dir;
  dir.addObject(1);
  dir.addEvent(eventAt(1, 1));
  ASSERT_EQ(dir.run({"/e:1", "/p:769"}).exitCode, 0);
  PositionRecord p;
  ASSERT_TRUE(dir.findPosition(1, 1, kKindThree, p));
  EXPECT_EQ(p.snapshot().eventTime(), timeOfDay(12, 30));
  for (PackedAngle a : {p.geoLongitude(), p.geoLatitude(), p.helioLongitude(), p.helioLatitude()}) {
    EXPECT_EQ(a, kZero);
  }

  // Angles the host (or an older run) left in the record survive an update.
  p.setGeoLongitude(degreesToPackedAngle(123.5));
  p.setHelioLatitude(degreesToPackedAngle(-1.25));
  // Only the angles differ from what the run stored; the snapshot in the record still matches the
  // event.
  dir.writePosition(p);
  Event later = eventAt(1, 1);
  // The new date makes the snapshot stale and so forces an update. With an unchanged event the
  // record would be left alone, and the surviving angles would prove nothing.
  later.date = date(16, 6, 1985);
  dir.changeEvent(later);
  ASSERT_EQ(dir.run({"/e:1", "/p:769"}).exitCode, 0);
  PositionRecord q;
  ASSERT_TRUE(dir.findPosition(1, 1, kKindThree, q));
  EXPECT_EQ(q.snapshot().eventDate(), date(16, 6, 1985));
  EXPECT_EQ(q.geoLongitude(), degreesToPackedAngle(123.5));
  EXPECT_EQ(q.helioLatitude(), degreesToPackedAngle(-1.25));
}

TEST(Run, TwoCodesForTheSunAreStoredSeparately) {
  DataDir dir;
  dir.addObject(1);
  dir.addEvent(eventAt(1, 1));
  ASSERT_EQ(dir.run({"/e:1", "/p:257"}).exitCode, 0);
  ASSERT_EQ(dir.run({"/e:1", "/p:261"}).exitCode, 0);
  PositionRecord a, b;
  ASSERT_TRUE(dir.findPosition(1, 1, kSunAs1, a));
  ASSERT_TRUE(dir.findPosition(1, 1, kSunAs5, b));
  // Records are kept per body code, so the second run does not take the first one's Sun for its
  // own result.
  EXPECT_EQ(dir.positions().size(), 2u);
  EXPECT_EQ(a.geoLongitude(), b.geoLongitude());
  EXPECT_EQ(a.helioLongitude(), b.helioLongitude());
}

TEST(Run, BodyOutsideItsTableStoresNothing) {
  DataDir dir;
  dir.addObject(1);
  dir.addEvent(eventAt(1, 1));
  // Split by kind * 256 + number: 1280 = 5 * 256 + 0, 1405 = 5 * 256 + 125, 528 = 2 * 256 + 16.
  // Such a number is not a failure of the run, which still exits with 0.
  for (const char* body : {"/p:1280", "/p:1405", "/p:528"}) {  // star 0, star 125, cusp 16
    SCOPED_TRACE(body);
    EXPECT_EQ(dir.run({"/e:1", body}).exitCode, 0);
  }
  EXPECT_TRUE(dir.positions().empty());
}

TEST(Run, EmptyObjectsFileShowsAndErasesTheProgressOnly) {
  DataDir dir;
  const RunResult r = dir.run({"/e:1", "/p:258"});
  EXPECT_EQ(r.exitCode, 0);
  // With no objects to walk there is no percentage line either.
  EXPECT_EQ(outputLines(r.out), std::vector<std::string>{kProgressLine});
  EXPECT_TRUE(dir.positions().empty());
}

TEST(Run, SingleObjectRunHandlesOnlyThatObject) {
  DataDir dir;
  // The requested object 5 has a neighbour on each side, so a run that strayed to the one before
  // or after it would store an extra record.
  for (int object : {4, 5, 6}) {
    dir.addObject(object);
    dir.addEvent(eventAt(object, 1));
  }
  RunResult r = dir.run({"/o:5", "/e:1", "/p:258"});
  ASSERT_EQ(r.exitCode, 0);
  // A single-object run prints "Ok" in place of the progress line and percentages.
  EXPECT_EQ(outputLines(r.out), std::vector<std::string>{"Ok"});
  auto stored = dir.positions();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].objectNumber(), 5);

  r = dir.run({"/o:5", "/e:1", "/p:258"});
  // The result is now current, so "Exit" follows; "Ok" appears whether or not anything had to be
  // computed.
  EXPECT_EQ(outputLines(r.out), (std::vector<std::string>{"Ok", "Exit"}));

  r = dir.run({"/o:77", "/e:1", "/p:258"});  // no such object
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(outputLines(r.out), std::vector<std::string>{"Ok"});
  // The one record is still object 5's from the first run; neither the repeat nor the unknown
  // object added another.
  EXPECT_EQ(dir.positions().size(), 1u);
}

}  // namespace
}  // namespace planets::test
