// The house a point of the ecliptic stands in, from the twelve cusps of a
// house system.
#pragma once

#include <array>
#include <optional>

namespace planets {

// House 1-12 of an ecliptic longitude (degrees): house i runs from cusp i
// (included) to cusp i + 1 (excluded) in the direction of increasing
// longitude, house 12 up to cusp 1. cusps[0] is the cusp of house 1. Empty
// when a cusp is missing (not finite) or the cusps do not go round the
// ecliptic once in order.
std::optional<int> housePosition(double longitude, const std::array<double, 12>& cusps);

}  // namespace planets
