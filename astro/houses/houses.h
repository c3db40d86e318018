// House cusps and the Vertex for one event, in the configured house system.
#pragma once

#include <array>

#include "records/layouts.h"

namespace planets {

// The last computation's result: slot 0 the Vertex, slots 1-12 the cusps of
// houses 1-12 (degrees), with the Midheaven and Ascendant beside them.
struct CuspTable {
  std::array<double, 13> slot{};
  double mc = 0.0;
  double asc = 0.0;
};

// True when the snapshot's time, longitude and latitude are all present.
bool housesComputable(const PositionRecord& record);

// Computes the frame and the cusps of houseSystem (0..10) into cusps and
// writes the requested cusp (body number 1-12, or 13/0 for the Vertex) into
// the record's angle fields. Returns false, leaving the angle fields
// untouched, when that cusp is not computable here (a cusp whose formula
// leaves its domain, an invalid house system for cusps 1-12, a body number
// above 13).
bool fillHouseRecord(PositionRecord& record, int houseSystem, CuspTable& cusps);

}  // namespace planets
