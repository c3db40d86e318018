// Runs with a second /e: /p: pair: both positions records and the aspect
// record between them, and when each of them is kept, updated or deleted.
#include <gtest/gtest.h>

#include "records/packed.h"
#include "run/aspects.h"
#include "tests/data_dir.h"
#include "tests/e2e_util.h"

namespace planets::test {
namespace {

constexpr BodyCode kMoon = 258;
constexpr BodyCode kFirstCusp = 513;
constexpr BodyCode kFourthCusp = 516;

Event eventAt(std::int32_t object, std::uint16_t number, PackedTime time = timeOfDay(12, 30)) {
  return {.object = object,
          .number = number,
          .eventId = object * 100 + number,
          .date = date(15, 6, 1985),
          .time = time,
          .latitude = 55.75,
          .longitude = 37.62};
}

class TwoEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.addObject(1);
    dir_.addEvent(eventAt(1, 1));
    dir_.addEvent(eventAt(1, 2, timeOfDay(6, 15)));
  }
  RunResult run(BodyCode first, BodyCode second) {
    return dir_.run({"/e:1", "/p:" + std::to_string(first), "/e:2", "/p:" + std::to_string(second)});
  }
  AspectRecord aspect() {
    AspectRecord a;
    EXPECT_TRUE(dir_.findAspect(1, a));
    return a;
  }
  DataDir dir_;
};

TEST_F(TwoEvents, AspectOfTwoCuspsCarriesKeysSnapshotsAndEqualAngles) {
  ASSERT_EQ(run(kFirstCusp, kFourthCusp).exitCode, 0);
  PositionRecord c1, c4;
  ASSERT_TRUE(dir_.findPosition(1, 1, kFirstCusp, c1));
  ASSERT_TRUE(dir_.findPosition(1, 2, kFourthCusp, c4));
  const AspectRecord a = aspect();
  EXPECT_EQ(a.eventId1(), 101);
  EXPECT_EQ(a.eventId2(), 102);
  EXPECT_EQ(a.eventNumber1(), 1);
  EXPECT_EQ(a.eventNumber2(), 2);
  EXPECT_EQ(a.bodyCode1(), kFirstCusp);
  EXPECT_EQ(a.bodyCode2(), kFourthCusp);
  EXPECT_EQ(a.snapshot1().bytes, c1.snapshot().bytes);
  EXPECT_EQ(a.snapshot2().bytes, c4.snapshot().bytes);
  EXPECT_EQ(a.geoAspect(), aspectAngle(c1.geoLongitude(), c4.geoLongitude()));
  // Cusps repeat their longitude in the heliocentric field.
  EXPECT_EQ(a.helioAspect(), a.geoAspect());
}

TEST_F(TwoEvents, AspectMissingIsComputedFromCurrentPositions) {
  ASSERT_EQ(run(769, 770).exitCode, 0);  // kind 3: positions without angles
  // Longitudes 10 and 350 degrees, as if stored earlier.
  for (auto [event, body, lon] : {std::tuple{1, 769, 10.0}, std::tuple{2, 770, 350.0}}) {
    PositionRecord p;
    ASSERT_TRUE(dir_.findPosition(1, static_cast<std::uint16_t>(event), static_cast<BodyCode>(body), p));
    p.setGeoLongitude(degreesToPackedAngle(lon));
    p.setHelioLongitude(degreesToPackedAngle(lon));
    dir_.writePosition(p);
  }
  dir_.removeAspect(1);
  const RunResult r = run(769, 770);
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(countLines(r.out, "Exit"), 2);
  const AspectRecord a = aspect();
  EXPECT_EQ(a.geoAspect(), degreesToPackedAngle(20.0));
  EXPECT_EQ(a.helioAspect(), degreesToPackedAngle(20.0));
}

TEST_F(TwoEvents, CurrentAspectWithCurrentPositionsEndsTheStep) {
  ASSERT_EQ(run(kMoon, kFirstCusp).exitCode, 0);
  const auto positions = dir_.positions();
  const AspectRecord before = aspect();
  const RunResult r = run(kMoon, kFirstCusp);
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(countLines(r.out, "Exit"), 0);
  const auto after = dir_.positions();
  ASSERT_EQ(after.size(), positions.size());
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].bytes, positions[i].bytes);
  EXPECT_EQ(aspect().bytes, before.bytes);
}

TEST_F(TwoEvents, CurrentAspectWithAPositionRemovedStoresThePositionAgain) {
  ASSERT_EQ(run(kMoon, kFirstCusp).exitCode, 0);
  const AspectRecord before = aspect();
  PositionRecord cusp;
  ASSERT_TRUE(dir_.findPosition(1, 2, kFirstCusp, cusp));
  dir_.removePosition(1, 2, kFirstCusp);
  const RunResult r = run(kMoon, kFirstCusp);
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(countLines(r.out, "Exit"), 1);  // the Moon's record is current
  PositionRecord again;
  ASSERT_TRUE(dir_.findPosition(1, 2, kFirstCusp, again));
  EXPECT_EQ(again.bytes, cusp.bytes);
  EXPECT_EQ(aspect().bytes, before.bytes);  // same value: left as it was
  EXPECT_EQ(dir_.positions().size(), 2u);
  EXPECT_EQ(dir_.aspects().size(), 1u);
}

// Two pairs share a position. A run of the other pair recomputes the shared
// record for an event as it stood then; once the event is back as it was,
// the first pair's aspect snapshots match again, but its position does not.
TEST(PairsSharingAPosition, AStaleSharedPositionIsComputedAgainBehindACurrentAspect) {
  constexpr BodyCode kSun = 257;
  constexpr BodyCode kMars = 262;
  struct Case {
    const char* what;
    BodyCode shared;         // event 1's body, in both pairs
    BodyCode secondA;        // event 2's body in pair A
    BodyCode secondB;        // and in pair B
    bool editFirstEvent;     // the edit: event 1's date, or event 2's time (lost)
  };
  const Case cases[] = {
      // The Sun of event 1, recomputed by pair B for a mistaken date.
      {"shared Sun, date edited and undone", kSun, kMars, kMoon, true},
      // The cusp of event 2, deleted by pair B while its event had no time.
      {"shared cusp, time lost and restored", kFirstCusp, kSun, kMoon, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataDir dir;
    dir.addObject(1);
    dir.addEvent(eventAt(1, 1));
    dir.addEvent(eventAt(1, 2, timeOfDay(6, 15)));
    // In the cusp case the shared body belongs to event 2.
    const std::uint16_t sharedEvent = c.editFirstEvent ? 1 : 2;
    auto pair = [&](BodyCode other) {
      const BodyCode first = c.editFirstEvent ? c.shared : other;
      const BodyCode second = c.editFirstEvent ? other : c.shared;
      return dir.run({"/e:1", "/p:" + std::to_string(first), "/e:2", "/p:" + std::to_string(second)});
    };
    ASSERT_EQ(pair(c.secondA).exitCode, 0);
    PositionRecord original;
    ASSERT_TRUE(dir.findPosition(1, sharedEvent, c.shared, original));
    AspectRecord aspectA;
    ASSERT_TRUE(dir.findAspect(1, aspectA));

    Event edited = c.editFirstEvent ? eventAt(1, 1) : eventAt(1, 2, timeOfDay(0, 0));
    if (c.editFirstEvent) edited.date = date(16, 7, 1985);
    dir.changeEvent(edited);
    ASSERT_EQ(pair(c.secondB).exitCode, 0);
    dir.changeEvent(c.editFirstEvent ? eventAt(1, 1) : eventAt(1, 2, timeOfDay(6, 15)));

    ASSERT_EQ(pair(c.secondA).exitCode, 0);
    PositionRecord shared;
    ASSERT_TRUE(dir.findPosition(1, sharedEvent, c.shared, shared));
    EXPECT_EQ(shared.bytes, original.bytes);
    AspectRecord aspect;
    bool found = false;
    for (const AspectRecord& a : dir.aspects()) {
      if (a.bodyCode1() == aspectA.bodyCode1() && a.bodyCode2() == aspectA.bodyCode2()) {
        aspect = a;
        found = true;
      }
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(aspect.bytes, aspectA.bytes);
  }
}

TEST_F(TwoEvents, SecondBodyUncomputableDeletesTheAspect) {
  ASSERT_EQ(run(kMoon, kFirstCusp).exitCode, 0);
  ASSERT_EQ(dir_.aspects().size(), 1u);
  dir_.changeEvent(eventAt(1, 2, timeOfDay(0, 0)));  // the cusp's event loses its time
  Event first = eventAt(1, 1);
  first.date = date(16, 6, 1985);
  dir_.changeEvent(first);
  ASSERT_EQ(run(kMoon, kFirstCusp).exitCode, 0);
  EXPECT_TRUE(dir_.aspects().empty());
  const auto stored = dir_.positions();
  ASSERT_EQ(stored.size(), 1u);  // the Moon, recomputed; the cusp deleted
  EXPECT_EQ(stored[0].bodyCode(), kMoon);
  EXPECT_EQ(stored[0].snapshot().eventDate(), date(16, 6, 1985));

  // And none is made while the cusp stays uncomputable.
  ASSERT_EQ(run(kMoon, kFirstCusp).exitCode, 0);
  EXPECT_TRUE(dir_.aspects().empty());
}

TEST_F(TwoEvents, FirstEventChangedUpdatesBothSnapshotsOfTheAspect) {
  ASSERT_EQ(run(kMoon, kFirstCusp).exitCode, 0);
  const AspectRecord before = aspect();
  Event first = eventAt(1, 1);
  first.time = timeOfDay(20, 0);
  dir_.changeEvent(first);
  const RunResult r = run(kMoon, kFirstCusp);
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(countLines(r.out, "Exit"), 1);  // the cusp's record is current
  const AspectRecord after = aspect();
  EXPECT_EQ(after.snapshot1().eventTime(), timeOfDay(20, 0));
  EXPECT_EQ(after.snapshot2().bytes, before.snapshot2().bytes);
  EXPECT_NE(after.geoAspect(), before.geoAspect());
  EXPECT_EQ(after.eventId1(), before.eventId1());
  EXPECT_EQ(dir_.aspects().size(), 1u);
}

}  // namespace
}  // namespace planets::test
