// Arbitrary texts as an event's date, time, zone and UT columns through the
// import's time step. Input: byte 0 chooses how a repeated clock time is
// taken (bits 0-1) and whether the place's longitude is known (bit 2, with
// bytes 1-3 giving it); the rest is the five fields separated by line feeds.
// Nothing may crash. A refusal names a field of the row and says why; an
// accepted time is a stored date and time of day the program can read,
// never "no time" when a time was given, and what is kept as entered names
// its zone in the field's width. A zone accepted by name stays inside the tz
// database's directory.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/record_checks.h"
#include "timezone/zones.h"
#include "tools/import/event_time.h"
#include "tools/local_times.h"

namespace {

using planets::fuzz::require;
using namespace planets;
using namespace planets::tools;

void requireStoredDate(const PackedDate& d) {
  require(d.year() != 0, "year 0 stored");
  require(d.month() >= 1 && d.month() <= 12, "month out of range");
  require(d.day() >= 1 && d.day() <= 31, "day out of range");
}

void requireStoredTime(const PackedTime& t) {
  require(t.bytes[0] <= 99 && t.bytes[1] <= 59 && t.bytes[2] <= 59 && t.bytes[3] <= 23, "time out of range");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint8_t control = data[0];
  const AmbiguousChoice choice = (control & 3) == 1   ? AmbiguousChoice::Earlier
                                 : (control & 3) == 2 ? AmbiguousChoice::Later
                                                      : AmbiguousChoice::Refuse;
  std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);
  std::vector<std::string_view> parts;
  for (int k = 0; k < 5; ++k) {
    const std::size_t end = text.find('\n');
    parts.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  EventTimeFields fields{parts[0], parts[1], parts[2], parts[3], parts[4], {}};
  if ((control & 4) != 0) {
    // Up to 180 degrees either way, in seconds of arc.
    const std::int64_t raw = data[1] | (data[2] << 8) | ((data[3] & 0x0F) << 16);
    fields.longitudeArcseconds = (raw % (180 * 3600 + 1)) * ((data[3] & 0x80) != 0 ? -1 : 1);
  }

  std::string error;
  if (const auto zone = timezone::parseZone(parts[2], error); zone && zone->kind == timezone::ZoneKind::Named) {
    require(!zone->name.empty() && zone->name.front() != '/', "zone name leaves the database directory");
    require(zone->name.find("..") == std::string::npos, "zone name climbs out of the database directory");
  } else if (!zone) {
    require(!error.empty(), "zone refused without a message");
  }

  timezone::Converter converter;
  std::vector<FieldMessage> errors;
  const auto t = convertEventTime(converter, fields, choice, errors);
  static const std::set<std::string> kFields = {"date", "time", "zone", "ut_date", "ut_time"};
  if (!t) {
    require(!errors.empty(), "refused without a message");
    for (const FieldMessage& m : errors) {
      require(kFields.count(m.field) == 1, "refusal names no field of the row");
      require(!m.message.empty(), "refusal without a text");
    }
    return 0;
  }
  requireStoredDate(t->utDate);
  requireStoredTime(t->utTime);
  const std::string_view time = parts[1];
  const bool hasTime = !time.empty() && time != "Z" && time != "z";
  if (hasTime) require(t->utTime != PackedTime{}, "a given time stored as no time");
  for (const FieldMessage& w : t->warnings) require(kFields.count(w.field) == 1, "warning names no field");
  if (t->entered) {
    require(!t->entered->zone.empty() && t->entered->zone.size() <= kZoneMaxLength, "kept zone does not fit");
    require(t->entered->utDate == t->utDate && t->entered->utTime == t->utTime, "kept UT differs from stored");
    requireStoredDate(t->entered->date);
    requireStoredTime(t->entered->time);
  }
  return 0;
}
