/*
 * Turns civil dates into day counts and back, and date-times into centisecond instants and back.
 * Both directions work in years that begin on 1 March and have a year 0, and change to historical
 * numbering only at the edges. The reform decides the branch: dates are tested by their fields,
 * day counts against the first Gregorian day. One shift per calendar puts both on the same day
 * scale.
 */
#include "timezone/calendar.h"

namespace planets::timezone {

namespace {

// Years are counted from March, so that a leap day is the last day of its
// year and the day of the year follows from the month by one formula.
constexpr std::int64_t dayOfMarchYear(int month, int day) {
  // March is 0 and February 11. Five months from March hold 153 days, so 15 October gives (153 * 7
  // + 2) / 5 + 14 = 228.
  const int fromMarch = month > 2 ? month - 3 : month + 9;
  return (153 * fromMarch + 2) / 5 + day - 1;
}

constexpr int monthOfMarchDay(std::int64_t dayOfYear) {
  const auto fromMarch = static_cast<int>((5 * dayOfYear + 2) / 153);
  return fromMarch < 10 ? fromMarch + 3 : fromMarch - 9;
}

constexpr int dayOfMonthOfMarchDay(std::int64_t dayOfYear) {
  const auto fromMarch = (5 * dayOfYear + 2) / 153;
  return static_cast<int>(dayOfYear - (153 * fromMarch + 2) / 5 + 1);
}

// 1 BC becomes 0, so years divisible by 4 are leap years on both sides of the era.
constexpr std::int64_t astronomicalYear(int historical) { return historical < 0 ? historical + 1 : historical; }
constexpr int historicalYear(std::int64_t astronomical) {
  return static_cast<int>(astronomical <= 0 ? astronomical - 1 : astronomical);
}

// Proleptic Gregorian: 400-year eras of 146097 days. The shift of 719468 days
// puts day 0 on 1970-01-01 (the era count starts at 0000-03-01).
constexpr std::int64_t kGregorianShift = 719468;

std::int64_t gregorianDays(std::int64_t year, int month, int day) {
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  // Floor division keeps yearOfEra in 0..399 for negative years too: -1 is year 399 of era -1.
  const std::int64_t era = floorDiv(y, 400);
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfMarchYear(month, day);
  return era * 146097 + dayOfEra - kGregorianShift;
}

// Julian: 4-year cycles of 1461 days, counted from 0000-03-01 Julian.
std::int64_t julianCycleDays(std::int64_t year, int month, int day) {
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t cycle = floorDiv(y, 4);
  return cycle * 1461 + (y - cycle * 4) * 365 + dayOfMarchYear(month, day);
}

// 1582-10-04 (Julian) is followed by 1582-10-15 (Gregorian).
const std::int64_t kFirstGregorianDay = gregorianDays(1582, 10, 15);
// Julian 5 October would be the day after the 4th, so it is matched to 15 October Gregorian. Needs
// kFirstGregorianDay initialized first.
const std::int64_t kJulianShift = julianCycleDays(1582, 10, 5) - kFirstGregorianDay;

bool beforeReform(const CivilDate& d) {
  if (d.year != 1582) return d.year < 1582;
  if (d.month != 10) return d.month < 10;
  return d.day < 15;
}

}  // namespace

std::int64_t daysSinceEpoch(CivilDate date) {
  const std::int64_t year = astronomicalYear(date.year);
  if (beforeReform(date)) return julianCycleDays(year, date.month, date.day) - kJulianShift;
  return gregorianDays(year, date.month, date.day);
}

CivilDate dateOfDay(std::int64_t days) {
  std::int64_t year = 0;
  std::int64_t dayOfYear = 0;
  if (days < kFirstGregorianDay) {
    const std::int64_t z = days + kJulianShift;
    const std::int64_t cycle = floorDiv(z, 1461);
    const std::int64_t dayOfCycle = z - cycle * 1461;
    // Day 1460, the leap day, would divide to 4; the cap keeps it as day 365 of year 3.
    const std::int64_t yearOfCycle = dayOfCycle / 365 < 3 ? dayOfCycle / 365 : 3;
    year = cycle * 4 + yearOfCycle;
    dayOfYear = dayOfCycle - yearOfCycle * 365;
  } else {
    const std::int64_t z = days + kGregorianShift;
    const std::int64_t era = floorDiv(z, 146097);
    const std::int64_t dayOfEra = z - era * 146097;
    // Leap days are taken out before dividing: day 1460 gives 1459 / 365 = 3, and the era's last
    // day, 146096, gives 399.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    year = era * 400 + yearOfEra;
    dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  }
  CivilDate d;
  d.month = monthOfMarchDay(dayOfYear);
  d.day = dayOfMonthOfMarchDay(dayOfYear);
  // January and February close a March year, so they belong to the next calendar year.
  d.year = historicalYear(year + (d.month <= 2 ? 1 : 0));
  return d;
}

std::int64_t instantOf(DateTime t) { return daysSinceEpoch(t.date) * kCentisecondsPerDay + t.centiseconds; }

DateTime dateTimeOf(std::int64_t instant) {
  // Instant -1 falls in day -1, at its last centisecond.
  const std::int64_t days = floorDiv(instant, kCentisecondsPerDay);
  return {dateOfDay(days), instant - days * kCentisecondsPerDay};
}

}  // namespace planets::timezone
