/*
 * Turns text fields into integers and packed dates, times and angles, and writes the packed values
 * back as text. The parsers check the form of a text before its range; on refusal they fill
 * `error` and return nothing, and on success they leave `error` as it was, so the returned value
 * and not the message tells the outcome. Angles go through a signed count of whole seconds of arc:
 * parseAngle builds the count and angleFromSeconds packs it, while formatDms and formatZodiac get
 * it back from angleSeconds. The functions keep no state between calls.
 */
#include "tools/text_fields.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace planets::tools {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// An empty text counts as not digits, which is how the callers refuse "", a lone sign and a
// missing part between separators.
bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// Digits only, at most 9 of them (no overflow of int).
std::optional<int> smallNumber(std::string_view s) {
  if (!allDigits(s) || s.size() > 9) return std::nullopt;
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// Puts the text into an error message whole, at whatever length it has.
std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Reads a stored byte as signed, so 0x80 to 0xFF come out as -128 to -1; bytes the parsers here
// write stay at or below 99 and are unchanged.
std::int8_t signedByte(std::uint8_t b) { return static_cast<std::int8_t>(b); }

constexpr std::int64_t kSecondsPerDegree = 3600;

}  // namespace

std::optional<std::int64_t> parseInteger(std::string_view text, std::int64_t minimum,
                                         std::int64_t maximum, std::string& error) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // Eighteen digits reach at most 999999999999999999, which fits in 64 bits, so the sum below
  // cannot overflow. The count includes leading zeros. The sign is already gone, so a second one,
  // as in "--5", fails as a non-digit.
  if (!allDigits(digits) || digits.size() > 18) {
    error = quoted(text) + " is not an integer";
    return std::nullopt;
  }
  std::int64_t v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  if (negative) v = -v;
  if (v < minimum || v > maximum) {
    error = quoted(text) + " is outside " + std::to_string(minimum) + " to " + std::to_string(maximum);
    return std::nullopt;
  }
  return v;
}

namespace {

// 1582-10-04 (Julian) was followed by 1582-10-15 (Gregorian): the ten days
// between were never counted, in either calendar.
bool inReformGap(int year, int month, int day) { return year == 1582 && month == 10 && day >= 5 && day <= 14; }

}  // namespace

// The checks on the month come first because it indexes the table of lengths below.
bool dateExists(int year, int month, int day) {
  if (year == 0 || month < 1 || month > 12 || day < 1 || inReformGap(year, month, day)) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int length = kDays[month - 1];
  if (month == 2) {
    const bool julian = year < 1582;  // February 1582 precedes the reform
    bool leap = false;
    if (julian) {
      // Historical 1 BC is astronomical year 0, a Julian leap year.
      const int astronomical = year < 0 ? year + 1 : year;
      // The year -1 becomes 0 and is a leap year, and -5 becomes -4 and is one too; -2 becomes -1,
      // which gives 3 here and is not.
      leap = ((astronomical % 4) + 4) % 4 == 0;
    } else {
      // The century rule makes 1900 a common year and 2000 a leap year, while 1500 takes the
      // Julian branch above and has a 29 February.
      leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    }
    if (leap) length = 29;
  }
  return day <= length;
}

std::optional<PackedDate> parseHistoricalDate(std::string_view text, std::string& error) {
  std::string_view s = text;
  bool negative = false;
  // The sign comes off before the search for dashes, or the minus of "-0044-03-15" would be taken
  // for the dash after the year.
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  const std::size_t dash1 = s.find('-');
  // When the first dash is missing the second is set to npos as well, so the one test below covers
  // both.
  const std::size_t dash2 = dash1 == std::string_view::npos ? dash1 : s.find('-', dash1 + 1);
  if (dash2 == std::string_view::npos) {
    error = quoted(text) + " is not a date of the form YYYY-MM-DD";
    return std::nullopt;
  }
  const std::string_view yearText = s.substr(0, dash1);
  const std::string_view monthText = s.substr(dash1 + 1, dash2 - dash1 - 1);
  const std::string_view dayText = s.substr(dash2 + 1);
  const auto yearDigits = smallNumber(yearText);
  const auto month = smallNumber(monthText);
  const auto day = smallNumber(dayText);
  // The lengths are checked on the text because the numbers no longer show them: "2023-1-05" would
  // otherwise pass as January. Anything after the day, such as a time, makes the last part too
  // long.
  if (!yearDigits || !month || !day || yearText.size() < 4 || yearText.size() > 5 ||
      monthText.size() != 2 || dayText.size() != 2) {
    error = quoted(text) + " is not a date of the form YYYY-MM-DD";
    return std::nullopt;
  }
  const int year = negative ? -*yearDigits : *yearDigits;
  if (year == 0) {
    error = quoted(text) + ": there is no year 0 in historical numbering (1 BC is -0001)";
    return std::nullopt;
  }
  // The year is stored in 16 signed bits; five digits can reach 99999, which would wrap in the
  // cast below.
  if (year < -32768 || year > 32767) {
    error = quoted(text) + ": the year is outside -32768 to 32767";
    return std::nullopt;
  }
  // dateExists refuses these ten days too; testing them first gives the message that explains why.
  if (inReformGap(year, *month, *day)) {
    error = quoted(text) + ": 5 to 14 October 1582 did not exist (the Julian calendar ended on the 4th, the "
                           "Gregorian began on the 15th)";
    return std::nullopt;
  }
  if (!dateExists(year, *month, *day)) {
    error = quoted(text) + " is not a day of the " + (year < 1582 || (year == 1582 && *month < 10) ||
                                                              (year == 1582 && *month == 10 && *day < 15)
                                                          ? "Julian"
                                                          : "Gregorian") +
            " calendar";
    return std::nullopt;
  }
  PackedDate d;
  d.bytes[0] = static_cast<std::uint8_t>(*day);
  d.bytes[1] = static_cast<std::uint8_t>(*month);
  // The year is stored in two's complement, low byte first: -44 is 0xFFD4, so the bytes are 0xD4
  // and 0xFF.
  const auto word = static_cast<std::uint16_t>(static_cast<std::int16_t>(year));
  d.bytes[2] = static_cast<std::uint8_t>(word & 0xFF);
  d.bytes[3] = static_cast<std::uint8_t>(word >> 8);
  return d;
}

std::string formatHistoricalDate(PackedDate date) {
  const int year = date.year();
  char buf[32];
  // The minus is written apart from the number because %04d counts it in the width: -44 would come
  // out as "-044" and not "-0044", and parseHistoricalDate would refuse three year digits.
  std::snprintf(buf, sizeof buf, "%s%04d-%02d-%02d", year < 0 ? "-" : "", year < 0 ? -year : year,
                date.month(), date.day());
  return buf;
}

std::optional<PackedTime> parseTimeOfDay(std::string_view text, std::string& error) {
  PackedTime t;
  // No time is a valid value, not an error.
  if (text.empty()) return t;
  const auto bad = [&] {
    error = quoted(text) + " is not a time of the form HH:MM[:SS[.cc]]";
    return std::nullopt;
  };
  std::string_view s = text;
  std::string_view hundredthsText;
  // The fraction is cut off first, so that the colons then divide only hours, minutes and seconds.
  if (const std::size_t dot = s.find('.'); dot != std::string_view::npos) {
    hundredthsText = s.substr(dot + 1);
    s = s.substr(0, dot);
    if (hundredthsText.empty() || hundredthsText.size() > 2 || !allDigits(hundredthsText)) return bad();
  }
  const std::size_t colon1 = s.find(':');
  if (colon1 == std::string_view::npos) return bad();
  const std::size_t colon2 = s.find(':', colon1 + 1);
  const std::string_view hoursText = s.substr(0, colon1);
  const std::string_view minutesText =
      s.substr(colon1 + 1, colon2 == std::string_view::npos ? std::string_view::npos : colon2 - colon1 - 1);
  const std::string_view secondsText = colon2 == std::string_view::npos ? std::string_view{} : s.substr(colon2 + 1);
  // A fraction belongs to seconds: "12:30.5" is refused rather than read as half a minute.
  if (colon2 == std::string_view::npos && !hundredthsText.empty()) return bad();
  const auto hours = smallNumber(hoursText);
  const auto minutes = smallNumber(minutesText);
  // Seconds left out count as 0, but "12:30:" has a second colon with nothing after it and is
  // refused.
  const auto seconds = colon2 == std::string_view::npos ? std::optional<int>(0) : smallNumber(secondsText);
  // Hours may have one digit, as in "7:05"; minutes and seconds need two.
  if (!hours || !minutes || !seconds || hoursText.size() > 2 || minutesText.size() != 2 ||
      (colon2 != std::string_view::npos && secondsText.size() != 2)) {
    return bad();
  }
  if (*hours > 23 || *minutes > 59 || *seconds > 59) {
    error = quoted(text) + " is not a time of day (00:00 to 23:59:59.99)";
    return std::nullopt;
  }
  int hundredths = 0;
  if (!hundredthsText.empty()) {
    hundredths = *smallNumber(hundredthsText);
    if (hundredthsText.size() == 1) hundredths *= 10;  // ".5" is half a second
  }
  t.bytes[0] = static_cast<std::uint8_t>(hundredths);
  t.bytes[1] = static_cast<std::uint8_t>(*seconds);
  t.bytes[2] = static_cast<std::uint8_t>(*minutes);
  t.bytes[3] = static_cast<std::uint8_t>(*hours);
  return t;
}

std::string formatTimeOfDay(PackedTime time) {
  // Midnight exactly has the same bytes as no time and is also written empty, which reads back to
  // those bytes.
  if (time == PackedTime{}) return "";
  char buf[32];
  const int hundredths = signedByte(time.bytes[0]);
  if (hundredths != 0) {
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%02d", signedByte(time.bytes[3]),
                  signedByte(time.bytes[2]), signedByte(time.bytes[1]), hundredths);
  } else {
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", signedByte(time.bytes[3]), signedByte(time.bytes[2]),
                  signedByte(time.bytes[1]));
  }
  return buf;
}

// Bytes 2 and 3 hold whole degrees in the low 15 bits and the sign in the top bit. The sign covers
// the whole angle, not just the degrees: the bytes 0, 30, 0, 0x80 give 1800 seconds, then -1800,
// which is minus half a degree.
std::int64_t angleSeconds(PackedAngle angle) {
  const std::uint16_t word = static_cast<std::uint16_t>(angle.bytes[2] | (angle.bytes[3] << 8));
  const std::int64_t total = (word & 0x7FFF) * kSecondsPerDegree + signedByte(angle.bytes[1]) * 60 +
                             signedByte(angle.bytes[0]);
  return (word & 0x8000) != 0 ? -total : total;
}

PackedAngle angleFromSeconds(std::int64_t seconds) {
  const bool negative = seconds < 0;
  std::int64_t magnitude = negative ? -seconds : seconds;
  const std::int64_t largest = 0x7FFF * kSecondsPerDegree + 59 * 60 + 59;
  // Larger magnitudes are held at 32767 degrees 59' 59", since more degrees would run into the
  // sign bit.
  if (magnitude > largest) magnitude = largest;
  auto word = static_cast<std::uint16_t>(magnitude / kSecondsPerDegree);
  // A separate sign bit keeps the minus when there are no whole degrees: -1800 seconds give the
  // word 0x8000 with 30 minutes.
  if (negative) word = static_cast<std::uint16_t>(word | 0x8000);
  PackedAngle a;
  a.bytes[0] = static_cast<std::uint8_t>(magnitude % 60);
  a.bytes[1] = static_cast<std::uint8_t>((magnitude / 60) % 60);
  a.bytes[2] = static_cast<std::uint8_t>(word & 0xFF);
  a.bytes[3] = static_cast<std::uint8_t>(word >> 8);
  return a;
}

std::optional<PackedAngle> parseAngle(std::string_view text, int limit, std::string& error) {
  std::string_view s = text;
  bool negative = false;
  // The sign is kept aside and applied to the finished count, so "-0:30" becomes -1800 although
  // its degrees are 0. The range checks below therefore look at the magnitude alone.
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  std::int64_t seconds = 0;
  if (s.find(':') != std::string_view::npos) {
    const std::size_t colon1 = s.find(':');
    const std::size_t colon2 = s.find(':', colon1 + 1);
    const std::string_view degreesText = s.substr(0, colon1);
    const std::string_view minutesText =
        s.substr(colon1 + 1, colon2 == std::string_view::npos ? std::string_view::npos : colon2 - colon1 - 1);
    // Minutes alone are enough: "55:45" reads as 55:45:00. With a third colon this part holds a
    // colon itself and fails the digit check.
    const std::string_view secondsText =
        colon2 == std::string_view::npos ? std::string_view("0") : s.substr(colon2 + 1);
    const auto d = smallNumber(degreesText);
    const auto m = smallNumber(minutesText);
    const auto sec = smallNumber(secondsText);
    if (!d || !m || !sec || degreesText.size() > 5 || minutesText.size() > 2 || secondsText.size() > 2) {
      error = quoted(text) + " is not an angle (decimal degrees or D:M:S)";
      return std::nullopt;
    }
    if (*m > 59 || *sec > 59) {
      error = quoted(text) + ": minutes and seconds of arc run from 0 to 59";
      return std::nullopt;
    }
    seconds = std::int64_t{*d} * kSecondsPerDegree + *m * 60 + *sec;
  } else {
    // Digits with at most one decimal point; no exponent, no "nan" or "inf".
    const std::size_t dot = s.find('.');
    const std::string_view whole = s.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
    // One side of the point may be empty but not both: ".5" and "12." pass, "." and an empty text
    // do not.
    const bool wholeOk = whole.empty() ? !fraction.empty() : allDigits(whole);
    const bool fractionOk = dot == std::string_view::npos || (fraction.empty() ? !whole.empty() : allDigits(fraction));
    if (!wholeOk || !fractionOk || s.size() > 24) {
      error = quoted(text) + " is not an angle (decimal degrees or D:M:S)";
      return std::nullopt;
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) {
      error = quoted(text) + " is not an angle (decimal degrees or D:M:S)";
      return std::nullopt;
    }
    // Checking before the multiplication keeps the rounded product in range; 24 digits times 3600
    // would not fit the integer that llround returns.
    if (value > limit) {
      error = quoted(text) + " is outside -" + std::to_string(limit) + " to " + std::to_string(limit) + " degrees";
      return std::nullopt;
    }
    // Rounding the total, not each part, carries properly: 179.99999 degrees are 647999.964
    // seconds, which become 648000, exactly 180 degrees.
    seconds = std::llround(value * static_cast<double>(kSecondsPerDegree));
  }
  // This catches the D:M:S form, where 90:00:01 under a limit of 90 gives 324001 against 324000.
  if (seconds > std::int64_t{limit} * kSecondsPerDegree) {
    error = quoted(text) + " is outside -" + std::to_string(limit) + " to " + std::to_string(limit) + " degrees";
    return std::nullopt;
  }
  return angleFromSeconds(negative ? -seconds : seconds);
}

std::string formatDegrees(PackedAngle angle) {
  char buf[48];
  // Six decimals are off by at most 0.0000005 degree, about 0.002 second of arc, so parseAngle
  // rounds back to the same second.
  std::snprintf(buf, sizeof buf, "%.6f", packedAngleToDegrees(angle));
  return buf;
}

std::string formatDms(PackedAngle angle) {
  const std::int64_t total = angleSeconds(angle);
  const std::int64_t magnitude = total < 0 ? -total : total;
  char buf[48];
  // The sign comes from the total, because the degrees may be 0: -1800 seconds are written
  // "-0:30:00".
  std::snprintf(buf, sizeof buf, "%s%lld:%02lld:%02lld", total < 0 ? "-" : "",
                static_cast<long long>(magnitude / kSecondsPerDegree),
                static_cast<long long>((magnitude / 60) % 60), static_cast<long long>(magnitude % 60));
  return buf;
}

std::string formatZodiac(PackedAngle angle) {
  static constexpr const char* kSigns[] = {"Ari", "Tau", "Gem", "Cnc", "Leo", "Vir",
                                           "Lib", "Sco", "Sgr", "Cap", "Aqr", "Psc"};
  constexpr std::int64_t kCircle = 360 * kSecondsPerDegree;
  constexpr std::int64_t kSign = 30 * kSecondsPerDegree;
  // Brings any angle into 0 up to but not including 360 degrees, which keeps the index into kSigns
  // between 0 and 11. The circle is added because % keeps the sign of a negative angle: -1 second
  // becomes 1295999, "Psc 29:59:59".
  const std::int64_t total = ((angleSeconds(angle) % kCircle) + kCircle) % kCircle;
  // For 83:14:05 the total is 299645 seconds: two whole signs of 108000 select "Gem", and the
  // remaining 83645 seconds are 23:14:05.
  const std::int64_t within = total % kSign;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s %02lld:%02lld:%02lld", kSigns[total / kSign],
                static_cast<long long>(within / kSecondsPerDegree), static_cast<long long>((within / 60) % 60),
                static_cast<long long>(within % 60));
  return buf;
}

}  // namespace planets::tools
