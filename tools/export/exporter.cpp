/*
 * Turns the records of one file into text rows with decoded fields. kindInfo supplies the file
 * name, the column names and a function that decodes one raw record into cells, and exportRecords
 * walks the file by key 0 and writes each row as it comes. Two kinds need more than the record
 * itself: event rows come from EventRows, which looks up the local time kept for the event, and
 * object rows get a name from ObjectNames after their number. EventRows counts outdated local
 * times during the walk, so its warning has to wait for the last record.
 */
#include "tools/export/exporter.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files/cp866.h"
#include "tools/body_names.h"
#include "tools/import/importer.h"
#include "tools/import/input_layouts.h"
#include "tools/local_times.h"
#include "tools/object_names.h"
#include "tools/output_cells.h"
#include "tools/text_fields.h"

namespace planets::tools {

namespace {

// Adds four cells in the order date, time, longitude, latitude, so a caller's column list must
// name them in that order. The aspects row calls this twice, once for each snapshot.
void appendSnapshot(std::vector<OutputValue>& row, const PlaceTimeSnapshot& s, bool dms) {
  row.push_back(textCell(formatHistoricalDate(s.eventDate())));
  row.push_back(textCell(formatTimeOfDay(s.eventTime())));
  row.push_back(coordinateCell(s.longitude(), dms));
  row.push_back(coordinateCell(s.latitude(), dms));
}

// The cells that row returns must match columns in number and order; nothing in this type ties the
// two together. The last argument of row is the dms option.
struct KindInfo {
  const char* fileName;
  std::vector<std::string> columns;
  std::function<std::vector<OutputValue>(const std::uint8_t*, std::size_t, bool)> row;
};

KindInfo kindInfo(ExportKind kind) {
  switch (kind) {
    case ExportKind::Positions:
      return {kPositionsFileName,
              {"object", "event_id", "event", "body_code", "kind", "number", "body", "date", "time", "longitude",
               "latitude", "geo_longitude", "geo_latitude", "helio_longitude", "helio_latitude"},
              [](const std::uint8_t* data, std::size_t length, bool dms) {
                PositionRecord p;
                p.assign(data, length);
                // Seven cells here, four from the snapshot and four angles fill the fifteen
                // columns named above.
                std::vector<OutputValue> row = {numberCell(p.objectNumber()), numberCell(p.eventId()),
                                                numberCell(p.eventNumber()), numberCell(p.bodyCode()),
                                                numberCell(bodyKind(p.bodyCode())), numberCell(bodyNumber(p.bodyCode())),
                                                textCell(bodyName(p.bodyCode()))};
                appendSnapshot(row, p.snapshot(), dms);
                // With dms a body's longitude is written as zodiac sign and degrees and its
                // latitude as D:MM:SS, hence the two different cell functions.
                row.push_back(longitudeCell(p.geoLongitude(), dms));
                row.push_back(coordinateCell(p.geoLatitude(), dms));
                row.push_back(longitudeCell(p.helioLongitude(), dms));
                row.push_back(coordinateCell(p.helioLatitude(), dms));
                return row;
              }};
    case ExportKind::Aspects:
      return {kAspectsFileName,
              {"object", "event_id1", "event_id2", "event1", "event2", "body_code1", "body_code2", "body1", "body2",
               "date1", "time1", "longitude1", "latitude1", "date2", "time2", "longitude2", "latitude2",
               "geo_aspect", "helio_aspect"},
              [](const std::uint8_t* data, std::size_t length, bool dms) {
                AspectRecord a;
                a.assign(data, length);
                // Nine cells, two snapshots of four and two aspect angles fill the nineteen
                // columns.
                std::vector<OutputValue> row = {
                    numberCell(a.objectNumber()), numberCell(a.eventId1()),         numberCell(a.eventId2()),
                    numberCell(a.eventNumber1()), numberCell(a.eventNumber2()),     numberCell(a.bodyCode1()),
                    numberCell(a.bodyCode2()),    textCell(bodyName(a.bodyCode1())), textCell(bodyName(a.bodyCode2()))};
                appendSnapshot(row, a.snapshot1(), dms);
                appendSnapshot(row, a.snapshot2(), dms);
                // Aspect angles go through coordinateCell, so they get no zodiac sign even with
                // dms.
                row.push_back(coordinateCell(a.geoAspect(), dms));
                row.push_back(coordinateCell(a.helioAspect(), dms));
                return row;
              }};
    case ExportKind::Events:
      // The row function stays empty because an event row needs the base as well as the record.
      // Calling it would throw std::bad_function_call, so exportRecords has to send this kind
      // through EventRows.
      return {kEventsFileName, inputColumns(InputKind::Events), nullptr};
    case ExportKind::Towns:
      return {kTownsFileName,
              {"town", "name", "latitude", "longitude"},
              [](const std::uint8_t* data, std::size_t length, bool dms) {
                TownRecord t;
                t.assign(data, length);
                // The conversion can yield nothing. The export then stops, and the row below
                // relies on fail not returning, since it reads the name without another test.
                std::optional<std::string> name = cp866ToUtf8(townNameCp866(t));
                if (!name) {
                  fail("town " + std::to_string(townNumber(t)) +
                       ": the name cannot be read, the C library has no code page 866 converter");
                }
                return std::vector<OutputValue>{numberCell(townNumber(t)), textCell(std::move(*name)),
                                                coordinateCell(t.latitude(), dms), coordinateCell(t.longitude(), dms)};
              }};
    case ExportKind::Objects:
      return {kObjectsFileName,
              {"object", "name"},
              [](const std::uint8_t* data, std::size_t length, bool) {
                // Zero filling lets loadI32 read four bytes even from a shorter record. Only the
                // number is produced here; exportRecords appends the name.
                std::uint8_t bytes[4] = {};
                for (std::size_t k = 0; k < 4 && k < length; ++k) bytes[k] = data[k];
                return std::vector<OutputValue>{numberCell(loadI32(bytes))};
              }};
  }
  // Reached only by a value outside the enum.
  return {"", {}, {}};
}

// An event as its import row: the date and time as entered with their zone
// when a kept local time still matches the event's UT, else the UT with an
// empty zone; then the UT, which import only checks.
class EventRows {
 public:
  explicit EventRows(Base& base) : kept_(base, false) {}

  std::vector<OutputValue> row(const std::uint8_t* data, std::size_t length, bool dms) {
    EventRecord e;
    e.assign(data, length);
    const std::string utDate = formatHistoricalDate(e.eventDate());
    const std::string utTime = formatTimeOfDay(e.eventTime());
    std::string date = utDate;
    std::string time = utTime;
    std::string zone;
    if (const auto entered = kept_.find(e.eventId())) {
      // The kept entry remembers the UT it gave. If 14:30 at +02:00 was kept with 12:30 UT and the
      // record now says 13:00, the local time no longer describes the event, and the row keeps
      // 13:00 with an empty zone.
      if (entered->utDate == e.eventDate() && entered->utTime == e.eventTime()) {
        date = formatHistoricalDate(entered->date);
        time = formatTimeOfDay(entered->time);
        // The bytes of a local midnight are those of "no time".
        if (time.empty() && entered->hasTime()) time = "00:00:00";
        zone = entered->zone;
      } else if (stale_++ == 0) {
        // The condition above counts each outdated event, but only the first one's id is kept for
        // the warning.
        firstStale_ = e.eventId();
      }
    }
    std::vector<OutputValue> row = {numberCell(eventObjectNumber(e)), numberCell(eventNumber(e)), numberCell(e.eventId()),
                                    textCell(date), textCell(time), numberCell(e.townNumber())};
    // With a town the event's own coordinates are not used; left at zero
    // they are written empty (and read back as zero).
    if (e.townNumber() != 0 && e.latitude() == PackedAngle{} && e.longitude() == PackedAngle{}) {
      // Two empty cells, not none, so that the zone and UT cells stay in their columns.
      row.push_back(textCell(""));
      row.push_back(textCell(""));
    } else {
      row.push_back(coordinateCell(e.latitude(), dms));
      row.push_back(coordinateCell(e.longitude(), dms));
    }
    row.push_back(textCell(zone));
    // On import these two cells also settle which instant is meant when the local time occurred
    // twice (chooseReading in event_time.cpp).
    row.push_back(textCell(utDate));
    row.push_back(textCell(utTime));
    return row;
  }

  // One line for all the events whose kept local time was left behind.
  void warn(std::ostream* out) const {
    if (stale_ == 0 || out == nullptr) return;
    *out << kept_.name() << ": " << stale_ << " event" << (stale_ == 1 ? "" : "s")
         << " (the first: event_id " << firstStale_
         << ") changed their UT date or time since their local time was imported; written with their UT and an "
            "empty zone\n";
  }

 private:
  LocalTimes kept_;
  int stale_ = 0;
  std::int32_t firstStale_ = 0;
};

}  // namespace

int exportRecords(Base& base, ExportKind kind, const ExportOptions& options, std::ostream& out) {
  const KindInfo info = kindInfo(kind);
  std::unique_ptr<RecordFile> file = base.open(info.fileName);
  // Built only for the kind that needs it; whether it holds a value then decides how each row is
  // made.
  std::optional<EventRows> events;
  if (kind == ExportKind::Events) events.emplace(base);
  std::optional<ObjectNames> names;
  if (kind == ExportKind::Objects) names.emplace(base, false);
  TableWriter writer(out, options.format, info.columns);
  int count = 0;
  forEachRecord(*file, 0, [&] {
    std::vector<OutputValue> row = events ? events->row(file->recordBuffer(), file->dataLength(), options.dms)
                                          : info.row(file->recordBuffer(), file->dataLength(), options.dms);
    // An object's name from NAMES.BTV, empty where it has none.
    if (names) {
      std::uint8_t object[4] = {};
      // Copies at most four bytes into a zeroed buffer, as the row function does, so both look at
      // the same object number.
      std::memcpy(object, file->recordBuffer(), std::min<std::size_t>(4, file->dataLength()));
      row.push_back(textCell(names->find(loadI32(object)).value_or("")));
    }
    writer.write(row);
    ++count;
  });
  closeOrFail(*file);
  // The count of outdated events is complete only now that the walk is over.
  if (events) events->warn(options.warnings);
  if (names) names->close();
  return count;
}

}  // namespace planets::tools
