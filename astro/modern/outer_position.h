// Heliocentric positions of Uranus and Neptune from their integrated orbits
// (outer_table.h), for the modern method from 999 to 3007.
#pragma once

#include <optional>

#include "astro/modern/series/theory_types.h"

namespace planets::modern {

// The planet's heliocentric geometric position, AU, ICRS axes, at a Julian
// Date of TT, from the integrated orbit; nothing for another body or outside
// the table's range (and for NaN).
std::optional<Vec3> outerPlanetPosition(Theory body, double jdTT);

}  // namespace planets::modern
