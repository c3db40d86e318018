// Names of the body codes the program computes, for the bodies dictionary
// PLANETS.DSC and for readable exports. A body code is kind * 256 + number.
#pragma once

#include <string>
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

}  // namespace planets::tools
