#include "astro/bodies/planet_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "astro/bodies/body_position.h"
#include "records/packed.h"

namespace planets {
namespace {

PackedDate date(int day, int month, int year) {
  PackedDate d;
  d.bytes = {static_cast<std::uint8_t>(day), static_cast<std::uint8_t>(month),
             static_cast<std::uint8_t>(year & 0xFF), static_cast<std::uint8_t>((year >> 8) & 0xFF)};
  return d;
}

PackedTime time(int hours, int minutes, int seconds, int hundredths) {
  PackedTime t;
  t.bytes = {static_cast<std::uint8_t>(hundredths), static_cast<std::uint8_t>(seconds),
             static_cast<std::uint8_t>(minutes), static_cast<std::uint8_t>(hours)};
  return t;
}

PositionRecord recordFor(int bodyNumber, PackedDate d, PackedTime t) {
  PositionRecord r;
  r.setObjectNumber(4711);
  r.setEventId(99);
  r.setEventNumber(1);
  r.setBodyCode(makeBodyCode(1, bodyNumber));
  PlaceTimeSnapshot s;
  s.setEventDate(d);
  s.setEventTime(t);
  s.setLongitude(degreesToPackedAngle(37.6));
  s.setLatitude(degreesToPackedAngle(55.75));
  r.setSnapshot(s);
  return r;
}

// The four angles come from the event's date with the time of day folded in
// as hours / 24, each into the field of its own name; the rest of the record
// is left as it was.
TEST(FillPlanetRecord, StoresTheFourAnglesOfTheEventMoment) {
  const PositionRecord before = recordFor(6, date(9, 10, 1995), time(18, 30, 15, 50));  // Mars
  PositionRecord r = before;
  ASSERT_TRUE(fillPlanetRecord(r));
  const double day = 9.0 + (18.0 + (30.0 + 15.5 / 60.0) / 60.0) / 24.0;
  const BodyPosition p = bodyPosition(day, 10, 1995, BodyIndex::Mars);
  EXPECT_EQ(r.geoLongitude(), degreesToPackedAngle(p.geoLongitude));
  EXPECT_EQ(r.geoLatitude(), degreesToPackedAngle(p.geoLatitude));
  EXPECT_EQ(r.helioLongitude(), degreesToPackedAngle(p.helioLongitude));
  EXPECT_EQ(r.helioLatitude(), degreesToPackedAngle(p.helioLatitude));
  // Mars' heliocentric and geocentric positions differ: no field was swapped.
  EXPECT_NE(r.geoLongitude(), r.helioLongitude());
  EXPECT_NE(r.geoLatitude(), r.helioLatitude());
  for (std::size_t i = 0; i < 28; ++i) {
    EXPECT_EQ(r.bytes[i], before.bytes[i]) << "byte " << i;
  }
}

TEST(FillPlanetRecord, BodyNumbersOneAndFiveGiveTheSameRecord) {
  PositionRecord one = recordFor(1, date(21, 6, 1961), time(3, 15, 0, 0));
  PositionRecord five = recordFor(5, date(21, 6, 1961), time(3, 15, 0, 0));
  ASSERT_TRUE(fillPlanetRecord(one));
  ASSERT_TRUE(fillPlanetRecord(five));
  EXPECT_EQ(one.geoLongitude(), five.geoLongitude());
  EXPECT_EQ(one.geoLatitude(), five.geoLatitude());
  EXPECT_EQ(one.helioLongitude(), five.helioLongitude());
  EXPECT_EQ(one.helioLatitude(), five.helioLatitude());
}

TEST(FillPlanetRecord, NumberWithoutBodyIsNotComputableAndLeavesTheRecord) {
  for (int number : {0, 16, 17, 255}) {
    SCOPED_TRACE(number);
    PositionRecord r = recordFor(number, date(1, 1, 2000), time(12, 0, 0, 0));
    r.setGeoLongitude(degreesToPackedAngle(123.5));  // a stale value stays as it was
    const PositionRecord before = r;
    EXPECT_FALSE(fillPlanetRecord(r));
    EXPECT_EQ(r.bytes, before.bytes);
  }
}

// Dates the host never writes (a day, month, hour or year at the ends of
// their byte ranges) still give a record whose longitudes lie in [0, 360) and
// whose latitudes are real angles, for every body, and never hang.
TEST(FillPlanetRecord, ExtremeDatesStillGiveAnglesInRange) {
  const PackedDate dates[] = {date(127, 127, 32767), date(-128, -128, -32768), date(0, 0, 0),
                              date(31, 12, 9999), date(1, 1, -4712)};
  const PackedTime times[] = {time(127, 127, 127, 127), time(-128, -128, -128, -128)};
  for (const PackedDate& d : dates) {
    for (const PackedTime& t : times) {
      for (int number = 1; number <= 15; ++number) {
        SCOPED_TRACE(::testing::Message() << d.day() << "." << d.month() << "." << d.year() << " body "
                                          << number);
        PositionRecord r = recordFor(number, d, t);
        if (!fillPlanetRecord(r)) continue;  // "not computable" is an acceptable answer
        const double geoLongitude = packedAngleToDegrees(r.geoLongitude());
        const double helioLongitude = packedAngleToDegrees(r.helioLongitude());
        EXPECT_GE(geoLongitude, 0.0);
        EXPECT_LT(geoLongitude, 360.0);
        EXPECT_GE(helioLongitude, 0.0);
        EXPECT_LT(helioLongitude, 360.0);
        EXPECT_LE(std::fabs(packedAngleToDegrees(r.geoLatitude())), 90.0);
        EXPECT_LE(std::fabs(packedAngleToDegrees(r.helioLatitude())), 90.0);
      }
    }
  }
}

}  // namespace
}  // namespace planets
