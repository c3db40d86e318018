#include "timezone/zones.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "timezone/calendar.h"
#include "timezone/tzif.h"

namespace planets::timezone {

namespace {

bool isNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '+';
}

// A tz database name is a relative path of plain parts: nothing that could
// leave the database's directory or name a file other than a zone file.
bool wellFormedName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (!std::all_of(part.begin(), part.end(), isNameCharacter)) return false;
    start = end + 1;
  }
  return true;
}

// What a look at a zone file found. Missing: no such file, a directory, or
// a file that is not a zone file at all (no TZif magic).
enum class ZoneFileState { Sound, Missing, NotRegular, Damaged };

struct ZoneFileCheck {
  ZoneFileState state = ZoneFileState::Missing;
  std::string why;  // Damaged: why it cannot be used
};

// Zone files are a few kilobytes; the largest the database ever had is far
// below this.
constexpr std::size_t kZoneFileMaxSize = 1 << 20;

// Looks at a zone file without blocking on it: a name that is a FIFO or a
// device is refused from its status, before any open, and the file is
// opened non-blocking and checked again in case it was replaced meanwhile.
ZoneFileCheck checkZoneFile(const std::string& path) {
  ZoneFileCheck check;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return check;
  check.state = ZoneFileState::NotRegular;
  if (!S_ISREG(st.st_mode)) return check;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    check.state = ZoneFileState::Damaged;
    check.why = std::string("it cannot be opened, ") + std::strerror(errno);
    return check;
  }
  std::string bytes;
  int readError = 0;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return check;
  }
  char buffer[8192];
  while (bytes.size() <= kZoneFileMaxSize) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) readError = errno;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  check.state = ZoneFileState::Damaged;
  if (readError != 0) {
    check.why = std::string("it cannot be read, ") + std::strerror(readError);
  } else if (bytes.size() > kZoneFileMaxSize) {
    check.why = "it is larger than any zone file (over " + std::to_string(kZoneFileMaxSize) + " bytes)";
  } else if (bytes.size() < 4 || std::memcmp(bytes.data(), "TZif", 4) != 0) {
    check.state = ZoneFileState::Missing;  // some other file of the directory ("zone.tab")
  } else if (auto why = tzifDamage(bytes)) {
    check.why = *why;
  } else {
    check.state = ZoneFileState::Sound;
  }
  return check;
}

// The message for a named zone whose file is there but cannot be used.
std::string unusableZoneFile(const std::string& name, const std::string& path, const ZoneFileCheck& check) {
  if (check.state == ZoneFileState::NotRegular) {
    return "\"" + name + "\": " + path + " is not a regular file, so not a zone file of the tz database";
  }
  return "\"" + name + "\": the zone file " + path + " cannot be used, " + check.why;
}

bool twoDigits(std::string_view s, int& value) {
  if (s.size() != 2 || s[0] < '0' || s[0] > '9' || s[1] < '0' || s[1] > '9') return false;
  value = (s[0] - '0') * 10 + (s[1] - '0');
  return true;
}

// Rounded to the nearest centisecond: local mean time runs 1/15 s per
// second of arc ahead of UT east of Greenwich.
std::int64_t meanTimeOffsetCentiseconds(std::int64_t longitudeArcseconds) {
  const std::int64_t twentieths = longitudeArcseconds * 20;  // centiseconds * 3
  return twentieths >= 0 ? (twentieths + 1) / 3 : -((-twentieths + 1) / 3);
}

// How far apart (seconds) the offsets that can matter for one wall-clock
// reading are looked for: every offset in use lies within ±18 h of UT, and
// no zone changed its offset twice within an hour.
constexpr std::int64_t kSearchSpan = 18 * 3600;
constexpr std::int64_t kSearchStep = 3600;

}  // namespace

std::string zoneDirectory() {
  const char* dir = ::getenv("TZDIR");
  return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string("/usr/share/zoneinfo");
}

std::optional<Zone> parseZone(std::string_view text, std::string& error) {
  Zone zone;
  if (text.empty() || text == "UT") return zone;
  if (text == "LMT") {
    zone.kind = ZoneKind::LocalMeanTime;
    return zone;
  }
  if (text[0] == '+' || text[0] == '-') {
    int hours = 0;
    int minutes = 0;
    if (text.size() != 6 || text[3] != ':' || !twoDigits(text.substr(1, 2), hours) ||
        !twoDigits(text.substr(4, 2), minutes)) {
      error = "\"" + std::string(text) + "\" is not an offset of the form +HH:MM or -HH:MM";
      return std::nullopt;
    }
    if (hours > 15 || minutes > 59) {
      error = "\"" + std::string(text) + "\": offsets run from -15:59 to +15:59";
      return std::nullopt;
    }
    zone.kind = ZoneKind::FixedOffset;
    zone.offsetSeconds = (text[0] == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
    return zone;
  }
  const std::string name(text);
  const auto notAZone = [&] {
    error = "\"" + name + "\" is not UT, LMT, an offset (+05:30) or a zone of the tz database in " + zoneDirectory();
    return std::nullopt;
  };
  if (!wellFormedName(name)) return notAZone();
  // Zone files that count leap seconds give instants on another scale than
  // the one every other zone and this system's times use.
  if (name.rfind("right/", 0) == 0) {
    error = "\"" + name + "\": the right/ zones count leap seconds; give the zone without right/";
    return std::nullopt;
  }
  if (name == "localtime") return notAZone();
  const std::string path = zoneDirectory() + "/" + name;
  const ZoneFileCheck check = checkZoneFile(path);
  if (check.state == ZoneFileState::Missing) return notAZone();
  if (check.state != ZoneFileState::Sound) {
    error = unusableZoneFile(name, path, check);
    return std::nullopt;
  }
  zone.kind = ZoneKind::Named;
  zone.name = name;
  return zone;
}

std::string formatOffset(std::int32_t seconds) {
  const char sign = seconds < 0 ? '-' : '+';
  const std::int32_t m = seconds < 0 ? -seconds : seconds;
  char buf[24];
  if (m % 60 != 0) {
    std::snprintf(buf, sizeof buf, "%c%02d:%02d:%02d", sign, m / 3600, (m / 60) % 60, m % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", sign, m / 3600, (m / 60) % 60);
  }
  return buf;
}

Converter::Converter() {
  if (const char* tz = ::getenv("TZ")) savedTz_ = tz;
}

Converter::~Converter() {
  if (selected_.empty()) return;
  if (savedTz_) {
    ::setenv("TZ", savedTz_->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

std::optional<Zone> Converter::zone(std::string_view text, std::string& error) {
  if (const auto it = zones_.find(text); it != zones_.end()) return it->second;
  auto z = parseZone(text, error);
  // Bounded: a file of a million made-up offsets must not fill memory.
  if (z && zones_.size() < 1024) zones_.emplace(std::string(text), *z);
  return z;
}

bool Converter::select(const std::string& name, std::string& error) {
  if (selected_ == name) return true;
  const std::string path = zoneDirectory() + "/" + name;
  // Looked at again: the file may have changed since the zone was read.
  if (const ZoneFileCheck check = checkZoneFile(path); check.state != ZoneFileState::Sound) {
    error = check.state == ZoneFileState::Missing ? path + ": not a zone file of the tz database"
                                                  : unusableZoneFile(name, path, check);
    return false;
  }
  // A leading ':' makes the C library read the file and never take the
  // text as a rule of its own.
  ::setenv("TZ", (":" + path).c_str(), 1);
  ::tzset();
  selected_ = name;
  return true;
}

std::optional<Converter::Offset> Converter::offsetAt(std::int64_t utSeconds) const {
  const auto t = static_cast<time_t>(utSeconds);
  struct tm local {};
  if (::localtime_r(&t, &local) == nullptr) return std::nullopt;
  Offset o;
  o.seconds = static_cast<std::int32_t>(local.tm_gmtoff);
  o.meanTime = local.tm_zone != nullptr && std::strcmp(local.tm_zone, "LMT") == 0;
  o.unknown = local.tm_zone != nullptr && std::strcmp(local.tm_zone, "-00") == 0;
  return o;
}

std::optional<Conversion> Converter::toUniversal(const Zone& zone, std::int64_t local,
                                                 std::int64_t longitudeArcseconds, std::string& error) {
  Conversion c;
  switch (zone.kind) {
    case ZoneKind::Universal:
      c.earlier = c.later = local;
      return c;
    case ZoneKind::FixedOffset:
      c.earlier = c.later = local - zone.offsetSeconds * kCentisecondsPerSecond;
      c.earlierOffset = c.laterOffset = zone.offsetSeconds;
      return c;
    case ZoneKind::LocalMeanTime: {
      const std::int64_t offset = meanTimeOffsetCentiseconds(longitudeArcseconds);
      c.earlier = c.later = local - offset;
      c.earlierOffset = c.laterOffset = static_cast<std::int32_t>(offset / kCentisecondsPerSecond);
      return c;
    }
    case ZoneKind::Named: break;
  }
  if (!select(zone.name, error)) return std::nullopt;

  // Offsets change only at whole seconds, so the whole second of the
  // reading decides; its hundredths ride along.
  const std::int64_t wall = floorDiv(local, kCentisecondsPerSecond);
  const std::int64_t fraction = local - wall * kCentisecondsPerSecond;

  // Every offset in force near the reading; those that map the reading to
  // an instant at which they are in force are its readings.
  std::vector<std::int32_t> offsets;
  for (std::int64_t k = -kSearchSpan; k <= kSearchSpan; k += kSearchStep) {
    const auto o = offsetAt(wall + k);
    if (!o) {
      error = "the C library cannot convert times of this date in " + zone.name;
      return std::nullopt;
    }
    if (std::find(offsets.begin(), offsets.end(), o->seconds) == offsets.end()) offsets.push_back(o->seconds);
  }
  struct Reading {
    std::int64_t ut;
    std::int32_t offset;
    bool meanTime;
    bool unknown;
  };
  std::vector<Reading> readings;
  for (std::int32_t o : offsets) {
    const std::int64_t ut = wall - o;
    const auto at = offsetAt(ut);
    if (at && at->seconds == o) readings.push_back({ut, o, at->meanTime, at->unknown});
  }
  std::sort(readings.begin(), readings.end(), [](const Reading& a, const Reading& b) { return a.ut < b.ut; });

  if (readings.empty()) {
    // Skipped: the largest offset (the one after clocks went forward) gives
    // the earlier instant.
    c.kind = LocalTimeKind::Nonexistent;
    const auto [lo, hi] = std::minmax_element(offsets.begin(), offsets.end());
    c.earlierOffset = *hi;
    c.laterOffset = *lo;
  } else {
    c.kind = readings.size() == 1 ? LocalTimeKind::Unique : LocalTimeKind::Ambiguous;
    c.earlierOffset = readings.front().offset;
    c.laterOffset = readings.back().offset;
    c.earlierMeanTime = readings.front().meanTime;
    c.laterMeanTime = readings.back().meanTime;
    c.earlierUnknown = readings.front().unknown;
    c.laterUnknown = readings.back().unknown;
  }
  c.earlier = (wall - c.earlierOffset) * kCentisecondsPerSecond + fraction;
  c.later = (wall - c.laterOffset) * kCentisecondsPerSecond + fraction;
  return c;
}

}  // namespace planets::timezone
