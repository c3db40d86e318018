/*
 * Maps body codes to display names and short keys, and reads keys or decimal codes back. bodyName
 * decides which codes exist: an empty result marks a code as unnamed, and parseBody relies on that
 * for numbers. Keys are not parsed but looked up, by comparing the text with bodyKey of each code
 * from namedBodyCodes, so the ranges in these three functions have to agree. parseBodyList applies
 * parseBody to each item of a comma list.
 */
#include "tools/body_names.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace planets::tools {

namespace {

// Body numbers 1 to 17 of kind 1. Number 5 runs the Sun's computation; its
// heliocentric longitude is that of the Earth, hence the name. 16 and 17 are
// computed by the modern method only; a classical base stores nothing for
// them.
constexpr std::array<const char*, 17> kPlanetNames = {
    "Sun",     "Moon",   "Mercury", "Venus",     "Earth",     "Mars",             "Jupiter",    "Saturn",
    "Uranus",  "Neptune", "Pluto",  "Mean node", "Mean apogee", "Seven-year point", "Slow point",
    "True node", "Osculating apogee",
};

// Short names of kind 1, numbers 1 to 17.
constexpr std::array<const char*, 17> kPlanetKeys = {
    "sun",    "moon",    "mercury", "venus", "earth",  "mars",      "jupiter", "saturn",
    "uranus", "neptune", "pluto",   "node",  "apogee", "sevenyear", "slow",    "truenode",
    "oscapogee",
};

// 2 * 256 + 13 = 525.
constexpr BodyCode kChartVertex = makeBodyCode(kCuspKind, 13);

}  // namespace

// Names are not unique, since 512 and 525 are both "Vertex"; bodyKey tells them apart.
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

// Gives 257 to 273, then 512 to 525, then 1281 to 1404. The ascending order comes from the order
// of the loops.
std::vector<BodyCode> namedBodyCodes() {
  std::vector<BodyCode> codes;
  for (int number = 1; number <= static_cast<int>(kPlanetNames.size()); ++number) {
    codes.push_back(makeBodyCode(kPlanetKind, number));
  }
  for (int number = 0; number <= 13; ++number) codes.push_back(makeBodyCode(kCuspKind, number));
  for (int number = 1; number <= kStarCount; ++number) codes.push_back(makeBodyCode(kStarKind, number));
  return codes;
}

// Yields 25 codes: 12 of kind 1, 12 cusps and the Vertex. Kind 1 stops at 13, leaving out "slow",
// "truenode" and "oscapogee" as well as "sevenyear".
std::vector<BodyCode> chartBodyCodes() {
  std::vector<BodyCode> codes;
  for (int number = 1; number <= 13; ++number) {
    if (number != 5) codes.push_back(makeBodyCode(kPlanetKind, number));
  }
  for (int number = 1; number <= 12; ++number) codes.push_back(makeBodyCode(kCuspKind, number));
  codes.push_back(kChartVertex);
  return codes;
}

std::string bodyKey(BodyCode code) {
  const int kind = bodyKind(code);
  const int number = bodyNumber(code);
  if (kind == kPlanetKind && number >= 1 && number <= static_cast<int>(kPlanetKeys.size())) {
    return kPlanetKeys[static_cast<std::size_t>(number - 1)];
  }
  if (kind == kCuspKind) {
    if (number >= 1 && number <= 12) return "cusp" + std::to_string(number);
    if (number == 13) return "vertex";
    // Needs a key of its own: parseBody takes the first code whose key matches, so a shared one
    // would hide the other code.
    if (number == 0) return "vertex0";
  }
  if (kind == kStarKind && number >= 1 && number <= kStarCount) return "star:" + std::to_string(number);
  return {};
}

std::optional<BodyCode> parseBody(std::string_view text, std::string& error) {
  std::string key;
  // std::tolower is undefined for negative values other than EOF, which a plain char above 127 can
  // be, hence the cast.
  for (char c : text) key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  // all_of is true for an empty range, so without the first test empty text would reach std::stol,
  // which throws on it.
  if (!key.empty() && std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // Five digits always fit a long. Leading zeros count: "00258" is the Moon, 1 * 256 + 2, but
    // "000258" is refused.
    if (key.size() <= 5) {
      const long value = std::stol(key);
      // The limit is tested before the casts, so 65793 is refused rather than narrowed to some
      // smaller code.
      if (value <= 65535 && !bodyName(static_cast<BodyCode>(value)).empty()) return static_cast<BodyCode>(value);
    }
    error = "\"" + std::string(text) + "\" is not a body code with a name (planets-db bodies lists them)";
    return std::nullopt;
  }
  for (BodyCode code : namedBodyCodes()) {
    if (bodyKey(code) == key) return code;
  }
  error = "\"" + std::string(text) + "\" is not a body (planets-db bodies lists the names and codes)";
  return std::nullopt;
}

std::optional<std::vector<BodyCode>> parseBodyList(std::string_view text, std::string& error) {
  std::vector<BodyCode> codes;
  std::size_t start = 0;
  // With <= an empty list or a trailing comma still yields an empty item, which parseBody refuses:
  // in "sun," start becomes 4, equal to the size.
  while (start <= text.size()) {
    // find gives npos after the last comma; min turns that into the end of the text.
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const auto code = parseBody(text.substr(start, comma - start), error);
    if (!code) return std::nullopt;
    // Codes are compared, not spellings, so "moon,258" counts as a repeat.
    if (std::find(codes.begin(), codes.end(), *code) != codes.end()) {
      error = "\"" + std::string(text.substr(start, comma - start)) + "\" is given twice";
      return std::nullopt;
    }
    codes.push_back(*code);
    start = comma + 1;
  }
  return codes;
}

}  // namespace planets::tools
