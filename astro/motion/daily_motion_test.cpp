#include "astro/motion/daily_motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "astro/bodies/pluto.h"
#include "astro/time/day_number.h"
#include "records/packed.h"

namespace planets {
namespace {

constexpr double kMinute = 1.0 / 1440.0;

// Far from a station the speed's sign and size are those of the sky: the
// dates are in the middle of retrograde loops (and of the Sun's fastest
// motion near perihelion) as the almanacs give them; the classical theory
// is a few arc-minutes off at most, which does not move a speed by 1%.
TEST(ClassicalLongitudeSpeed, SignAndSizeOfTheSky) {
  struct Case {
    const char* label;
    double day;
    int month;
    int year;
    BodyIndex body;
    double expected;  // degrees a day
  } const cases[] = {
      {"Sun near perihelion", 1.5, 1, 2000, BodyIndex::Sun, 1.0194},
      {"Moon", 1.5, 1, 2000, BodyIndex::Moon, 12.021},
      {"Mercury retrograde", 1.5, 9, 2023, BodyIndex::Mercury, -0.8114},
      {"Venus retrograde", 13.5, 8, 2023, BodyIndex::Venus, -0.6215},
      {"Mars retrograde", 8.5, 12, 2022, BodyIndex::Mars, -0.3834},
      {"Jupiter retrograde", 3.5, 11, 2023, BodyIndex::Jupiter, -0.1359},
      {"Saturn retrograde", 27.5, 8, 2023, BodyIndex::Saturn, -0.0757},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::optional<double> speed = classicalLongitudeSpeed(c.day, c.month, c.year, c.body);
    ASSERT_TRUE(speed.has_value());
    EXPECT_NEAR(*speed, c.expected, 0.01 * std::fabs(c.expected) + 0.002);
  }
}

// A longitude passing through 0/360 between the two instants still gives
// the motion, not a turn: the Moon crosses 0 degrees between 2000 January
// 10 and 14.
TEST(ClassicalLongitudeSpeed, AcrossZeroAries) {
  double crossing = 0.0;
  for (double hours = 0.0; hours < 96.0; hours += 0.25) {
    const double a = bodyPosition(10.0 + hours / 24.0, 1, 2000, BodyIndex::Moon).geoLongitude;
    const double b = bodyPosition(10.0 + (hours + 0.25) / 24.0, 1, 2000, BodyIndex::Moon).geoLongitude;
    if (a > 350.0 && b < 10.0) crossing = 10.0 + hours / 24.0 + kMinute;
  }
  ASSERT_GT(crossing, 0.0);
  const std::optional<double> speed = classicalLongitudeSpeed(crossing, 1, 2000, BodyIndex::Moon);
  ASSERT_TRUE(speed.has_value());
  EXPECT_GT(*speed, 11.0);
  EXPECT_LT(*speed, 16.0);
}

// The uniformly moving points have their rates exactly, and on both sides
// of the slow point's change of rate at 1984 January 1.5 the speed is the
// rate of the side the instant is on: a difference across the step of
// 0.149 degrees would give about 1.8 degrees a day.
TEST(ClassicalLongitudeSpeed, LinearPointsAndTheSlowPointsSwitch) {
  struct Case {
    const char* label;
    double day;
    int month;
    int year;
    BodyIndex body;
    double expected;
  } const cases[] = {
      {"seven-year point", 10.3, 6, 1950, BodyIndex::SevenYearPoint, 51.4309 / 365.25},
      {"slow point long before", 10.3, 6, 1950, BodyIndex::SlowPoint, 0.46 / 365.25},
      {"slow point 30 minutes before the switch", 1.5 - 30 * kMinute, 1, 1984, BodyIndex::SlowPoint, 0.46 / 365.25},
      {"slow point at the switch", 1.5, 1, 1984, BodyIndex::SlowPoint, 0.49 / 365.25},
      {"slow point 30 minutes after", 1.5 + 30 * kMinute, 1, 1984, BodyIndex::SlowPoint, 0.49 / 365.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::optional<double> speed = classicalLongitudeSpeed(c.day, c.month, c.year, c.body);
    ASSERT_TRUE(speed.has_value());
    EXPECT_NEAR(*speed, c.expected, 1e-9);
  }
}

// Pluto's series and its mean elements disagree by arc-minutes where one
// hands over to the other (1800 January 4.5 and 1995 October 9.5, both in
// the series): close to either bound the speed is that of the piece the
// stored position comes from, so it stays within 0.001 degrees a day (the
// change of Pluto's apparent speed in a day, from the Earth's motion) of the
// speed a day further inside the same piece; a difference across the
// hand-over would be off by 0.1 degrees a day or more.
TEST(ClassicalLongitudeSpeed, PlutoKeepsToItsPieceAtTheSeriesBounds) {
  struct Case {
    const char* label;
    double day;
    int month;
    int year;
    double inside;  // a day into the same piece
  } const cases[] = {
      {"mean elements just before the series", 4.5 - 20 * kMinute, 1, 1800, 3.5},
      {"first instant of the series", 4.5, 1, 1800, 5.5},
      {"series 20 minutes in", 4.5 + 20 * kMinute, 1, 1800, 5.5},
      {"last instant of the series", 9.5, 10, 1995, 8.5},
      {"mean elements just after the series", 9.5 + 20 * kMinute, 10, 1995, 10.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::optional<double> speed = classicalLongitudeSpeed(c.day, c.month, c.year, BodyIndex::Pluto);
    const std::optional<double> inside = classicalLongitudeSpeed(c.inside, c.month, c.year, BodyIndex::Pluto);
    ASSERT_TRUE(speed.has_value());
    ASSERT_TRUE(inside.has_value());
    EXPECT_NEAR(*speed, *inside, 1e-3);
  }
  // The two pieces really do disagree there: the test above would see it.
  const double jd = kPlutoSeriesLastJulianDay;
  EXPECT_TRUE(usesPlutoSeries(jd));
  EXPECT_FALSE(usesPlutoSeries(jd + kMinute));
  const double series = bodyPosition(9.5, 10, 1995, BodyIndex::Pluto).geoLongitude;
  const double elements = bodyPosition(9.5 + kMinute, 10, 1995, BodyIndex::Pluto).geoLongitude;
  EXPECT_GT(std::fabs(series - elements), 0.01);
}

// 1582 October 15.0 (Gregorian) follows October 4.0 + 1 (Julian): the
// instant an hour earlier is October 4, 23h, not October 14, 23h.
TEST(ClassicalLongitudeSpeed, AcrossTheChangeOfCalendar) {
  const std::optional<double> speed = classicalLongitudeSpeed(15.0, 10, 1582, BodyIndex::Sun);
  ASSERT_TRUE(speed.has_value());
  EXPECT_GT(*speed, 0.95);
  EXPECT_LT(*speed, 1.02);
}

PositionRecord recordFor(int kind, int number, int day, int month, int year, int hours) {
  PositionRecord r;
  r.setBodyCode(static_cast<BodyCode>(kind * 256 + number));
  PlaceTimeSnapshot s;
  s.setEventDate(PackedDate{{static_cast<std::uint8_t>(day), static_cast<std::uint8_t>(month),
                             static_cast<std::uint8_t>(year & 0xFF), static_cast<std::uint8_t>(year >> 8)}});
  s.setEventTime(PackedTime{{0, 0, 0, static_cast<std::uint8_t>(hours)}});
  r.setSnapshot(s);
  return r;
}

// The record form reads what fillPlanetRecord reads and refuses what it
// refuses.
TEST(ClassicalLongitudeSpeed, FromARecordSnapshot) {
  const PositionRecord moon = recordFor(1, 2, 1, 1, 2000, 12);
  const std::optional<double> fromRecord = classicalLongitudeSpeed(moon);
  const std::optional<double> direct = classicalLongitudeSpeed(1.5, 1, 2000, BodyIndex::Moon);
  ASSERT_TRUE(fromRecord.has_value());
  ASSERT_TRUE(direct.has_value());
  EXPECT_DOUBLE_EQ(*fromRecord, *direct);

  EXPECT_EQ(classicalLongitudeSpeed(recordFor(1, 1, 1, 1, 2000, 6)),
            classicalLongitudeSpeed(recordFor(1, 5, 1, 1, 2000, 6)));
  for (int number : {0, 16, 17, 255}) {
    SCOPED_TRACE(number);
    EXPECT_FALSE(classicalLongitudeSpeed(recordFor(1, number, 1, 1, 2000, 6)).has_value());
  }
  EXPECT_FALSE(classicalLongitudeSpeed(recordFor(2, 1, 1, 1, 2000, 6)).has_value());
  EXPECT_FALSE(classicalLongitudeSpeed(recordFor(5, 3, 1, 1, 2000, 6)).has_value());
}

}  // namespace
}  // namespace planets

namespace planets {
namespace {

// The modern method's speeds against the reference's at the same TT, from
// 1800 to 2100 (the targets: 0.5" a day for the Sun and the planets, 5" a
// day for the Moon), and the sign of every speed outside 0.001 degrees a day
// of a station. Measured: the Sun and the planets within 0.03" a day, the
// Moon 0.35", the mean points 0.004", the true node 0.3", the osculating
// apogee (whose speed swings by degrees a day) 2.1"; the points of the lunar
// orbit are held to those with a margin.
TEST(ModernLongitudeSpeed, AgreesWithTheReference) {
  std::ifstream in(SPEED_REFERENCE_TABLE);
  ASSERT_TRUE(in) << SPEED_REFERENCE_TABLE;
  std::string line;
  int rows = 0;
  std::map<int, double> worst;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    double jd = 0, longitude = 0, speed = 0;
    int body = 0;
    ASSERT_TRUE(fields >> jd >> body >> longitude >> speed) << line;
    ++rows;
    SCOPED_TRACE(line);
    const std::optional<double> ours = modernLongitudeSpeed(jd, static_cast<BodyIndex>(body));
    ASSERT_TRUE(ours.has_value());
    const double error = std::fabs(*ours - speed) * 3600.0;
    worst[body] = std::max(worst[body], error);
    double bound = 0.5;
    if (body == 1) bound = 5.0;
    if (body == 10 || body == 11) bound = 0.1;
    if (body == 14) bound = 1.0;
    if (body == 15) bound = 10.0;
    EXPECT_LT(error, bound);
    if (std::fabs(speed) > 0.001) {
      EXPECT_EQ(*ours > 0.0, speed > 0.0);
    }
  }
  EXPECT_GE(rows, 300);
  for (const auto& [body, arcseconds] : worst) {
    RecordProperty("worst_body_" + std::to_string(body), std::to_string(arcseconds));
  }
}

}  // namespace
}  // namespace planets

namespace planets {
namespace {

// No speed where the method has no position: Pluto beyond its integration
// in the modern method, the osculating points in the classical one.
TEST(LongitudeSpeed, NoneWhereThereIsNoPosition) {
  EXPECT_FALSE(modernLongitudeSpeed(2086273.0, BodyIndex::Pluto).has_value());
  EXPECT_FALSE(modernLongitudeSpeed(2900000.0, BodyIndex::Pluto).has_value());
  EXPECT_TRUE(modernLongitudeSpeed(2451545.0, BodyIndex::Pluto).has_value());
  EXPECT_FALSE(modernLongitudeSpeed(std::nan(""), BodyIndex::Sun).has_value());
  EXPECT_FALSE(classicalLongitudeSpeed(1.5, 1, 2000, BodyIndex::TrueNode).has_value());
  EXPECT_FALSE(classicalLongitudeSpeed(1.5, 1, 2000, BodyIndex::OsculatingApogee).has_value());
  EXPECT_TRUE(modernLongitudeSpeed(2451545.0, BodyIndex::TrueNode).has_value());
}

}  // namespace
}  // namespace planets
