#include "astro/bodies/body_position.h"

#include <gtest/gtest.h>

#include <cmath>

#include "astro/angles/angles.h"
#include "astro/bodies/planets.h"
#include "astro/bodies/pluto.h"
#include "astro/time/day_number.h"

namespace planets {
namespace {

constexpr double kMinute = 1.0 / 1440.0;

TEST(BodyIndexOfNumber, MapsTheRecordNumbering) {
  // Body number 5 runs the Sun again; the numbers after it move down by one.
  const int expected[16] = {-1, 0, 1, 2, 3, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  for (int number = 0; number < 16; ++number) {
    SCOPED_TRACE(number);
    const std::optional<BodyIndex> index = bodyIndexOfNumber(number);
    if (expected[number] < 0) {
      EXPECT_FALSE(index.has_value());
    } else {
      ASSERT_TRUE(index.has_value());
      EXPECT_EQ(static_cast<int>(*index), expected[number]);
    }
  }
  for (int number : {16, 17, 100, 255, -1}) {
    SCOPED_TRACE(number);
    EXPECT_FALSE(bodyIndexOfNumber(number).has_value());
  }
}

struct LinearPointCase {
  const char* label;
  double day;
  int month;
  int year;
  BodyIndex body;
  double expected;
};

// The two uniformly moving points, at the dates where their formulas give
// round values, including the step of the slow point at 1984 January 1.5.
TEST(BodyPosition, LinearPoints) {
  const LinearPointCase cases[] = {
      {"seven-year point at D = 0", 31.5, 12, 1899, BodyIndex::SevenYearPoint, 139.1667},
      {"seven-year point a year earlier", 31.25, 12, 1898, BodyIndex::SevenYearPoint, 87.7358},
      {"seven-year point after seven years", 1.25, 1, 1907, BodyIndex::SevenYearPoint, 139.183},
      {"slow point at y = 84", 1.5, 1, 1984, BodyIndex::SlowPoint, 210.4461},
      {"slow point a minute before y = 84", 1.5 - kMinute, 1, 1984, BodyIndex::SlowPoint, 210.2967},
      {"slow point at y = -100", 30.5, 12, 1799, BodyIndex::SlowPoint, 125.6567},
  };
  for (const LinearPointCase& c : cases) {
    SCOPED_TRACE(c.label);
    const BodyPosition p = bodyPosition(c.day, c.month, c.year, c.body);
    EXPECT_NEAR(p.geoLongitude, c.expected, 5e-5);
    EXPECT_EQ(p.helioLongitude, p.geoLongitude);
    EXPECT_EQ(p.geoLatitude, 0.0);
    EXPECT_EQ(p.helioLatitude, 0.0);
    const double distance = c.body == BodyIndex::SlowPoint ? 83.6 : 0.0;
    EXPECT_EQ(p.geoDistance, distance);
    EXPECT_EQ(p.helioDistance, distance);
  }
}

// The fields each kind of body defines, and the zeros it leaves.
TEST(BodyPosition, FieldsEachBodyDefines) {
  for (int year : {1850, 1995, 2042}) {
    SCOPED_TRACE(year);
    const BodyPosition sun = bodyPosition(17.3, 5, year, BodyIndex::Sun);
    EXPECT_EQ(sun.geoLatitude, 0.0);
    EXPECT_EQ(sun.helioLatitude, 0.0);
    EXPECT_GT(sun.geoDistance, 0.98);
    EXPECT_LT(sun.geoDistance, 1.02);
    EXPECT_EQ(sun.helioDistance, sun.geoDistance);
    // The Earth seen from the Sun is opposite the Sun seen from the Earth.
    EXPECT_NEAR(std::fmod(sun.geoLongitude + 180.0, 360.0), sun.helioLongitude, 1e-9);

    const BodyPosition moon = bodyPosition(17.3, 5, year, BodyIndex::Moon);
    EXPECT_EQ(moon.helioLongitude, moon.geoLongitude);
    EXPECT_EQ(moon.helioLatitude, 0.0);
    EXPECT_EQ(moon.helioDistance, 0.0);
    EXPECT_LT(std::fabs(moon.geoLatitude), 5.35);   // degrees, not radians
    EXPECT_GT(moon.geoDistance, 55.0);              // Earth radii
    EXPECT_LT(moon.geoDistance, 64.5);

    for (BodyIndex point : {BodyIndex::MeanNode, BodyIndex::MeanApogee}) {
      const BodyPosition p = bodyPosition(17.3, 5, year, point);
      EXPECT_EQ(p.helioLongitude, p.geoLongitude);
      EXPECT_EQ(p.geoLatitude, 0.0);
      EXPECT_EQ(p.helioLatitude, 0.0);
      EXPECT_EQ(p.geoDistance, 0.0);
      EXPECT_EQ(p.helioDistance, 0.0);
    }

    const BodyPosition mars = bodyPosition(17.3, 5, year, BodyIndex::Mars);
    EXPECT_GT(mars.helioDistance, 1.38);
    EXPECT_LT(mars.helioDistance, 1.67);
    EXPECT_GT(mars.geoDistance, 0.37);
    EXPECT_LT(mars.geoDistance, 2.68);
  }
}

// For the Sun the heliocentric longitude is the geocentric one plus 180
// degrees, brought back into [0, 360): a geocentric longitude above 180 gives
// a heliocentric one below 180.
TEST(BodyPosition, SunHeliocentricIsGeocentricPlusHalfTurn) {
  const BodyPosition autumn = bodyPosition(13.0, 10, 2001, BodyIndex::Sun);  // about 200 degrees
  ASSERT_GT(autumn.geoLongitude, 180.0);
  EXPECT_NEAR(autumn.helioLongitude, autumn.geoLongitude - 180.0, 1e-9);
  const BodyPosition spring = bodyPosition(13.0, 4, 2001, BodyIndex::Sun);  // about 23 degrees
  ASSERT_LT(spring.geoLongitude, 180.0);
  EXPECT_NEAR(spring.helioLongitude, spring.geoLongitude + 180.0, 1e-9);
}

// Pluto comes from its series from Julian Date 2378500.0 to 2450000.0, both
// ends included, and from the mean elements outside. The radius vector shows
// which: the dispatcher passes it through unchanged.
TEST(BodyPosition, PlutoSwitchesBetweenSeriesAndElementsAtTheRangeEnds) {
  struct Case {
    const char* label;
    double day;
    int month;
    int year;
    bool series;
  };
  const Case cases[] = {
      {"first day of the range", 4.5, 1, 1800, true},
      {"a minute inside the first day", 4.5 + kMinute, 1, 1800, true},
      {"a minute before the range", 4.5 - kMinute, 1, 1800, false},
      {"last day of the range", 9.5, 10, 1995, true},
      {"a minute inside the last day", 9.5 - kMinute, 10, 1995, true},
      {"a minute after the range", 9.5 + kMinute, 10, 1995, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const double d = dayNumber(c.month, c.day, c.year);
    EXPECT_EQ(usesPlutoSeries(d + kJulianDayOfEpoch), c.series);
    const BodyPosition p = bodyPosition(c.day, c.month, c.year, BodyIndex::Pluto);
    const PlanetPosition series = plutoPosition(d);
    const PlanetPosition elements = planetPosition(d, kPlutoByElements);
    ASSERT_GT(std::fabs(series.radius - elements.radius), 1e-3);
    EXPECT_EQ(p.helioDistance, c.series ? series.radius : elements.radius);
    EXPECT_EQ(p.geoDistance, c.series ? series.geoDistance : elements.geoDistance);
  }
  EXPECT_EQ(dayNumber(10, 9.5, 1995), 34980.0);
  EXPECT_EQ(dayNumber(1, 4.5, 1800), -36520.0);
}

// Source: the reference values published with the classical method, worked
// out in its six-byte reals and printed to seven significant digits
// (astro/bodies/printed_reference.h says how they are compared).
// The series' reference values at the ends of the range, through the
// dispatcher: nutation and aberration shift the geocentric longitude by
// arcseconds; the heliocentric longitude is carried from the series' equinox
// of 2000 to the equinox of date (about 5029" per century, so -0.06 deg in
// 1995 and -2.8 deg in 1800) and reduced to [0, 360).
TEST(BodyPosition, PlutoAtTheRangeEndsInDegrees) {
  const auto precession = [](double d) { return 5029.0966 / 3600.0 * (d - 36525.0) / 36525.0; };
  const BodyPosition late = bodyPosition(9.5, 10, 1995, BodyIndex::Pluto);
  EXPECT_NEAR(late.geoLongitude, 238.83212, 0.01);
  EXPECT_NEAR(late.geoLatitude, 12.99359, 0.01);
  EXPECT_NEAR(late.helioLongitude, 4.1929607 / kRadiansPerDegree + precession(34980.0), 0.005);
  EXPECT_NEAR(late.helioDistance, 29.8562, 1e-5);
  const BodyPosition early = bodyPosition(4.5, 1, 1800, BodyIndex::Pluto);
  EXPECT_NEAR(early.geoLongitude, 331.44444, 0.01);
  EXPECT_NEAR(early.helioLongitude, 360.0 - 0.4306700 / kRadiansPerDegree + precession(-36520.0), 0.005);
  EXPECT_NEAR(early.helioLatitude, -0.2147117 / kRadiansPerDegree, 2e-5);
}

// Dates far before 1900 give negative mean elements and negative sums; every
// longitude still ends in [0, 360) and every value is finite, for every body.
TEST(BodyPosition, LongitudesEndInOneTurnForEveryBodyAndEra) {
  struct Date {
    double day;
    int month;
    int year;
  };
  const Date dates[] = {{1.0, 1, -3000}, {15.5, 3, -500}, {4.0, 10, 1582}, {1.0, 1, 1700},
                        {30.5, 12, 1799}, {31.5, 12, 1899}, {1.5, 1, 2000}, {31.9, 12, 2999}};
  for (const Date& date : dates) {
    for (int i = 0; i < kBodyIndexCount; ++i) {
      SCOPED_TRACE(::testing::Message() << date.year << "-" << date.month << "-" << date.day << " body " << i);
      const BodyPosition p = bodyPosition(date.day, date.month, date.year, static_cast<BodyIndex>(i));
      EXPECT_GE(p.geoLongitude, 0.0);
      EXPECT_LT(p.geoLongitude, 360.0);
      EXPECT_GE(p.helioLongitude, 0.0);
      EXPECT_LT(p.helioLongitude, 360.0);
      EXPECT_LE(std::fabs(p.geoLatitude), 90.0);
      EXPECT_LE(std::fabs(p.helioLatitude), 90.0);
      EXPECT_TRUE(std::isfinite(p.geoDistance));
      EXPECT_TRUE(std::isfinite(p.helioDistance));
    }
  }
}

TEST(BodyPosition, IndexOutsideTheBodiesGivesZeros) {
  for (int i : {-1, 14, 200}) {
    SCOPED_TRACE(i);
    const BodyPosition p = bodyPosition(1.5, 1, 2000, static_cast<BodyIndex>(i));
    EXPECT_EQ(p.geoLongitude, 0.0);
    EXPECT_EQ(p.geoLatitude, 0.0);
    EXPECT_EQ(p.geoDistance, 0.0);
    EXPECT_EQ(p.helioLongitude, 0.0);
    EXPECT_EQ(p.helioLatitude, 0.0);
    EXPECT_EQ(p.helioDistance, 0.0);
  }
}

}  // namespace
}  // namespace planets
