// Day counts of the calendar this system uses for every date it stores:
// historical year numbering (no year 0; -1 is 1 BC), the Julian calendar
// before 1582 October 15 and the Gregorian calendar from then on. Counting
// days from a fixed origin lets a time-zone offset move an instant across a
// day, month, year or calendar boundary without any case of its own.
#pragma once

#include <cstdint>

namespace planets::timezone {

struct CivilDate {
  int year = 1970;  // historical numbering
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// Days from 1970-01-01 (Gregorian), negative before it.
// REQUIRES: the date exists in its calendar (1500-02-29 does, 1700-02-29 does not).
std::int64_t daysSinceEpoch(CivilDate date);
// The date of a day count; the inverse of daysSinceEpoch.
CivilDate dateOfDay(std::int64_t days);

inline constexpr std::int64_t kCentisecondsPerSecond = 100;
inline constexpr std::int64_t kCentisecondsPerDay = 86400 * kCentisecondsPerSecond;

// A date and a time of day, either on the UT scale or as a wall clock reads.
struct DateTime {
  CivilDate date;
  std::int64_t centiseconds = 0;  // of the day, 0 to kCentisecondsPerDay - 1
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// Centiseconds from 1970-01-01 00:00 of the same scale.
std::int64_t instantOf(DateTime t);
DateTime dateTimeOf(std::int64_t instant);

// Floor division: rounds towards minus infinity, for instants before 1970.
inline std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace planets::timezone
