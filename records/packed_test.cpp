#include "records/packed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace planets {
namespace {

PackedAngle angleBytes(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
  return PackedAngle{{b0, b1, b2, b3}};
}

// Builds the packed form of a whole-second angle directly from its parts.
PackedAngle wholeSecondAngle(bool negative, int degrees, int minutes, int seconds) {
  const auto word = static_cast<std::uint16_t>(degrees | (negative ? 0x8000 : 0));
  return angleBytes(static_cast<std::uint8_t>(seconds), static_cast<std::uint8_t>(minutes),
                    static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8));
}

PackedAngle fromTotalSeconds(long total) {
  const bool negative = total < 0;
  const long a = std::labs(total);
  return wholeSecondAngle(negative, static_cast<int>(a / 3600), static_cast<int>(a / 60 % 60),
                          static_cast<int>(a % 60));
}

TEST(PackedAngleTest, EncodesReferenceValues) {
  struct Case {
    double degrees;
    PackedAngle bytes;
  };
  const Case cases[] = {
      {0.5, angleBytes(0x00, 0x1E, 0x00, 0x00)},
      {-0.5, angleBytes(0x00, 0x1E, 0x00, 0x80)},
      {23.5, angleBytes(0x00, 0x1E, 0x17, 0x00)},
      {100.0 + (7.0 + 30.0 / 60.0) / 60.0, angleBytes(0x1E, 0x07, 0x64, 0x00)},
      // Truncated at every step: 10 deg 59' 59.9964" keeps 59", never 11 deg.
      {10.999999, angleBytes(0x3B, 0x3B, 0x0A, 0x00)},
      {-(45.0 + (15.0 + 30.0 / 60.0) / 60.0), angleBytes(0x1E, 0x0F, 0x2D, 0x80)},
      {0.0, angleBytes(0, 0, 0, 0)},
      {-0.0, angleBytes(0, 0, 0, 0)},
      {359.0 + 59.0 / 60.0 + 59.0 / 3600.0, angleBytes(0x3B, 0x3B, 0x67, 0x01)},
      // Sub-second part is dropped, and the sign flag survives 0 whole units.
      {-0.9 / 3600.0, angleBytes(0, 0, 0, 0x80)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(degreesToPackedAngle(c.degrees), c.bytes) << c.degrees;
  }
}

TEST(PackedAngleTest, DecodesReferenceValues) {
  EXPECT_EQ(packedAngleToDegrees(angleBytes(0x1E, 0x0F, 0x2D, 0x80)),
            -(45.0 + (15.0 + 30.0 / 60.0) / 60.0));
  EXPECT_EQ(packedAngleToDegrees(angleBytes(0x00, 0x1E, 0x00, 0x80)), -0.5);
  EXPECT_EQ(packedAngleToDegrees(angleBytes(0x00, 0x1E, 0x17, 0x00)), 23.5);

  // Zero with the sign bit decodes to +0, not to a negative zero.
  const double zero = packedAngleToDegrees(angleBytes(0, 0, 0, 0x80));
  EXPECT_EQ(zero, 0.0);
  EXPECT_FALSE(std::signbit(zero));

  // Minutes and seconds are signed bytes: FFh is -1, not 255.
  EXPECT_EQ(packedAngleToDegrees(angleBytes(0x00, 0xFF, 0x01, 0x00)), 1.0 - 1.0 / 60.0);
}

TEST(PackedAngleTest, DecodeThenEncodeKeepsEveryWholeSecondAngle) {
  // Three full circles of positive angles and one of negative ones, every
  // whole second, plus the top of the degree field.
  auto roundTrip = [](bool negative, int d, int m, int s) {
    const PackedAngle p = wholeSecondAngle(negative, d, m, s);
    const PackedAngle back = degreesToPackedAngle(packedAngleToDegrees(p));
    if (!(back == p)) {
      ADD_FAILURE() << (negative ? "-" : "") << d << " " << m << "' " << s << "\"";
      return false;
    }
    return true;
  };
  for (int d = 0; d < 3 * 360; ++d)
    for (int m = 0; m < 60; ++m)
      for (int s = 0; s < 60; ++s)
        if (!roundTrip(false, d, m, s)) return;
  for (int d = 0; d < 360; ++d)
    for (int m = 0; m < 60; ++m)
      for (int s = 0; s < 60; ++s)
        if ((d | m | s) != 0 && !roundTrip(true, d, m, s)) return;
  for (int d = 32700; d <= 32767; ++d)
    for (int m = 0; m < 60; ++m)
      for (int s = 0; s < 60; ++s)
        if (!roundTrip(false, d, m, s)) return;
}

TEST(PackedAngleTest, DistanceOfWholeSecondLongitudesKeepsItsSeconds) {
  // The aspect angle of two whole-second longitudes is itself a whole number
  // of seconds; float arithmetic must not make it one second short.
  const long circle = 360L * 3600;
  long checked = 0;
  for (long a = 0; a < circle; a += 7919) {
    for (long b = 0; b < circle; b += 6173) {
      double d = std::fabs(packedAngleToDegrees(fromTotalSeconds(a)) -
                           packedAngleToDegrees(fromTotalSeconds(b)));
      if (d > 180.0) d = 360.0 - d;
      long expected = std::labs(a - b);
      if (expected > circle / 2) expected = circle - expected;
      ASSERT_EQ(degreesToPackedAngle(d), fromTotalSeconds(expected)) << a << " " << b;
      ++checked;
    }
  }
  EXPECT_GT(checked, 10000);
}

TEST(PackedAngleTest, OutOfRangeInputsGiveDefinedValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const PackedAngle largest = wholeSecondAngle(false, 32767, 59, 59);
  const PackedAngle largestNegative = wholeSecondAngle(true, 32767, 59, 59);
  EXPECT_EQ(degreesToPackedAngle(std::numeric_limits<double>::quiet_NaN()), PackedAngle{});
  EXPECT_EQ(degreesToPackedAngle(-std::numeric_limits<double>::quiet_NaN()), PackedAngle{});
  EXPECT_EQ(degreesToPackedAngle(inf), largest);
  EXPECT_EQ(degreesToPackedAngle(-inf), largestNegative);
  // 32768 degrees would otherwise wrap into the sign bit.
  EXPECT_EQ(degreesToPackedAngle(32768.0), largest);
  EXPECT_EQ(degreesToPackedAngle(-1e300), largestNegative);
  EXPECT_EQ(degreesToPackedAngle(32767.5), wholeSecondAngle(false, 32767, 30, 0));
}

// A longitude within the guard below a full circle would encode as 360 deg;
// it is stored as 0 instead, while everything else encodes as usual.
TEST(PackedAngleTest, LongitudesStayBelowAFullCircle) {
  const PackedAngle zero{};
  EXPECT_EQ(longitudeToPackedAngle(360.0 - 1e-10), zero);
  EXPECT_EQ(longitudeToPackedAngle(0.0), zero);
  EXPECT_EQ(longitudeToPackedAngle(359.9999), degreesToPackedAngle(359.9999));
  EXPECT_EQ(packedAngleToDegrees(longitudeToPackedAngle(359.9999)), 359.0 + (59.0 + 59.0 / 60.0) / 60.0);
  EXPECT_EQ(longitudeToPackedAngle(123.5), degreesToPackedAngle(123.5));
}

TEST(PackedTimeTest, DecodesHours) {
  EXPECT_EQ(packedTimeToHours(PackedTime{{0x32, 0x0F, 0x1E, 0x0C}}),
            12.0 + (30.0 + 15.5 / 60.0) / 60.0);
  EXPECT_EQ(packedTimeToHours(PackedTime{}), 0.0);
  EXPECT_EQ(packedTimeToHours(PackedTime{{0, 0, 0, 0xFF}}), -1.0);  // signed bytes
}

TEST(PackedDateTest, ReadsSignedFields) {
  const PackedDate d{{0x1F, 0x0C, 0xD0, 0x07}};
  EXPECT_EQ(d.day(), 31);
  EXPECT_EQ(d.month(), 12);
  EXPECT_EQ(d.year(), 2000);
  EXPECT_EQ((PackedDate{{1, 1, 0xFF, 0xFF}}).year(), -1);
}

}  // namespace
}  // namespace planets
