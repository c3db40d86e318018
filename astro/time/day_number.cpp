#include "astro/time/day_number.h"

#include <cmath>
#include <cstdint>

namespace planets {

double dayNumber(int month, double day, int year) {
  // Historical to astronomical numbering: 1 BC is year 0.
  auto y = static_cast<std::int16_t>(year < 0 ? year + 1 : year);
  auto m = static_cast<std::int16_t>(month);
  // January and February count as months 13 and 14 of the preceding year.
  if (month < 3) {
    m = static_cast<std::int16_t>(month + 12);
    y = static_cast<std::int16_t>(y - 1);
  }

  // The calendar test looks at the date as passed, not at the working year.
  const bool julian = year < 1582 || (year == 1582 && month < 10) ||
                      (year == 1582 && month == 10 && day < 15.0);
  std::int16_t g = 0;
  if (!julian) {
    const auto a = static_cast<std::int16_t>(std::trunc(static_cast<double>(y) / 100.0));
    g = static_cast<std::int16_t>(2 - a + static_cast<std::int16_t>(std::trunc(static_cast<double>(a) / 4.0)));
  }

  const double dy = y < 0 ? std::trunc(365.25 * y - 0.75) - 694025.0
                          : std::trunc(365.25 * y) - 694025.0;
  const auto dm = static_cast<std::int16_t>(std::trunc(30.6001 * (m + 1)));
  return ((g + dy) + dm) + day - 0.5;
}

}  // namespace planets
