// What the chart commands share about an event's frame: its Ascendant and
// Midheaven, the names of the house systems, and Whole Sign houses, drawn
// and exported as a view of the stored results (the base's house system
// stays the one the host knows).
#pragma once

#include <array>
#include <optional>
#include <string>

#include "records/layouts.h"
#include "records/method.h"

namespace planets::tools {

// The systems that put the Ascendant on cusp 1 and the Midheaven on cusp 10.
bool axesOnCusps(int houseSystem);

// "Placidus", "Koch", "Equal from the Ascendant", ...; "house system N" for
// a number without a name.
std::string houseSystemName(int houseSystem);

struct ChartAngles {
  double ascendant = 0.0;
  double midheaven = 0.0;
};

// The Ascendant and Midheaven of the event that the snapshot holds (its
// date, time and place), as the house computation of the base's method gives
// them; nothing without a time or a place.
std::optional<ChartAngles> anglesOf(const PlaceTimeSnapshot& snapshot, int houseSystem, Method method);

// Whole Sign houses: each house one sign, the first the Ascendant's,
// cusps at 0 degrees of the signs.
std::array<double, 12> wholeSignCusps(double ascendant);

// How houses are drawn or exported: the base's own system, or Whole Sign.
enum class HouseView { base, wholeSign };

}  // namespace planets::tools
