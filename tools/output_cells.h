// The cells of planets-db's output tables: numbers written bare in JSON,
// texts quoted, and angles either as decimal degrees (a number) or, with
// --dms, as text: D:MM:SS for a coordinate, sign and degrees for an
// ecliptic longitude.
#pragma once

#include <cstdint>
#include <string>

#include "records/packed.h"
#include "tools/table_text.h"

namespace planets::tools {

inline OutputValue numberCell(std::int64_t v) { return {std::to_string(v), true}; }
inline OutputValue textCell(std::string v) { return {std::move(v), false}; }

// A coordinate (latitude, geographic longitude, ecliptic latitude, aspect).
OutputValue coordinateCell(PackedAngle a, bool dms);
// An ecliptic longitude: with dms as sign of the zodiac and degrees.
OutputValue longitudeCell(PackedAngle a, bool dms);

}  // namespace planets::tools
