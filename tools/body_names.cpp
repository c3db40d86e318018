#include "tools/body_names.h"

#include <array>

namespace planets::tools {

namespace {

// Body numbers 1 to 15 of kind 1. Number 5 runs the Sun's computation; its
// heliocentric longitude is that of the Earth, hence the name.
constexpr std::array<const char*, 15> kPlanetNames = {
    "Sun",     "Moon",   "Mercury", "Venus",     "Earth",     "Mars",             "Jupiter",    "Saturn",
    "Uranus",  "Neptune", "Pluto",  "Mean node", "Mean apogee", "Seven-year point", "Slow point",
};

}  // namespace

std::string bodyName(BodyCode code) {
  const int kind = bodyKind(code);
  const int number = bodyNumber(code);
  if (kind == kPlanetKind && number >= 1 && number <= static_cast<int>(kPlanetNames.size())) {
    return kPlanetNames[static_cast<std::size_t>(number - 1)];
  }
  if (kind == kCuspKind) {
    if (number >= 1 && number <= 12) return "Cusp " + std::to_string(number);
    if (number == 0 || number == 13) return "Vertex";
  }
  if (kind == kStarKind && number >= 1 && number <= kStarCount) return "Star " + std::to_string(number);
  return {};
}

std::vector<BodyCode> namedBodyCodes() {
  std::vector<BodyCode> codes;
  for (int number = 1; number <= static_cast<int>(kPlanetNames.size()); ++number) {
    codes.push_back(makeBodyCode(kPlanetKind, number));
  }
  for (int number = 0; number <= 13; ++number) codes.push_back(makeBodyCode(kCuspKind, number));
  for (int number = 1; number <= kStarCount; ++number) codes.push_back(makeBodyCode(kStarKind, number));
  return codes;
}

}  // namespace planets::tools
