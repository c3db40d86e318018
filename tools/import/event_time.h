// The time of an event as a row gives it (a date, a time of day and the zone
// the time was read in) turned into the UT date and time that the event
// record holds, plus what the user entered, to be kept beside it. Also the
// two nudges that keep an event's cusps: the record cannot tell a time of
// exactly 00:00:00.00 UT from "no time", nor a coordinate of exactly 0 from a
// missing one, so such values are stored one unit off, with a warning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/packed.h"
#include "timezone/zones.h"

namespace planets::tools {

// The longest zone a kept local time holds (tools/local_times.h); a longer
// one is refused rather than kept cut.
inline constexpr std::size_t kZoneMaxLength = 63;

// Which instant a wall-clock time that occurred twice stands for.
enum class AmbiguousChoice { Refuse, Earlier, Later };

// The local date, time and zone as entered, and the UT they gave.
struct EnteredTime {
  PackedDate date;
  // Zero bytes are a local midnight when utTime is set (a time given never
  // leaves a UT of zero bytes: midnight UT is stored one hundredth later),
  // and no time when it is not.
  PackedTime time;
  std::string zone;  // "Europe/Berlin", "+05:30", "LMT"
  PackedDate utDate;
  PackedTime utTime;
  bool hasTime() const { return utTime != PackedTime{}; }
  friend bool operator==(const EnteredTime&, const EnteredTime&) = default;
};

// The texts of one row's time fields; empty when the row lacks them.
struct EventTimeFields {
  std::string_view date;
  std::string_view time;    // HH:MM[:SS[.cc]], with an ISO offset or Z allowed
  std::string_view zone;
  std::string_view utDate;  // output columns of export, checked when given
  std::string_view utTime;
  // The longitude of the event's place in seconds of arc (east positive),
  // for zone LMT; nothing when the place is not known.
  std::optional<std::int64_t> longitudeArcseconds;
};

struct FieldMessage {
  std::string field;
  std::string message;
};

struct EventTime {
  PackedDate utDate;
  PackedTime utTime;
  std::optional<EnteredTime> entered;  // nothing for a time given in UT
  std::vector<FieldMessage> warnings;
};

// Converts one row's time. On failure returns nothing and appends to
// `errors` (at least one message).
std::optional<EventTime> convertEventTime(timezone::Converter& converter, const EventTimeFields& fields,
                                          AmbiguousChoice ambiguous, std::vector<FieldMessage>& errors);

// True when the row's zone field needs the place's longitude (zone LMT).
bool needsLongitude(std::string_view zone);

// An exact 0 of latitude or longitude stored as 0°00'01" (north or east),
// with the warning to give; nothing when the angle is not zero.
std::optional<FieldMessage> nudgeZeroCoordinate(PackedAngle& angle, const std::string& field);

}  // namespace planets::tools
