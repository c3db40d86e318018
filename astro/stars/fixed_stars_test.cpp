#include "astro/stars/fixed_stars.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "records/packed.h"

namespace planets {
namespace {

// Source: the reference values published with the classical method, worked
// out in its six-byte reals and printed to seven significant digits
// (astro/bodies/printed_reference.h says how they are compared).
TEST(FixedStars, ReferenceLongitudes) {
  struct Case {
    const char* what;
    double day;
    int month;
    int year;
    int star;
    double expected;
  };
  // The rows cover no shift at all, a plain forward shift, and a wrap at each end of the circle.
  // In 1800 star 1 comes to 1.8798422 - 2.0957760 = -0.2159338, hence 359.7840662.
  const Case cases[] = {
      {"epoch gives the table value", 1.0, 1, 1950, 1, 1.8798422},
      {"epoch, last star", 1.0, 1, 1950, 124, 358.6766571},
      {"epoch, star out of longitude order", 1.0, 1, 1950, 84, 256.5418648},
      {"2000 January 1.5, fifty years on", 1.5, 1, 2000, 1, 2.5784533},
      {"2000 January 1.5, last star", 1.5, 1, 2000, 124, 359.3752682},
      {"2100 passes 360 and wraps", 1.0, 1, 2100, 124, 0.7724713},
      {"1800 falls below 0 and wraps", 1.0, 1, 1800, 1, 359.7840662},
      {"1800, star 84", 1.0, 1, 1800, 84, 254.4460888},
  };
  for (const Case& c : cases) {
    const std::optional<double> lambda = fixedStarLongitude(c.day, c.month, c.year, c.star);
    ASSERT_TRUE(lambda.has_value()) << c.what;
    // The expected values have seven decimals, so the tolerance is half a unit in the last one.
    EXPECT_NEAR(*lambda, c.expected, 5e-8) << c.what;
  }
  // One day of precession (0.0000383 degrees to the printed digits).
  EXPECT_NEAR(*fixedStarLongitude(2.0, 1, 1950, 1) - *fixedStarLongitude(1.0, 1, 1950, 1),
              0.0000383, 5e-8);
}

TEST(FixedStars, NumbersOutsideTheTableAreNotComputable) {
  // 0 and 125 are the nearest numbers outside the table at either end.
  for (int n : {0, -1, 125, 255, 256}) {
    EXPECT_FALSE(fixedStarLongitude(1.0, 1, 1950, n).has_value()) << n;
    EXPECT_FALSE(fixedStarEpochLongitude(n).has_value()) << n;
  }
  // Exact equality holds because the lookup returns the stored double without arithmetic.
  EXPECT_EQ(*fixedStarEpochLongitude(1), 1.8798422);
  EXPECT_EQ(*fixedStarEpochLongitude(124), 358.6766571);
}

TEST(FixedStars, ExtremeYearsStillGiveOneTurn) {
  // The year field reaches +-32767, some 470 degrees of precession away.
  for (int year : {-32767, -20000, 20000, 32767}) {
    // Low, middle and high table values, so the total shift lands at different points of the turn.
    for (int star : {1, 62, 124}) {
      const std::optional<double> lambda = fixedStarLongitude(1.0, 1, year, star);
      ASSERT_TRUE(lambda.has_value());
      EXPECT_GE(*lambda, 0.0) << year << " star " << star;
      EXPECT_LE(*lambda, 360.0) << year << " star " << star;
    }
  }
}

// Date bytes are day, month, then the year with its low byte first. In the time bytes the hour
// comes last.
PositionRecord starRecord(int star, std::array<std::uint8_t, 4> date, std::array<std::uint8_t, 4> time) {
  PositionRecord record;
  record.setObjectNumber(7);
  record.setBodyCode(makeBodyCode(5, star));
  PlaceTimeSnapshot snapshot;
  snapshot.setEventDate(PackedDate{date});
  snapshot.setEventTime(PackedTime{time});
  // A place that must play no part.
  snapshot.setLongitude(PackedAngle{{0x1E, 0x0F, 0x2D, 0x80}});
  snapshot.setLatitude(PackedAngle{{0x00, 0x00, 0x59, 0x00}});
  record.setSnapshot(snapshot);
  // Stale angles from an earlier computation.
  record.setGeoLatitude(PackedAngle{{1, 2, 3, 4}});
  record.setHelioLatitude(PackedAngle{{5, 6, 7, 8}});
  return record;
}

TEST(FixedStars, RecordGetsLongitudeInBothFieldsAndZeroLatitudes) {
  // 2000 January 1 (year 2000 = 07D0h), 12:00:00.00: star 1 at 2.5784533
  // degrees, that is 2 deg 34' 42" after truncation.
  PositionRecord record = starRecord(1, {1, 1, 0xD0, 0x07}, {0, 0, 0, 12});
  ASSERT_TRUE(fillStarRecord(record));
  const PackedAngle expected{{42, 34, 2, 0}};
  EXPECT_EQ(record.geoLongitude(), expected);
  EXPECT_EQ(record.helioLongitude(), expected);
  EXPECT_EQ(record.geoLatitude(), PackedAngle{});
  EXPECT_EQ(record.helioLatitude(), PackedAngle{});
  // The adapter must leave the fields that identify the record as they were.
  EXPECT_EQ(record.objectNumber(), 7);
  EXPECT_EQ(record.bodyCode(), makeBodyCode(5, 1));
}

TEST(FixedStars, RecordWithoutTimeIsComputedAtMidnight) {
  // 1950 January 1 at 0h: the epoch value of star 124, 358 deg 40' 35.9".
  PositionRecord record = starRecord(124, {1, 1, 0x9E, 0x07}, {0, 0, 0, 0});
  ASSERT_TRUE(fillStarRecord(record));
  // 0x0166 is 358. The seconds come to 35.97, so 35 shows that the packing truncates; rounding
  // would give 36.
  EXPECT_EQ(record.geoLongitude(), (PackedAngle{{35, 40, 0x66, 0x01}}));
}

TEST(FixedStars, RecordWithUnknownStarIsLeftUntouched) {
  for (int star : {0, 125, 255}) {
    PositionRecord record = starRecord(star, {1, 1, 0xD0, 0x07}, {0, 0, 0, 12});
    // A full copy, so the byte comparison also catches a change to a field that has no check of
    // its own.
    const PositionRecord before = record;
    EXPECT_FALSE(fillStarRecord(record)) << star;
    EXPECT_EQ(record.bytes, before.bytes) << star;
  }
}

}  // namespace
}  // namespace planets
