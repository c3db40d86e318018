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

TEST_F(TwoEvents, CurrentAspectEndsTheStepEvenWithAPositionRemoved) {
  ASSERT_EQ(run(kMoon, kFirstCusp).exitCode, 0);
  const AspectRecord before = aspect();
  dir_.removePosition(1, 2, kFirstCusp);
  const RunResult r = run(kMoon, kFirstCusp);
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(countLines(r.out, "Exit"), 0);
  EXPECT_EQ(aspect().bytes, before.bytes);
  PositionRecord p;
  EXPECT_FALSE(dir_.findPosition(1, 2, kFirstCusp, p));
  EXPECT_EQ(dir_.positions().size(), 1u);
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
