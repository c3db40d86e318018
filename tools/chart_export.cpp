/*
 * Turns the stored positions of one event into a table with a line per object. One pass in the
 * order of key 0, which begins with the object number, collects an object's longitudes in an open
 * row; the first matching record of another object writes that row and starts the next. The last
 * row is written after the loop, once the walk is known to have reached the end of the file.
 */
#include "tools/chart_export.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "files/file_set.h"
#include "tools/body_names.h"
#include "tools/text_fields.h"

namespace planets::tools {

namespace {

struct ChartRow {
  std::int32_t objectNumber = 0;
  std::int32_t eventId = 0;
  PlaceTimeSnapshot snapshot;
  // Runs parallel to the chart's list of bodies. An unset entry becomes an empty field, which
  // keeps it apart from a stored longitude of 0.
  std::vector<std::optional<PackedAngle>> longitudes;
};

}  // namespace

int exportChart(Base& base, std::uint16_t eventNumber, const ExportOptions& options, std::ostream& out,
                std::ostream& err) {
  const std::vector<BodyCode> bodies = chartBodyCodes();
  std::vector<std::string> columns = {"object", "event_id", "event", "date", "time", "latitude", "longitude"};
  for (BodyCode code : bodies) columns.push_back(bodyKey(code));
  TableWriter writer(out, options.format, columns);

  int rows = 0;
  std::optional<ChartRow> row;
  const auto flush = [&] {
    // Makes the call after the loop harmless when no record matched.
    if (!row) return;
    std::vector<OutputValue> values = {{std::to_string(row->objectNumber), true},
                                       {std::to_string(row->eventId), true},
                                       {std::to_string(eventNumber), true},
                                       {formatHistoricalDate(row->snapshot.eventDate()), false},
                                       {formatTimeOfDay(row->snapshot.eventTime()), false}};
    for (PackedAngle a : {row->snapshot.latitude(), row->snapshot.longitude()}) {
      values.push_back(options.dms ? OutputValue{formatDms(a), false} : OutputValue{formatDegrees(a), true});
    }
    for (const auto& l : row->longitudes) {
      if (!l) {
        values.push_back({"", false, true});
      } else {
        values.push_back(options.dms ? OutputValue{formatZodiac(*l), false} : OutputValue{formatDegrees(*l), true});
      }
    }
    writer.write(values);
    ++rows;
    row.reset();
  };

  std::unique_ptr<RecordFile> file = base.open(kPositionsFileName);
  file->setKey(0);
  std::int16_t status = file->perform(kOpGetFirst);
  for (; status == kStatusOk; status = file->perform(kOpGetNext)) {
    PositionRecord p;
    p.assign(file->recordBuffer(), file->dataLength());
    // The event number comes after the object in the key, so one event's records are scattered
    // over the file and the walk has to pass over the others.
    if (p.eventNumber() != eventNumber) continue;
    const auto column = std::find(bodies.begin(), bodies.end(), p.bodyCode());
    // Skipped before the row is touched, so an object with nothing but bodies outside the chart
    // gets no row.
    if (column == bodies.end()) continue;
    if (row && row->objectNumber != p.objectNumber()) flush();
    // The first accepted record supplies the row's event id, date, time and place; later ones are
    // compared with it.
    if (!row) row = ChartRow{p.objectNumber(), p.eventId(), p.snapshot(), std::vector<std::optional<PackedAngle>>(bodies.size())};
    if (p.snapshot().bytes != row->snapshot.bytes) {
      err << "planets-db export chart: object " << p.objectNumber() << ", " << bodyName(p.bodyCode())
          << ": computed from another date, time or place than the row's other bodies (planets-db compute "
             "brings the event up to date)\n";
    }
    row->longitudes[static_cast<std::size_t>(column - bodies.begin())] = p.geoLongitude();
  }
  // Checked before the last flush, so a row cut short by a read error is not written.
  if (status != kStatusEndOfFile) fail(file->name() + ": reading failed, " + describeStatus(status));
  flush();
  closeOrFail(*file);
  return rows;
}

}  // namespace planets::tools
