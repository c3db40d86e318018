// Conversions through the system's tz database: the offsets of named zones
// in every era (before standard time, the listed transitions, and years
// past the last one, which follow the zone file's closing rule), skipped and
// repeated wall-clock times, and a cross-check against zdump's own listing
// of the transitions.
#include "timezone/zones.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "timezone/calendar.h"

namespace planets::timezone {
namespace {

std::int64_t at(int year, int month, int day, int hours, int minutes, int seconds = 0, int hundredths = 0) {
  return instantOf({{year, month, day}, ((hours * 60 + minutes) * 60 + seconds) * kCentisecondsPerSecond + hundredths});
}

Zone zone(const std::string& text) {
  std::string error;
  const auto z = parseZone(text, error);
  EXPECT_TRUE(z) << text << ": " << error;
  return z.value_or(Zone{});
}

Conversion convert(const std::string& zoneText, std::int64_t local, std::int64_t longitudeArcseconds = 0) {
  Converter converter;
  std::string error;
  const auto c = converter.toUniversal(zone(zoneText), local, longitudeArcseconds, error);
  EXPECT_TRUE(c) << error;
  return c.value_or(Conversion{});
}

TEST(Zones, UniqueReadings) {
  struct Case {
    const char* zone;
    std::int64_t local;
    std::int64_t longitude;  // seconds of arc, for LMT
    std::int64_t ut;
    bool zoneMeanTime;
  };
  const Case cases[] = {
      {"Europe/Berlin", at(1989, 1, 15, 18, 53), 0, at(1989, 1, 15, 17, 53), false},
      {"Europe/Berlin", at(2021, 7, 1, 12, 0), 0, at(2021, 7, 1, 10, 0), false},
      // Past the last transition the file lists: its closing rule applies.
      {"Europe/Berlin", at(2038, 7, 1, 12, 0), 0, at(2038, 7, 1, 10, 0), false},
      {"Europe/Berlin", at(2040, 7, 1, 12, 0), 0, at(2040, 7, 1, 10, 0), false},
      {"Europe/Berlin", at(2040, 12, 1, 12, 0), 0, at(2040, 12, 1, 11, 0), false},
      // Before standard time: the mean time of Berlin, +0:53:28.
      {"Europe/Berlin", at(1850, 6, 1, 12, 0), 0, at(1850, 6, 1, 11, 6, 32), true},
      // A Julian date before the reform converts the same way.
      {"Europe/Berlin", at(1500, 2, 29, 0, 30), 0, at(1500, 2, 28, 23, 36, 32), true},
      {"America/New_York", at(2021, 6, 30, 20, 30, 15, 50), 0, at(2021, 7, 1, 0, 30, 15, 50), false},
      {"Asia/Kolkata", at(2001, 1, 1, 5, 0), 0, at(2000, 12, 31, 23, 30), false},
      // Casey station, whose clock the tz database knows from 1969 only.
      {"Antarctica/Casey", at(2000, 6, 1, 12, 0), 0, at(2000, 6, 1, 4, 0), false},
      {"+05:30", at(2001, 1, 1, 5, 0), 0, at(2000, 12, 31, 23, 30), false},
      {"-04:00", at(2001, 12, 31, 22, 0), 0, at(2002, 1, 1, 2, 0), false},
      {"UT", at(2001, 12, 31, 22, 0), 0, at(2001, 12, 31, 22, 0), false},
      {"", at(-44, 3, 15, 11, 0), 0, at(-44, 3, 15, 11, 0), false},
      // 13.405 degrees east: 53 min 37.2 s ahead of UT.
      {"LMT", at(1850, 6, 1, 12, 0), 48258, at(1850, 6, 1, 11, 6, 22, 80), false},
      {"LMT", at(1850, 6, 1, 12, 0), -48258, at(1850, 6, 1, 12, 53, 37, 20), false},
  };
  for (const Case& c : cases) {
    const Conversion r = convert(c.zone, c.local, c.longitude);
    EXPECT_EQ(r.kind, LocalTimeKind::Unique) << c.zone;
    EXPECT_EQ(r.earlier, c.ut) << c.zone << " " << r.earlier - c.ut;
    EXPECT_EQ(r.later, c.ut) << c.zone;
    EXPECT_EQ(r.earlierMeanTime, c.zoneMeanTime) << c.zone;
    EXPECT_EQ(r.laterMeanTime, c.zoneMeanTime) << c.zone;
    EXPECT_FALSE(r.earlierUnknown || r.laterUnknown) << c.zone;
  }
  // Before 1969 it gives "-00": no clock, and no offset to read one with.
  const Conversion unsettled = convert("Antarctica/Casey", at(1950, 6, 1, 12, 0));
  EXPECT_TRUE(unsettled.earlierUnknown && unsettled.laterUnknown);
}

TEST(Zones, SkippedAndRepeatedTimesGiveBothInstants) {
  // Clocks went from 02:00 to 03:00 CEST: 02:30 never happened. Read with
  // CEST it is 00:30 UT, with CET 01:30 UT.
  const Conversion gap = convert("Europe/Berlin", at(2021, 3, 28, 2, 30));
  EXPECT_EQ(gap.kind, LocalTimeKind::Nonexistent);
  EXPECT_EQ(gap.earlier, at(2021, 3, 28, 0, 30));
  EXPECT_EQ(gap.later, at(2021, 3, 28, 1, 30));
  EXPECT_EQ(gap.earlierOffset, 7200);
  EXPECT_EQ(gap.laterOffset, 3600);
  // Clocks went from 03:00 CEST back to 02:00 CET: 02:30 happened twice.
  const Conversion twice = convert("Europe/Berlin", at(2021, 10, 31, 2, 30, 5, 25));
  EXPECT_EQ(twice.kind, LocalTimeKind::Ambiguous);
  EXPECT_EQ(twice.earlier, at(2021, 10, 31, 0, 30, 5, 25));
  EXPECT_EQ(twice.later, at(2021, 10, 31, 1, 30, 5, 25));
  // The edges: 02:00 exactly is in the repeated hour, 03:00 is not.
  EXPECT_EQ(convert("Europe/Berlin", at(2021, 10, 31, 2, 0)).kind, LocalTimeKind::Ambiguous);
  EXPECT_EQ(convert("Europe/Berlin", at(2021, 10, 31, 3, 0)).kind, LocalTimeKind::Unique);
  EXPECT_EQ(convert("Europe/Berlin", at(2021, 3, 28, 3, 0)).kind, LocalTimeKind::Unique);
  EXPECT_EQ(convert("Europe/Berlin", at(2021, 3, 28, 1, 59, 59, 99)).kind, LocalTimeKind::Unique);
  // Samoa skipped 30 December 2011 when it moved across the date line.
  const Conversion day = convert("Pacific/Apia", at(2011, 12, 30, 12, 0));
  EXPECT_EQ(day.kind, LocalTimeKind::Nonexistent);
  EXPECT_EQ(day.earlier, at(2011, 12, 29, 22, 0));
  EXPECT_EQ(day.later, at(2011, 12, 30, 22, 0));
  // Kathmandu left its mean time (+5:41:16) for +05:30 at midnight going
  // into 1920: 23:48:44 to midnight came twice, once in each, and only the
  // first reading is mean time.
  const Conversion standard = convert("Asia/Kathmandu", at(1919, 12, 31, 23, 51, 58));
  EXPECT_EQ(standard.kind, LocalTimeKind::Ambiguous);
  EXPECT_EQ(standard.earlierOffset, 20476);
  EXPECT_EQ(standard.laterOffset, 19800);
  EXPECT_TRUE(standard.earlierMeanTime);
  EXPECT_FALSE(standard.laterMeanTime);
  // A gap in a year past the zone file's listed transitions.
  EXPECT_EQ(convert("Europe/Berlin", at(2040, 3, 25, 2, 30)).kind, LocalTimeKind::Nonexistent);
}

TEST(Zones, RefusedZoneTexts) {
  for (const char* text : {"Europe/Nowhere", "europe/berlin", "../../../etc/passwd", "/etc/localtime", "Europe//Berlin",
                           "Europe/./Berlin", "localtime", "+5:30", "+05:3", "+16:00", "+05:60", "05:30", "lmt",
                           "right/Europe/Berlin", "zone.tab", "Europe"}) {
    std::string error;
    EXPECT_FALSE(parseZone(text, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
  std::string error;
  EXPECT_EQ(parseZone("-03:30", error)->offsetSeconds, -(3 * 3600 + 30 * 60));
  EXPECT_EQ(formatOffset(3208), "+00:53:28");
  EXPECT_EQ(formatOffset(-4 * 3600), "-04:00");
}

// A tz database of its own in a temporary directory, named by TZDIR while
// it lives.
class ZoneDirectory {
 public:
  ZoneDirectory() {
    char name[] = "/tmp/planets-zones-XXXXXX";
    if (::mkdtemp(name) != nullptr) path_ = name;
    if (const char* old = ::getenv("TZDIR")) saved_ = old;
    ::setenv("TZDIR", path_.c_str(), 1);
  }
  ~ZoneDirectory() {
    if (saved_) {
      ::setenv("TZDIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZDIR");
    }
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ + "/" + name, std::ios::binary | std::ios::trunc) << bytes;
  }

 private:
  std::string path_;
  std::optional<std::string> saved_;
};

std::string systemZoneFile(const std::string& name) {
  std::ifstream f("/usr/share/zoneinfo/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The C library takes a zone file it cannot read whole for UT without a
// word: such a file is refused, saying what is wrong with it, wherever it
// breaks off or is damaged.
TEST(Zones, AZoneFileThatIsNotWholeAndSoundIsRefused) {
  // Europe/Berlin, a file of version 2 or later: a 44-byte header with
  // six counts, a block of 32-bit transitions, a second header and block of
  // 64-bit ones, then the rule for later years. Where each part ends follows
  // from the counts of the system's own copy.
  const std::string berlin = systemZoneFile("Europe/Berlin");
  ASSERT_GE(berlin.size(), 44u);
  ASSERT_GE(berlin[4], '2');
  const auto count = [&](int k) {
    const auto* p = reinterpret_cast<const unsigned char*>(berlin.data()) + 20 + 4 * k;
    return (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) | (std::size_t{p[2]} << 8) | p[3];
  };
  const std::size_t isUt = count(0), isStd = count(1), leaps = count(2), times = count(3), types = count(4),
                    chars = count(5);
  ASSERT_GE(times, 2u);
  const std::size_t firstEnd = 44 + times * 5 + types * 6 + chars + leaps * 8 + isStd + isUt;
  const std::size_t secondStart = firstEnd + 44;
  const std::size_t secondEnd = secondStart + times * 9 + types * 6 + chars + leaps * 12 + isStd + isUt;
  ASSERT_GT(berlin.size(), secondEnd + 2);
  const auto upTo = [](std::size_t end) { return "its header announces data up to byte " + std::to_string(end); };
  std::string noTypes = berlin;
  noTypes[36 + 3] = 0;  // the low byte of the first header's count of types
  std::string badType = berlin;
  badType[44 + times * 4] = static_cast<char>(types);  // the first transition's type, one past the last
  std::string backwards = berlin;
  backwards.replace(secondStart, 8, berlin.substr(secondStart + 8, 8));  // the first 64-bit time as the second
  struct Case {
    std::string what;
    std::string bytes;
    std::string why;
  };
  const std::size_t inFirst = 44 + (firstEnd - 44) / 2;
  const std::size_t inSecond = (secondStart + secondEnd) / 2;
  const std::vector<Case> cases = {
      {"in the first header", berlin.substr(0, 30), "cut short: it ends within its header"},
      {"in the 32-bit block", berlin.substr(0, inFirst),
       "ends at byte " + std::to_string(inFirst) + ", " + upTo(firstEnd)},
      {"in the second header", berlin.substr(0, firstEnd + 10),
       "cut short: it ends within the header at byte " + std::to_string(firstEnd)},
      {"in the 64-bit block", berlin.substr(0, inSecond),
       "ends at byte " + std::to_string(inSecond) + ", " + upTo(secondEnd)},
      {"in the rule", berlin.substr(0, secondEnd + 2), "cut short: it ends within its rule for later years"},
      {"with bytes after it", berlin + "x\n", "2 bytes past its rule for later years"},
      {"without local time types", noTypes, "header counts are inconsistent"},
      {"naming a type it lacks", badType, "names a local time type it does not have"},
      {"with times out of order", backwards, "transition times are out of order"},
  };
  const ZoneDirectory dir;
  dir.write("Whole", berlin);
  std::string error;
  EXPECT_TRUE(parseZone("Whole", error)) << error;
  for (const Case& c : cases) {
    dir.write("Damaged", c.bytes);
    error.clear();
    EXPECT_FALSE(parseZone("Damaged", error)) << c.what;
    EXPECT_NE(error.find("\"Damaged\": the zone file "), std::string::npos) << c.what << ": " << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << c.what << ": " << error;
  }
  // A converter that read the zone while it was whole refuses it once it is not.
  Converter converter;
  dir.write("Damaged", berlin);
  const auto z = converter.zone("Damaged", error);
  ASSERT_TRUE(z) << error;
  dir.write("Damaged", berlin.substr(0, inSecond));
  error.clear();
  EXPECT_FALSE(converter.toUniversal(*z, at(2021, 7, 1, 12, 0), 0, error));
  EXPECT_NE(error.find("cut short"), std::string::npos) << error;
}

// Every zone file of the system's database passes the check (a stricter
// one would refuse zones the C library reads well).
TEST(Zones, EveryZoneOfTheSystemsDatabaseIsTaken) {
  const std::filesystem::path root = "/usr/share/zoneinfo";
  int taken = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    const std::string name = std::filesystem::relative(it->path(), root).string();
    if (name.rfind("right/", 0) == 0 || name == "localtime" || systemZoneFile(name).rfind("TZif", 0) != 0) continue;
    std::string error;
    EXPECT_TRUE(parseZone(name, error)) << name << ": " << error;
    ++taken;
  }
  EXPECT_GT(taken, 300);
}

TEST(Zones, ThePreviousTzIsPutBack) {
  ::setenv("TZ", "Asia/Tokyo", 1);
  convert("Europe/Berlin", at(2021, 1, 1, 0, 0));
  EXPECT_STREQ(::getenv("TZ"), "Asia/Tokyo");
  ::unsetenv("TZ");
  convert("Europe/Berlin", at(2021, 1, 1, 0, 0));
  EXPECT_EQ(::getenv("TZ"), nullptr);
}

// zdump -v lists, for each transition, the last second before it and the
// first one after it, as UT and as local time with the offset:
//   Europe/Berlin  Sun Mar 28 00:59:59 2021 UT = Sun Mar 28 01:59:59 2021 CET isdst=0 gmtoff=3600
// Each listed local time must convert back to its UT instant (as one of two
// readings where the clock was set back) with zdump's offset.
TEST(Zones, AgreesWithZdumpOverTwoAndAHalfCenturies) {
  if (std::system("zdump -v -c 2000,2001 UTC >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "zdump is not installed";
  }
  static const std::map<std::string, int> kMonths = {{"Jan", 1}, {"Feb", 2}, {"Mar", 3},  {"Apr", 4},
                                                     {"May", 5}, {"Jun", 6}, {"Jul", 7},  {"Aug", 8},
                                                     {"Sep", 9}, {"Oct", 10}, {"Nov", 11}, {"Dec", 12}};
  const std::regex line(
      R"(^\S+\s+\w{3} (\w{3})\s+(\d+) (\d\d):(\d\d):(\d\d) (\d+) UT = \w{3} (\w{3})\s+(\d+) (\d\d):(\d\d):(\d\d) (\d+) (\S+) isdst=\d gmtoff=(-?\d+)$)");
  const auto instant = [&](const std::smatch& m, int first) {
    return at(std::stoi(m[first + 5]), kMonths.at(m[first]), std::stoi(m[first + 1]), std::stoi(m[first + 2]),
              std::stoi(m[first + 3]), std::stoi(m[first + 4]));
  };
  for (const char* name : {"Europe/Berlin", "America/New_York", "Asia/Kolkata", "Australia/Lord_Howe",
                           "Europe/Dublin", "America/St_Johns", "Pacific/Apia", "Asia/Kathmandu"}) {
    const std::string command = std::string("zdump -v -c 1800,2045 ") + name;
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    int checked = 0;
    char buffer[512];
    Converter converter;
    const Zone z = zone(name);
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
      std::string text(buffer);
      if (!text.empty() && text.back() == '\n') text.pop_back();
      std::smatch m;
      if (!std::regex_match(text, m, line)) continue;
      const std::int64_t ut = instant(m, 1);
      const std::int64_t local = instant(m, 7);
      const int offset = std::stoi(m[14]);
      std::string error;
      const auto c = converter.toUniversal(z, local, 0, error);
      ASSERT_TRUE(c) << error;
      EXPECT_NE(c->kind, LocalTimeKind::Nonexistent) << text;
      EXPECT_TRUE((c->earlier == ut && c->earlierOffset == offset) || (c->later == ut && c->laterOffset == offset))
          << text;
      if (c->kind == LocalTimeKind::Unique) {
        EXPECT_EQ(c->earlierMeanTime, m[13] == "LMT") << text;
      }
      ++checked;
    }
    ::pclose(pipe);
    EXPECT_GE(checked, 4) << name;
  }
}

}  // namespace
}  // namespace planets::timezone
