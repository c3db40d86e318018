/*
 * Turns a row's date, time of day and zone into the UT an event record stores, and reports what it
 * cannot convert as messages tied to a column. convertEventTime leads: it reads the fields, asks
 * the converter which instants the local time can mean, lets chooseReading settle a time that
 * occurred twice, moves an exact UT midnight by one hundredth, and has utColumnsAgree compare the
 * result with any UT columns in the row. Instants are counted in hundredths of a second from the
 * calendar's epoch, while records hold packed bytes; the helpers at the top convert between the
 * two.
 */
#include "tools/import/event_time.h"

#include "timezone/calendar.h"
#include "tools/text_fields.h"

namespace planets::tools {

namespace {

using timezone::kCentisecondsPerDay;

timezone::CivilDate civil(PackedDate d) { return {d.year(), d.month(), d.day()}; }

// The bytes run from hundredths in byte 0 up to hours in byte 3. 01:30:00.00 gives ((1 * 60 + 30)
// * 60 + 0) * 100 = 540000.
std::int64_t centisecondsOf(PackedTime t) {
  return ((t.bytes[3] * 60 + t.bytes[2]) * 60 + t.bytes[1]) * 100 + std::int64_t{t.bytes[0]};
}

// The inverse of centisecondsOf, for a count within one day: 540000 gives hour 1 (540000 / 360000)
// and minute 30 (540000 / 6000 = 90, and 90 % 60). The hour is not reduced, so whole days must be
// taken off first.
PackedTime packedTime(std::int64_t centiseconds) {
  PackedTime t;
  t.bytes[0] = static_cast<std::uint8_t>(centiseconds % 100);
  t.bytes[1] = static_cast<std::uint8_t>((centiseconds / 100) % 60);
  t.bytes[2] = static_cast<std::uint8_t>((centiseconds / 6000) % 60);
  t.bytes[3] = static_cast<std::uint8_t>(centiseconds / 360000);
  return t;
}

// Yields nothing for a year that does not fit the record's signed 16-bit word.
std::optional<PackedDate> packedDate(timezone::CivilDate d) {
  if (d.year < -32768 || d.year > 32767) return std::nullopt;
  PackedDate p;
  p.bytes[0] = static_cast<std::uint8_t>(d.day);
  p.bytes[1] = static_cast<std::uint8_t>(d.month);
  // The year is stored low byte first, in two's complement: 2021 is 0x07E5, so E5 then 07, and -1
  // becomes FF FF.
  const auto word = static_cast<std::uint16_t>(static_cast<std::int16_t>(d.year));
  p.bytes[2] = static_cast<std::uint8_t>(word & 0xFF);
  p.bytes[3] = static_cast<std::uint8_t>(word >> 8);
  return p;
}

// "2021-03-28 00:30:00 UT", for messages.
std::string utText(std::int64_t instant) {
  const timezone::DateTime t = timezone::dateTimeOf(instant);
  const auto date = packedDate(t.date);
  std::string time = formatTimeOfDay(packedTime(t.centiseconds));
  if (time.empty()) time = "00:00:00";
  return (date ? formatHistoricalDate(*date) : std::string("a year beyond 32767")) + " " + time + " UT";
}

// Splits an ISO 8601 offset ("+01:00", "-04:00" or "Z") off the end of a
// time of day.
struct TimeAndOffset {
  std::string_view time;
  std::string_view offset;
};
// "12:30+01:00" splits into "12:30" and "+01:00". A lower-case z comes back as "Z", so the caller
// has one spelling to test. Nothing is validated here: a lone "Z" gives an empty time with an
// offset, which convertEventTime refuses.
TimeAndOffset splitOffset(std::string_view text) {
  if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) return {text.substr(0, text.size() - 1), "Z"};
  const std::size_t sign = text.find_first_of("+-");
  if (sign == std::string_view::npos) return {text, {}};
  return {text.substr(0, sign), text.substr(sign)};
}

constexpr const char* kOutputOnly = " (ut_date and ut_time are written by export and only checked on import)";

// The instant the UT columns name, when both are given and read.
std::optional<std::int64_t> utColumnsInstant(const EventTimeFields& fields) {
  // Both columns are needed to name an instant. Unreadable text also gives nothing, and its parse
  // error is dropped here because utColumnsAgree parses the columns again and reports it.
  if (fields.utDate.empty() || fields.utTime.empty()) return std::nullopt;
  std::string error;
  const auto d = parseHistoricalDate(fields.utDate, error);
  const auto t = parseTimeOfDay(fields.utTime, error);
  if (!d || !t) return std::nullopt;
  return timezone::daysSinceEpoch(civil(*d)) * kCentisecondsPerDay + centisecondsOf(*t);
}

// Which of a wall-clock time's two instants a row means: the one its UT
// columns name (an export imports back as it was), else the one
// `ambiguous` picks. Nothing, with the error added, when neither says.
std::optional<std::int64_t> chooseReading(const timezone::Conversion& c, const EventTimeFields& fields,
                                          AmbiguousChoice ambiguous, const std::string& when,
                                          const std::string& both, std::vector<FieldMessage>& errors) {
  // The UT columns come before the ambiguous option. For 02:30 on 2021-10-31 in Europe/Berlin the
  // readings are 00:30 and 01:30 UT, so a ut_time of 01:30 picks the later one even when the
  // option says Earlier.
  const std::optional<std::int64_t> given = utColumnsInstant(fields);
  const auto named = [&](std::int64_t candidate) {
    // A reading of exactly midnight UT was stored one hundredth later.
    return given && (*given == candidate || (candidate % kCentisecondsPerDay == 0 && *given == candidate + 1));
  };
  if (named(c.later)) return c.later;
  if (named(c.earlier)) return c.earlier;
  // Columns that contradict both readings are an error; falling back on the option would silently
  // override what the row says.
  if (given) {
    // The field at fault: the date when it is neither reading's, else the time.
    const auto dayOf = [](std::int64_t instant) { return timezone::floorDiv(instant, kCentisecondsPerDay); };
    const std::int64_t givenDay = dayOf(*given);
    const bool dateFits = givenDay == dayOf(c.earlier) || givenDay == dayOf(c.later);
    errors.push_back({dateFits ? "ut_time" : "ut_date", "the UT columns say " + std::string(fields.utDate) + " " +
                                     std::string(fields.utTime) + ", but " + when + " is " + both + kOutputOnly});
    return std::nullopt;
  }
  if (ambiguous == AmbiguousChoice::Earlier) return c.earlier;
  if (ambiguous == AmbiguousChoice::Later) return c.later;
  errors.push_back({"time", when + " occurred twice: the clocks were put back over it; it is " + both +
                                " (choose with --ambiguous earlier or --ambiguous later)"});
  return std::nullopt;
}

// The UT columns that export adds are output only: they must agree with
// what the date, time and zone gave.
bool utColumnsAgree(const EventTimeFields& fields, const EventTime& result, bool hasTime,
                    std::vector<FieldMessage>& errors) {
  // A row without UT columns has nothing to contradict.
  if (fields.utDate.empty() && fields.utTime.empty()) return true;
  std::string error;
  // With only ut_time given, the computed date stands in, so just the time is compared.
  std::optional<PackedDate> givenDate = result.utDate;
  if (!fields.utDate.empty()) {
    givenDate = parseHistoricalDate(fields.utDate, error);
    if (!givenDate) errors.push_back({"ut_date", error});
  }
  // An empty ut_time beside a given ut_date is compared as well, and reads as no time; it
  // therefore agrees only with a result that has no time.
  std::optional<PackedTime> givenTime = parseTimeOfDay(fields.utTime, error);
  if (!givenTime) errors.push_back({"ut_time", error});
  if (!givenDate || !givenTime) return false;
  // An exact midnight counts as the 00:00:00.01 it was stored as.
  if (hasTime && !fields.utTime.empty() && centisecondsOf(*givenTime) == 0) givenTime = packedTime(1);
  if (*givenDate == result.utDate && *givenTime == result.utTime) return true;
  const std::string stored = formatTimeOfDay(result.utTime);
  // Blames the date column only when a date was given and differs; otherwise the time is at fault.
  errors.push_back({fields.utDate.empty() || *givenDate == result.utDate ? "ut_time" : "ut_date",
                    "the UT columns say " + std::string(fields.utDate) + " " + std::string(fields.utTime) +
                        ", the date, time and zone give " + formatHistoricalDate(result.utDate) +
                        (stored.empty() ? std::string(" without a time") : " " + stored) + kOutputOnly});
  return false;
}

}  // namespace

bool needsLongitude(std::string_view zone) { return zone == "LMT"; }

// Changes the caller's angle in place; the returned message tells the caller that it did.
std::optional<FieldMessage> nudgeZeroCoordinate(PackedAngle& angle, const std::string& field) {
  if (angleSeconds(angle) != 0) return std::nullopt;
  angle = angleFromSeconds(1);
  return FieldMessage{field,
                      "exactly 0 reads as a missing coordinate (the event would get no house cusps): stored as "
                      "0:00:01"};
}

std::optional<EventTime> convertEventTime(timezone::Converter& converter, const EventTimeFields& fields,
                                          AmbiguousChoice ambiguous, std::vector<FieldMessage>& errors) {
  // The vector may already hold messages from elsewhere, so failure is judged by growth, not by
  // whether it is empty.
  const std::size_t errorsBefore = errors.size();
  std::string error;

  std::optional<PackedDate> date;
  if (fields.date.empty()) {
    errors.push_back({"date", "missing"});
  } else {
    date = parseHistoricalDate(fields.date, error);
    if (!date) errors.push_back({"date", error});
  }

  // The zone: the zone column, or an offset written after the time.
  const TimeAndOffset split = splitOffset(fields.time);
  std::optional<PackedTime> time = parseTimeOfDay(split.time, error);
  if (!time) errors.push_back({"time", error});
  if (!split.offset.empty() && split.time.empty()) errors.push_back({"time", "an offset without a time"});
  std::string zoneText(fields.zone);
  if (!split.offset.empty()) {
    if (!fields.zone.empty()) {
      errors.push_back({"time", "has an offset and the zone column gives a zone too; give only one"});
    } else {
      // An offset in the time takes the place of the zone column, and Z is passed on as UT.
      zoneText = split.offset == "Z" ? "UT" : std::string(split.offset);
    }
  }
  // Zone errors name the column the zone text was actually read from.
  const std::string zoneField = split.offset.empty() ? "zone" : "time";
  std::optional<timezone::Zone> zone;
  if (zoneText.size() > kZoneMaxLength) {
    errors.push_back({zoneField, "\"" + zoneText + "\" is longer than " + std::to_string(kZoneMaxLength) +
                                     " characters, the most a kept local time holds"});
  } else {
    zone = converter.zone(zoneText, error);
    if (!zone) errors.push_back({zoneField, error});
  }
  // All field errors are gathered before giving up, so one pass reports them together. Beyond this
  // point date, time and zone hold values, and the code below dereferences them without testing.
  if (errors.size() != errorsBefore) return std::nullopt;

  EventTime result;
  const bool hasTime = !split.time.empty();
  // A time given in UT has no local form to keep. Otherwise the zone is kept in a uniform
  // spelling, and the two empty members are filled in once the UT is known.
  if (zone->kind != timezone::ZoneKind::Universal) {
    result.entered = EnteredTime{*date, *time, zone->kind == timezone::ZoneKind::FixedOffset
                                                   ? timezone::formatOffset(zone->offsetSeconds)
                                                   : zone->kind == timezone::ZoneKind::LocalMeanTime ? "LMT"
                                                                                                     : zone->name,
                                 {}, {}};
  }
  // Without a time there is nothing to convert: the date stays as entered.
  std::int64_t ut = 0;
  // utTime keeps its zero bytes here, which mean no time. LMT needs no longitude in this case, so
  // that check sits in the other branch.
  if (!hasTime) {
    result.utDate = *date;
  } else {
    if (zone->kind == timezone::ZoneKind::LocalMeanTime && !fields.longitudeArcseconds) {
      errors.push_back({"zone", "LMT needs the longitude of the event's place, which is not known"});
      return std::nullopt;
    }
    const std::int64_t local =
        timezone::daysSinceEpoch(civil(*date)) * kCentisecondsPerDay + centisecondsOf(*time);
    // The 0 stands in only for zones other than LMT, because LMT without a longitude was refused
    // above.
    const auto c = converter.toUniversal(*zone, local, fields.longitudeArcseconds.value_or(0), error);
    if (!c) {
      errors.push_back({zoneField, error});
      return std::nullopt;
    }
    const std::string when = std::string(split.time) + " on " + formatHistoricalDate(*date) + " in " + zone->name;
    const std::string both = utText(c->earlier) + " (" + timezone::formatOffset(c->earlierOffset) + ") or " +
                             utText(c->later) + " (" + timezone::formatOffset(c->laterOffset) + ")";
    if (c->kind == timezone::LocalTimeKind::Nonexistent) {
      errors.push_back({"time", when + " did not occur: the clocks were put forward past it; read with the offsets "
                                       "after and before the change it would be " +
                                       both});
      return std::nullopt;
    }
    // The earlier reading serves unless the time is ambiguous and the later one is chosen.
    ut = c->earlier;
    std::int32_t offset = c->earlierOffset;
    bool meanTime = c->earlierMeanTime;
    bool unknown = c->earlierUnknown;
    if (c->kind == timezone::LocalTimeKind::Ambiguous) {
      const auto chosen = chooseReading(*c, fields, ambiguous, when, both, errors);
      if (!chosen) return std::nullopt;
      ut = *chosen;
      // The offset and both flags must follow the chosen reading, since the checks below judge
      // that reading alone.
      if (ut == c->later) {
        offset = c->laterOffset;
        meanTime = c->laterMeanTime;
        unknown = c->laterUnknown;
      }
    }
    if (unknown) {
      // Taking its zero offset would store the reading as UT, in silence.
      errors.push_back({zoneField, zone->name + " gives no local time on " + formatHistoricalDate(*date) +
                                       ": the tz database marks its clock unknown then (-00); give the time in UT, "
                                       "as an offset (+08:00) or in LMT"});
      return std::nullopt;
    }
    if (meanTime) {
      result.warnings.push_back(
          {"zone", zone->name + " had no standard time yet on " + formatHistoricalDate(*date) +
                       ": the tz database gives the local mean time of the zone's main city (" +
                       timezone::formatOffset(offset) +
                       "); for a place elsewhere give zone LMT, the mean time of the event's own longitude"});
    }
    const timezone::DateTime t = timezone::dateTimeOf(ut);
    // A valid local date can leave the range in UT: 00:30 on 1 January -32768 at +01:00 falls in
    // the year -32769.
    const auto utDate = packedDate(t.date);
    if (!utDate) {
      errors.push_back({"date", "in UT the date falls outside the years -32768 to 32767"});
      return std::nullopt;
    }
    result.utDate = *utDate;
    std::int64_t centiseconds = t.centiseconds;
    // For example, 01:00 at +01:00 is exactly midnight UT. Zero bytes would make the event look
    // timeless, so the count becomes 1.
    if (centiseconds == 0) {
      centiseconds = 1;
      result.warnings.push_back({"time", "00:00:00.00 UT reads as \"no time\" (the event would get no house "
                                         "cusps): stored as 00:00:00.01 UT"});
    }
    result.utTime = packedTime(centiseconds);
  }
  // Copied after the midnight shift, so the kept UT equals the one for the event record. The
  // events export compares the two to tell whether the local time still applies.
  if (result.entered) {
    result.entered->utDate = result.utDate;
    result.entered->utTime = result.utTime;
  }

  // Runs last because it compares against the final, shifted UT. A mismatch rejects the row, and
  // the warnings gathered in result are dropped with it.
  if (!utColumnsAgree(fields, result, hasTime, errors)) return std::nullopt;
  return result;
}

}  // namespace planets::tools
