// Day number: days and fraction since 1900 January 0.5 (1899 December 31,
// 12h UT), that is Julian Day - 2415020. Dates before 1582 October 15 are
// Julian-calendar dates, later ones Gregorian.
#pragma once

namespace planets {

// Julian Day of day number 0.
inline constexpr double kJulianDayOfEpoch = 2415020.0;

// month 1..12; day = day of month + hours / 24; year in historical numbering
// (negative = BC, no year zero; year 0 is taken like -1). Dates are not
// validated: a day past the month's end runs on into the next month.
double dayNumber(int month, double day, int year);

}  // namespace planets
