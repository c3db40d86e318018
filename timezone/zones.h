// The zone of a local civil time and its conversion to Universal Time.
//
// A zone is one of: Universal Time itself; a fixed offset from it ("+05:30");
// the local mean time of a longitude (UT = local time - longitude / 15 h);
// or a zone of the system's tz database ("Europe/Berlin"), whose historical
// rules are read from its zone file by the C library. A wall-clock reading
// may name no instant (the hour skipped when clocks go forward) or two (the
// hour repeated when they go back); both are reported with the instants
// they could mean, never resolved silently.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace planets::timezone {

enum class ZoneKind { Universal, FixedOffset, LocalMeanTime, Named };

struct Zone {
  ZoneKind kind = ZoneKind::Universal;
  std::int32_t offsetSeconds = 0;  // FixedOffset: east of Greenwich positive
  std::string name;                // Named: the tz database name
};

// Reads a zone as a user writes it: empty or "UT" for Universal Time;
// "+HH:MM" or "-HH:MM" (at most 15:59) for a fixed offset; "LMT" for local
// mean time; anything else must be the name of a zone file of the system's
// tz database (letters, digits, '_', '-', '+' and '/' between name parts).
// On failure `error` says why, without the field name.
std::optional<Zone> parseZone(std::string_view text, std::string& error);

// The directory of the system's tz database: $TZDIR or /usr/share/zoneinfo.
std::string zoneDirectory();

// "+01:00", "-04:56:02": the offset as ±HH:MM, with :SS when not whole minutes.
std::string formatOffset(std::int32_t seconds);

enum class LocalTimeKind {
  Unique,       // the wall clock showed this time once
  Ambiguous,    // twice: `earlier` and `later` are both readings
  Nonexistent,  // never: skipped by a change of offset
};

struct Conversion {
  LocalTimeKind kind = LocalTimeKind::Unique;
  // Centiseconds of UT from 1970-01-01 00:00. Unique: both the same.
  // Ambiguous: the two instants the wall clock showed the time. Nonexistent:
  // the time read with the offset in force after the change (earlier) and
  // with the one before it (later).
  std::int64_t earlier = 0;
  std::int64_t later = 0;
  // The offsets (seconds east) that give `earlier` and `later`.
  std::int32_t earlierOffset = 0;
  std::int32_t laterOffset = 0;
  // A named zone answered with the local mean time of its reference city
  // for that reading: the date is before the zone's first standard time.
  // At the change to standard time the clock may have been set back, and
  // the two readings of a repeated time are then one of each.
  bool earlierMeanTime = false;
  bool laterMeanTime = false;
  // The tz database marks the clock of that reading unknown (its
  // abbreviation "-00": a place not yet settled, or the Factory zone): the
  // offset it gives, zero, is no local time anyone read.
  bool earlierUnknown = false;
  bool laterUnknown = false;
};

// Converts wall-clock readings to UT. Named zones go through the C
// library's own reading of the zone files (every historical transition and,
// past the last listed one, the rule the file gives for later years), which
// works through the process's TZ variable: a converter sets it as it needs
// and puts the caller's value back when it is destroyed. One converter at a
// time, on one thread.
class Converter {
 public:
  Converter();
  ~Converter();
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // parseZone, remembering the zones read so far: a named zone's file is
  // looked at once, not once for every time converted in it.
  std::optional<Zone> zone(std::string_view text, std::string& error);

  // `local`: centiseconds from 1970-01-01 00:00 of the wall clock.
  // `longitudeArcseconds`: east positive, used by LocalMeanTime only.
  // Returns nothing, with `error` set, when the zone file cannot be read.
  std::optional<Conversion> toUniversal(const Zone& zone, std::int64_t local, std::int64_t longitudeArcseconds,
                                        std::string& error);

 private:
  bool select(const std::string& name, std::string& error);
  struct Offset {
    std::int32_t seconds = 0;
    bool meanTime = false;
    bool unknown = false;
  };
  std::optional<Offset> offsetAt(std::int64_t utSeconds) const;

  std::optional<std::string> savedTz_;
  std::string selected_;
  std::map<std::string, Zone, std::less<>> zones_;
};

}  // namespace planets::timezone
