// Names of the body codes the program computes, for the bodies dictionary
// PLANETS.DSC and for readable exports. A body code is kind * 256 + number.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/layouts.h"

namespace planets::tools {

inline constexpr int kPlanetKind = 1;
inline constexpr int kCuspKind = 2;
inline constexpr int kStarKind = 5;
inline constexpr int kStarCount = 124;

// "Sun", "Moon", ..., "Cusp 1" to "Cusp 12", "Vertex", "Star 1" to
// "Star 124"; an empty text for a code that selects no computation.
std::string bodyName(BodyCode code);

// Every code with a name, in code order: the records of PLANETS.DSC.
std::vector<BodyCode> namedBodyCodes();

// The bodies of a whole chart, in the order of the chart export's columns:
// Sun, Moon, Mercury to Pluto (without the Earth), the mean node and apogee,
// cusps 1 to 12, and the Vertex under code 525.
std::vector<BodyCode> chartBodyCodes();

// The short name a command line takes and the chart export's column calls a
// body: "sun", "node", "apogee", "cusp10", "vertex", "star:12", "earth",
// "sevenyear", "slow"; code 512 (the other Vertex code) is "vertex0".
std::string bodyKey(BodyCode code);

// A body given as its short name (any case) or its code in decimal; only
// codes with a name are taken. Empty, with `error` set, otherwise.
std::optional<BodyCode> parseBody(std::string_view text, std::string& error);

// A comma list of bodies ("sun,moon,cusp10,star:12,258"); a body given twice
// is refused, so that a chart never counts one twice.
std::optional<std::vector<BodyCode>> parseBodyList(std::string_view text, std::string& error);

}  // namespace planets::tools
