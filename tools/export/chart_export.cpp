#include "tools/export/chart_export.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "astro/houses/house_position.h"
#include "astro/method/method.h"
#include "files/file_set.h"
#include "stats/diurnal_sector.h"
#include "stats/sky_bins.h"
#include "tools/body_names.h"
#include "tools/object_names.h"
#include "tools/output_cells.h"
#include "tools/text_fields.h"

namespace planets::tools {

namespace {

struct ChartRow {
  std::int32_t objectNumber = 0;
  std::int32_t eventId = 0;
  PlaceTimeSnapshot snapshot;
  std::vector<std::optional<PackedAngle>> longitudes;
  std::vector<PackedAngle> latitudes;
  std::vector<std::optional<double>> speeds;  // degrees a day, of the bodies of kind 1
};

// The bodies of the chart that stand in a house and a diurnal sector: the
// Sun, the Moon, the planets and the lunar points (not the cusps).
bool placedBody(BodyCode code) { return bodyKind(code) == kKindBodies; }

// The house (1-12) of each placed body among the row's stored cusps 1-12,
// and its diurnal sector (1-36) at the event's place and time; empty where
// a cusp, the body, the time or the place is missing, or the body's circle
// does not cross the horizon there. The sector is taken in the frame of the
// base's method, as its stored positions were computed.
void appendHousesAndSectors(const ChartRow& row, const std::vector<BodyCode>& bodies, Method method,
                            std::vector<OutputValue>& values) {
  std::array<double, 12> cusps{};
  bool haveCusps = true;
  for (int i = 0; i < 12; ++i) {
    const auto at = std::find(bodies.begin(), bodies.end(), makeBodyCode(kKindHouses, i + 1));
    const auto& l = row.longitudes[static_cast<std::size_t>(at - bodies.begin())];
    if (at == bodies.end() || !l) {
      haveCusps = false;
      break;
    }
    cusps[static_cast<std::size_t>(i)] = packedAngleToDegrees(*l);
  }
  const PlaceTimeSnapshot& s = row.snapshot;
  const double placeLatitude = packedAngleToDegrees(s.latitude());
  const double placeLongitude = packedAngleToDegrees(s.longitude());
  const bool timeAndPlace = s.eventTime() != PackedTime{} && placeLatitude != 0.0 && placeLongitude != 0.0;
  const double day = s.eventDate().day() + packedTimeToHours(s.eventTime()) / 24.0;
  const auto number = [](int n) { return OutputValue{std::to_string(n), true}; };
  const OutputValue empty{"", false, true};
  std::vector<OutputValue> sectors;
  for (std::size_t b = 0; b < bodies.size(); ++b) {
    if (!placedBody(bodies[b])) continue;
    const auto& l = row.longitudes[b];
    std::optional<int> house;
    std::optional<double> sector;
    if (l && haveCusps) house = housePosition(packedAngleToDegrees(*l), cusps);
    if (l && timeAndPlace) {
      sector = stats::diurnalPositionBy(method, day, s.eventDate().month(), s.eventDate().year(), placeLongitude,
                                        placeLatitude, packedAngleToDegrees(*l),
                                        packedAngleToDegrees(row.latitudes[b]));
    }
    values.push_back(house ? number(*house) : empty);
    sectors.push_back(sector ? number(stats::sector36(*sector)) : empty);
  }
  values.insert(values.end(), sectors.begin(), sectors.end());
}

}  // namespace

// The row's cusps made Whole Sign cusps from its Ascendant, or none where
// there is no Ascendant.
void makeWholeSign(ChartRow& row, const std::vector<BodyCode>& bodies, int houseSystem, Method method) {
  const auto column = [&](int cusp) {
    return static_cast<std::size_t>(std::find(bodies.begin(), bodies.end(), makeBodyCode(kKindHouses, cusp)) -
                                    bodies.begin());
  };
  std::optional<double> ascendant;
  if (axesOnCusps(houseSystem) && row.longitudes[column(1)]) {
    ascendant = packedAngleToDegrees(*row.longitudes[column(1)]);
  } else if (const auto frame = anglesOf(row.snapshot, houseSystem, method)) {
    ascendant = frame->ascendant;
  }
  const std::array<double, 12> cusps = wholeSignCusps(ascendant.value_or(0.0));
  for (int i = 1; i <= 12; ++i) {
    auto& l = row.longitudes[column(i)];
    l = ascendant ? std::optional(degreesToPackedAngle(cusps[static_cast<std::size_t>(i - 1)])) : std::nullopt;
  }
}

int exportChart(Base& base, std::uint16_t eventNumber, const ExportOptions& options, std::ostream& out,
                std::ostream& err, HouseView houses) {
  const std::vector<BodyCode> bodies = chartBodyCodes();
  std::vector<std::string> columns = {"object", "event_id", "event", "date", "time", "latitude", "longitude"};
  for (BodyCode code : bodies) columns.push_back(bodyKey(code));
  // Columns added later come after these, so that a reader by position keeps
  // working: the name, the daily motions, then the houses and diurnal sectors.
  columns.push_back("name");
  for (const char* prefix : {"speed_", "house_", "sector_"}) {
    for (BodyCode code : bodies) {
      if (placedBody(code)) columns.push_back(prefix + bodyKey(code));
    }
  }
  TableWriter writer(out, options.format, columns);
  ObjectNames names(base, false);

  int rows = 0;
  std::optional<ChartRow> row;
  const auto flush = [&] {
    if (!row) return;
    if (houses == HouseView::wholeSign) makeWholeSign(*row, bodies, base.houseSystem(), base.method());
    std::vector<OutputValue> values = {{std::to_string(row->objectNumber), true},
                                       {std::to_string(row->eventId), true},
                                       {std::to_string(eventNumber), true},
                                       {formatHistoricalDate(row->snapshot.eventDate()), false},
                                       {formatTimeOfDay(row->snapshot.eventTime()), false}};
    for (PackedAngle a : {row->snapshot.latitude(), row->snapshot.longitude()}) {
      values.push_back(coordinateCell(a, options.dms));
    }
    for (const auto& l : row->longitudes) {
      if (!l) {
        values.push_back({"", false, true});
      } else {
        values.push_back(longitudeCell(*l, options.dms));
      }
    }
    values.push_back({names.find(row->objectNumber).value_or(""), false});
    for (std::size_t b = 0; b < bodies.size(); ++b) {
      if (!placedBody(bodies[b])) continue;
      const auto& speed = row->speeds[b];
      if (!speed) {
        values.push_back({"", false, true});
        continue;
      }
      char text[32];
      std::snprintf(text, sizeof text, "%.6f", *speed);
      values.push_back({text, true});
    }
    appendHousesAndSectors(*row, bodies, base.method(), values);
    writer.write(values);
    ++rows;
    row.reset();
  };

  std::unique_ptr<RecordFile> file = base.open(kPositionsFileName);
  forEachRecord(*file, 0, [&] {
    PositionRecord p;
    p.assign(file->recordBuffer(), file->dataLength());
    if (p.eventNumber() != eventNumber) return;
    const auto column = std::find(bodies.begin(), bodies.end(), p.bodyCode());
    if (column == bodies.end()) return;
    if (row && row->objectNumber != p.objectNumber()) flush();
    if (!row) {
      row = ChartRow{p.objectNumber(), p.eventId(), p.snapshot(), std::vector<std::optional<PackedAngle>>(bodies.size()),
                     std::vector<PackedAngle>(bodies.size()), std::vector<std::optional<double>>(bodies.size())};
    }
    if (p.snapshot().bytes != row->snapshot.bytes) {
      err << "planets-db export chart: object " << p.objectNumber() << ", " << bodyName(p.bodyCode())
          << ": computed from another date, time or place than the row's other bodies (planets-db compute "
             "brings the event up to date)\n";
    }
    row->longitudes[static_cast<std::size_t>(column - bodies.begin())] = p.geoLongitude();
    row->latitudes[static_cast<std::size_t>(column - bodies.begin())] = p.geoLatitude();
    // The daily motion for the same instant as the stored position.
    if (placedBody(p.bodyCode())) row->speeds[static_cast<std::size_t>(column - bodies.begin())] = longitudeSpeedBy(base.method(), p);
  });
  flush();
  closeOrFail(*file);
  names.close();
  return rows;
}

}  // namespace planets::tools
