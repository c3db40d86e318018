#include "astro/time/day_number.h"

#include <gtest/gtest.h>

#include <chrono>

namespace planets {
namespace {

struct DayCase {
  const char* what;
  int month;
  double day;
  int year;
  double expected;
};

// Days from 1900 January 0.5 (Julian Date 2415020.0): each is the Julian Date
// of the almanacs less 2415020, Julian calendar to 1582 October 4, Gregorian
// from October 15.
TEST(DayNumber, ReferenceDates) {
  const DayCase cases[] = {
      {"epoch 1900 January 0.5", 1, 0.5, 1900, 0.0},
      {"1950 January 1.0", 1, 1.0, 1950, 18262.5},
      {"2000 January 1.5, one Julian century", 1, 1.5, 2000, 36525.0},
      {"1582 October 4.0, last Julian day", 10, 4.0, 1582, -115860.5},
      {"1582 October 15.0, first Gregorian day", 10, 15.0, 1582, -115859.5},
      {"1582 October 14.99, gap still Julian", 10, 14.99, 1582, -115849.51},
      {"1583 January 1.0, Gregorian with working year 1582", 1, 1.0, 1583, -115781.5},
      {"-4713 January 1.5, Julian Day 0", 1, 1.5, -4713, -2415020.0},
      {"1900 February 29 runs on into March", 2, 29.0, 1900, 59.5},
      {"1900 March 1", 3, 1.0, 1900, 59.5},
  };
  for (const DayCase& c : cases) {
    EXPECT_NEAR(dayNumber(c.month, c.day, c.year), c.expected, 1e-9) << c.what;
  }
}

TEST(DayNumber, YearZeroIsTakenAsOneBeforeChrist) {
  for (int month = 1; month <= 12; ++month) {
    EXPECT_EQ(dayNumber(month, 10.25, 0), dayNumber(month, 10.25, -1)) << month;
  }
  // 1 BC (working year 0) is a Julian leap year: its February has 29 days.
  EXPECT_EQ(dayNumber(3, 1.0, -1) - dayNumber(2, 1.0, -1), 29.0);
}

// Julian-calendar Julian Day Number at noon, by the integer day count
// (astronomical year numbering), independent of the real-valued terms used
// by dayNumber.
long julianCalendarDayNumber(long y, long m, long d) {
  const long a = (14 - m) / 12;
  const long yy = y + 4800 - a;
  const long mm = m + 12 * a - 3;
  // yy is positive for every year tested, so integer division is floor.
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - 32083;
}

TEST(DayNumber, AgreesWithGregorianDayCountFrom1583) {
  using namespace std::chrono;
  // 1970 January 1, 0h UT is Julian Day 2440587.5.
  const sys_days unixEpoch = sys_days{year{1970} / January / 1};
  for (int y = 1583; y <= 2400; y += 7) {
    for (unsigned m = 1; m <= 12; ++m) {
      for (unsigned d : {1u, 15u, 28u}) {
        const sys_days date = sys_days{year{y} / month{m} / day{d}};
        const double expected = 2440587.5 - kJulianDayOfEpoch +
                                static_cast<double>((date - unixEpoch).count());
        ASSERT_EQ(dayNumber(static_cast<int>(m), d, y), expected) << y << "-" << m << "-" << d;
      }
    }
  }
}

TEST(DayNumber, AgreesWithJulianDayCountBefore1582Reform) {
  // Historical years from 4713 BC to AD 1581, the negative ones through the
  // -0.75 form of the year term.
  for (int historical = -4713; historical <= 1581; historical += 3) {
    if (historical == 0) continue;
    const long astronomical = historical < 0 ? historical + 1 : historical;
    for (int m = 1; m <= 12; ++m) {
      for (int d : {1, 28}) {
        // Day number at 0h is the Julian Day Number at noon less 0.5.
        const double expected = static_cast<double>(julianCalendarDayNumber(astronomical, m, d)) -
                                0.5 - kJulianDayOfEpoch;
        ASSERT_EQ(dayNumber(m, d, historical), expected) << historical << "-" << m << "-" << d;
      }
    }
  }
}

TEST(DayNumber, TimeOfDayIsTheFraction) {
  EXPECT_NEAR(dayNumber(1, 15.75, 2000) - dayNumber(1, 15.0, 2000), 0.75, 1e-9);
  // A date at 0h has fraction .5.
  const double d = dayNumber(7, 4.0, 1976);
  EXPECT_EQ(d - static_cast<double>(static_cast<long>(d)), 0.5);
}

}  // namespace
}  // namespace planets
