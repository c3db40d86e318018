// The chart export: one row per object and event, with the stored geocentric
// longitude of every chart body in a column of its own, for a data frame or a
// spreadsheet. A body with nothing stored is an empty field.
#pragma once

#include <cstdint>
#include <ostream>

#include "tools/pictures/chart_frame.h"
#include "tools/db_base.h"
#include "tools/export/exporter.h"

namespace planets::tools {

// Walks PLANETS.TMP in key order and writes the rows of event `eventNumber`.
// The date, time and place of a row are those its results were computed from;
// a result computed from another date or place than the row's first one is
// written all the same, with a warning on `err` (the row mixes two states of
// the event; compute brings it up to date). Returns the number of rows.
// With HouseView::wholeSign the cusp columns hold Whole Sign cusps from the
// row's Ascendant (cusp 1 where the base's system puts it there, else the
// event's frame), and the houses are counted in them.
int exportChart(Base& base, std::uint16_t eventNumber, const ExportOptions& options, std::ostream& out,
                std::ostream& err, HouseView houses = HouseView::base);

}  // namespace planets::tools
