// Day counts across the calendar reform, in antiquity and far ahead.
#include "timezone/calendar.h"

#include <gtest/gtest.h>

namespace planets::timezone {
namespace {

TEST(Calendar, KnownDayCounts) {
  struct Case {
    CivilDate date;
    std::int64_t days;
  };
  const Case cases[] = {
      {{1970, 1, 1}, 0},
      {{1969, 12, 31}, -1},
      {{2000, 3, 1}, 11017},
      {{1582, 10, 15}, -141427},  // first Gregorian day
      {{1582, 10, 4}, -141428},   // last Julian day, the day before
      {{1, 1, 1}, -719164},       // Julian 1 January AD 1 = Gregorian 0000-12-30
      {{-1, 12, 31}, -719165},    // 1 BC, the day before
      {{-1, 2, 29}, -719471},     // 1 BC is a Julian leap year
      {{-4713, 1, 1}, -2440588},  // Julian Day 0
  };
  for (const Case& c : cases) {
    EXPECT_EQ(daysSinceEpoch(c.date), c.days) << c.date.year << "-" << c.date.month << "-" << c.date.day;
    EXPECT_EQ(dateOfDay(c.days), c.date) << c.days;
  }
}

TEST(Calendar, EveryDayReadsBackAndFollowsTheDayBefore) {
  // From 32768 BC to AD 32767 in steps that visit every day of the
  // month and every position in the leap cycles.
  for (std::int64_t d = daysSinceEpoch({-32768, 1, 1}); d <= daysSinceEpoch({32767, 12, 31}); d += 997) {
    const CivilDate date = dateOfDay(d);
    ASSERT_EQ(daysSinceEpoch(date), d);
    ASSERT_NE(date.year, 0);
  }
  // Day by day over the reform and over 1 BC / AD 1.
  for (std::int64_t start : {daysSinceEpoch({1582, 9, 1}), daysSinceEpoch({-2, 12, 1})}) {
    CivilDate before = dateOfDay(start);
    for (std::int64_t d = start + 1; d < start + 500; ++d) {
      const CivilDate date = dateOfDay(d);
      ASSERT_EQ(daysSinceEpoch(date), d);
      const bool nextDay = date.day == before.day + 1 && date.month == before.month;
      const bool nextMonth = date.day == 1 && (date.month == before.month + 1 || (date.month == 1 && before.month == 12));
      const bool reform = before == CivilDate{1582, 10, 4} && date == CivilDate{1582, 10, 15};
      ASSERT_TRUE(nextDay || nextMonth || reform) << d;
      before = date;
    }
  }
}

TEST(Calendar, InstantsCrossMidnightBackwards) {
  const std::int64_t t = instantOf({{1900, 1, 1}, 0}) - 1;
  EXPECT_EQ(dateTimeOf(t), (DateTime{{1899, 12, 31}, kCentisecondsPerDay - 1}));
}

}  // namespace
}  // namespace planets::timezone
