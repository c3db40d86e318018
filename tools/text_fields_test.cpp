#include "tools/text_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace planets::tools {
namespace {

PackedAngle angleBytes(std::uint8_t s, std::uint8_t m, std::uint8_t dLow, std::uint8_t dHigh) {
  PackedAngle a;
  a.bytes = {s, m, dLow, dHigh};
  return a;
}

TEST(HistoricalDate, ParsesBothCalendarsAndYearsBeforeChrist) {
  struct Case {
    const char* text;
    int year, month, day;
  };
  const std::vector<Case> cases = {
      {"-0044-03-15", -44, 3, 15},  // the Ides of March, 44 BC
      {"-0001-02-29", -1, 2, 29},   // 1 BC is a Julian leap year (astronomical year 0)
      {"1500-02-29", 1500, 2, 29},  // Julian: every fourth year
      {"1582-10-04", 1582, 10, 4},  // last Julian day before the reform
      {"1582-10-15", 1582, 10, 15}, // first Gregorian day
      {"2000-02-29", 2000, 2, 29},
      {"+1969-07-20", 1969, 7, 20},
      {"12000-01-01", 12000, 1, 1},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto d = parseHistoricalDate(c.text, error);
    ASSERT_TRUE(d) << c.text << ": " << error;
    EXPECT_EQ(d->year(), c.year) << c.text;
    EXPECT_EQ(d->month(), c.month) << c.text;
    EXPECT_EQ(d->day(), c.day) << c.text;
  }
  std::string error;
  const auto ides = parseHistoricalDate("-0044-03-15", error);
  // Stored as the program reads it: day, month, signed 16-bit year.
  EXPECT_EQ(ides->bytes, (std::array<std::uint8_t, 4>{15, 3, 0xD4, 0xFF}));
  EXPECT_EQ(formatHistoricalDate(*ides), "-0044-03-15");
}

TEST(HistoricalDate, RefusesWhatNoCalendarHas) {
  const std::vector<const char*> bad = {
      "0000-01-01",   // no year 0 in historical numbering
      "-0000-06-01",  //
      "1700-02-29",   // Gregorian: not a leap year
      "1900-02-29",   //
      "-0002-02-29",  // 2 BC is astronomical -1: not a leap year
      "1582-10-05",   // the ten days the reform skipped
      "1582-10-14",   //
      "2023-13-01", "2023-00-10", "2023-04-31", "2023-01-00",
      "44-03-15",     // two-digit years are refused rather than guessed
      "2023-1-05",  "2023/01/05", "", "2023-01-05T10:00", "40000-01-01",
  };
  for (const char* text : bad) {
    std::string error;
    EXPECT_FALSE(parseHistoricalDate(text, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
  std::string error;
  parseHistoricalDate("0000-01-01", error);
  EXPECT_NE(error.find("no year 0"), std::string::npos) << error;
  parseHistoricalDate("1582-10-10", error);
  EXPECT_NE(error.find("5 to 14 October 1582 did not exist"), std::string::npos) << error;
}

TEST(TimeOfDay, ParsesAndFormatsBackToTheSameBytes) {
  struct Case {
    const char* text;
    std::array<std::uint8_t, 4> bytes;  // hundredths, seconds, minutes, hours
    const char* formatted;
  };
  const std::vector<Case> cases = {
      {"12:30", {0, 0, 30, 12}, "12:30:00"},
      {"12:30:15.50", {50, 15, 30, 12}, "12:30:15.50"},
      {"7:05:09.5", {50, 9, 5, 7}, "07:05:09.50"},  // one digit: tenths
      {"23:59:59.99", {99, 59, 59, 23}, "23:59:59.99"},
      {"", {0, 0, 0, 0}, ""},  // no time
  };
  for (const Case& c : cases) {
    std::string error;
    const auto t = parseTimeOfDay(c.text, error);
    ASSERT_TRUE(t) << c.text << ": " << error;
    EXPECT_EQ(t->bytes, c.bytes) << c.text;
    EXPECT_EQ(formatTimeOfDay(*t), c.formatted);
    const auto again = parseTimeOfDay(formatTimeOfDay(*t), error);
    EXPECT_EQ(again->bytes, c.bytes) << c.text;
  }
  for (const char* text : {"24:00", "12:60", "12:30:60", "12", "12:3", "12:30.5", "12:30:15.123", "noon", "-1:00"}) {
    std::string error;
    EXPECT_FALSE(parseTimeOfDay(text, error)) << text;
  }
}

TEST(Angle, DecimalAndDmsFormsGiveTheSameBytes) {
  struct Case {
    const char* text;
    int limit;
    PackedAngle expected;
  };
  const std::vector<Case> cases = {
      {"55.7558", 90, angleBytes(21, 45, 55, 0)},    // 55 deg 45' 20.88" rounds to 21"
      {"55:45:21", 90, angleBytes(21, 45, 55, 0)},
      {"-0.5", 90, angleBytes(0, 30, 0, 0x80)},      // sign kept with 0 whole degrees
      {"-0:30", 90, angleBytes(0, 30, 0, 0x80)},
      {"100:07:30", 180, angleBytes(30, 7, 100, 0)},
      {"179.99999", 180, angleBytes(0, 0, 180, 0)},  // rounds up into the next degree
      {"-180", 180, angleBytes(0, 0, 180, 0x80)},
      {".5", 90, angleBytes(0, 30, 0, 0)},
      {"0", 90, angleBytes(0, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto a = parseAngle(c.text, c.limit, error);
    ASSERT_TRUE(a) << c.text << ": " << error;
    EXPECT_EQ(a->bytes, c.expected.bytes) << c.text;
  }
  for (const char* text : {"90.0001", "-91", "12:60:00", "12:00:60", "1e2", "nan", "inf", "12,5", "", "-", ".", "1:2:3:4",
                           "12.5.1", " 12"}) {
    std::string error;
    EXPECT_FALSE(parseAngle(text, 90, error)) << text;
  }
}

TEST(Angle, ExportedTextReadsBackToTheSameSecond) {
  // Every second of a degree near the ends of the ranges and around the
  // 59/60 roll-overs: decimal degrees with six decimals must come back exact.
  for (std::int64_t base : {0LL, 89LL * 3600, 179LL * 3600, 359LL * 3600}) {
    for (std::int64_t s = base; s < base + 3600; ++s) {
      for (std::int64_t sign : {1, -1}) {
        const PackedAngle a = angleFromSeconds(sign * s);
        std::string error;
        const auto viaDegrees = parseAngle(formatDegrees(a), 360, error);
        const auto viaDms = parseAngle(formatDms(a), 360, error);
        ASSERT_TRUE(viaDegrees && viaDms) << s;
        ASSERT_EQ(angleSeconds(*viaDegrees), angleSeconds(a)) << formatDegrees(a);
        ASSERT_EQ(angleSeconds(*viaDms), angleSeconds(a)) << formatDms(a);
      }
    }
  }
}

TEST(Angle, ZodiacForm) {
  EXPECT_EQ(formatZodiac(angleFromSeconds(0)), "Ari 00:00:00");
  EXPECT_EQ(formatZodiac(angleFromSeconds((83 * 60 + 14) * 60 + 5)), "Gem 23:14:05");
  EXPECT_EQ(formatZodiac(angleFromSeconds(360 * 3600 - 1)), "Psc 29:59:59");
  EXPECT_EQ(formatZodiac(angleFromSeconds(360 * 3600)), "Ari 00:00:00");
  EXPECT_EQ(formatDms(angleBytes(30, 15, 45, 0x80)), "-45:15:30");
}

TEST(Integer, RangeAndForm) {
  std::string error;
  EXPECT_EQ(parseInteger("-2147483648", INT32_MIN, INT32_MAX, error), INT32_MIN);
  EXPECT_EQ(parseInteger("+17", 0, 100, error), 17);
  for (const char* text : {"2147483648", "1.0", "0x10", "", "-", "12 ", "1e3"}) {
    EXPECT_FALSE(parseInteger(text, INT32_MIN, INT32_MAX, error)) << text;
  }
}

}  // namespace
}  // namespace planets::tools
