/*
 * Derives a chart's axes from an event's snapshot and Whole Sign cusps from an Ascendant, and
 * answers questions about house systems by number. It keeps no state and stores nothing.
 */
#include "tools/pictures/chart_frame.h"

#include <cmath>

#include "astro/houses/houses.h"
#include "astro/method/method.h"

namespace planets::tools {

bool axesOnCusps(int houseSystem) {
  switch (houseSystem) {
    case kRegiomontanus:
    case kCampanus:
    case kPlacidus:
    case kTopocentric:
    case kKoch:
    case kPorphyry:
      return true;
    default:
      return false;
  }
}

std::string houseSystemName(int houseSystem) {
  static constexpr std::array<const char*, 11> kNames = {
      "Regiomontanus", "Campanus",  "Placidus",  "Topocentric", "Koch",     "Equal from the Ascendant",
      "Equal from the Midheaven", "Meridian", "Porphyry", "Morinus", "Equal from 0\u00B0 Aries"};
  if (houseSystem >= 0 && houseSystem < static_cast<int>(kNames.size())) {
    return kNames[static_cast<std::size_t>(houseSystem)];
  }
  return "house system " + std::to_string(houseSystem);
}

std::optional<ChartAngles> anglesOf(const PlaceTimeSnapshot& snapshot, int houseSystem, Method method) {
  // The house functions take a position record, so a temporary one carries the snapshot to them.
  PositionRecord frame;
  frame.setSnapshot(snapshot);
  frame.setBodyCode(makeBodyCode(2, 1));
  if (!housesComputable(frame)) return std::nullopt;
  CuspTable table;
  fillHouseRecordBy(method, frame, houseSystem, table);
  // A result that is not finite counts as no angles, so callers need not test for it.
  if (!std::isfinite(table.asc) || !std::isfinite(table.mc)) return std::nullopt;
  return ChartAngles{table.asc, table.mc};
}

std::array<double, 12> wholeSignCusps(double ascendant) {
  // fmod keeps the sign of its argument, so -10 becomes 350 before the sign is taken.
  double a = std::fmod(ascendant, 360.0);
  if (a < 0) a += 360.0;
  // An Ascendant of 95.5 gives 90; the cusps then run 90, 120 and so on to 330, then 0, 30 and 60.
  const double first = 30.0 * std::floor(a / 30.0);
  std::array<double, 12> cusps{};
  for (std::size_t i = 0; i < cusps.size(); ++i) cusps[i] = std::fmod(first + 30.0 * static_cast<double>(i), 360.0);
  return cusps;
}

}  // namespace planets::tools
