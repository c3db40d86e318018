// The chart wheel: the zodiac ring with its twelve signs, the house cusps
// with their degrees at the rim, the Ascendant-Descendant and Midheaven-IC
// axes, each body at its ecliptic longitude with its sign, degree, minute and
// a retrograde mark, and the major aspects between them as lines across the
// middle; under the wheel a key to the aspects, a table of the positions and
// a grid of the aspects. A second chart (another event of the same object,
// or another object) may stand in an outer ring around the first, with the
// aspects between the two rings. The Ascendant is drawn at the left (9
// o'clock) and longitudes grow counterclockwise, as charts are read; without
// an Ascendant, 0 degrees Aries is at the left.
//
// Every element a reader may count carries its meaning in attributes:
// data-body (the body's short name, as planets-db bodies lists it; "asc" and
// "mc" for the angles), data-longitude (degrees, six decimals), data-speed
// (degrees a day, six decimals, where known), data-ring (1 inner, 2 outer),
// data-cusp (1-12), data-aspect (its name) with data-orb (degrees, six
// decimals).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace planets::chart {

struct WheelBody {
  std::string key;     // the short name (data-body)
  std::string glyph;   // drawn on the wheel
  std::string name;    // its text form, in the table and the tooltip
  double longitude = 0.0;
  std::optional<double> speed;  // degrees a day; negative: retrograde
  std::optional<int> house;     // 1-12 in the inner chart's houses, for the table
  // An angle of the chart (the Vertex): aspects to it take the narrower orbs
  // of the angles, as those to the Ascendant and Midheaven do.
  bool angle = false;
};

struct WheelInput {
  std::vector<std::string> title;                  // lines at the top, the first larger
  std::array<std::optional<double>, 12> cusps{};   // houses 1 to 12 of the inner chart
  std::optional<double> ascendant;
  std::optional<double> midheaven;
  bool axesFromFrame = false;  // the axes are the event's frame, not cusps 1 and 10
  std::vector<WheelBody> bodies;                   // the inner ring
  std::optional<std::vector<WheelBody>> outer;     // the outer ring, when there are two
  std::vector<std::string> notes;                  // lines at the foot
};

// A major aspect, its glyph, and the orbs it is drawn within: between two
// bodies, and when one of the two is an angle (Ascendant, Midheaven, Vertex).
struct AspectKind {
  double angle;
  double orb;
  double angleOrb;
  const char* name;
  const char* glyph;
};
const std::vector<AspectKind>& majorAspects();

// A point that aspects are looked for between.
struct AspectPoint {
  double longitude = 0.0;
  bool angle = false;
};

struct AspectLine {
  std::size_t first = 0;  // indices into the points (of the first ring)
  std::size_t second = 0;  // indices into the points (of the second ring, or the same)
  std::size_t kind = 0;   // index into majorAspects()
  double orb = 0.0;       // how far from exact, degrees
};

// Every pair of points whose angular distance is within the orb of a major
// aspect, in index order; the orb is the angles' when either point is an
// angle, and two angles are not paired (their distance is the frame's, not
// an aspect).
std::vector<AspectLine> findAspects(const std::vector<AspectPoint>& points);
// The same between every point of `inner` and every point of `outer`.
std::vector<AspectLine> findAspects(const std::vector<AspectPoint>& inner, const std::vector<AspectPoint>& outer);

// The direction of a longitude on the wheel, in degrees counterclockwise from
// the 3 o'clock direction: `reference` (the Ascendant) is at 180.
double wheelAngle(double longitude, double reference);

struct Point {
  double x = 0.0;
  double y = 0.0;
};
// The point at `radius` from the wheel's centre in the direction of the
// longitude, in SVG coordinates (y grows downwards).
Point wheelPoint(double longitude, double reference, double radius);

// Where the labels of bodies at these longitudes go so that no two are closer
// than `gap` degrees (the crowd is spread evenly around its middle). Returns
// one longitude per input, in the input's order; bodies far from each other
// keep their own.
std::vector<double> spreadLabels(const std::vector<double>& longitudes, double gap);

// Degrees and minutes within the sign, the minutes cut (not rounded), so
// that 29 degrees 59.9 minutes stays in its sign: {29, 59, sign index 0-11}.
struct SignPosition {
  int sign = 0;
  int degrees = 0;
  int minutes = 0;
};
SignPosition signPosition(double longitude);
// "12°♉34′"
std::string zodiacText(double longitude);

// The whole picture as an SVG 1.1 document.
std::string drawWheel(const WheelInput& input);

// Geometry of the picture, for its readers and tests: user units (the
// viewBox), the page 200 by 270 millimetres, inside both A4 and Letter.
inline constexpr double kWheelWidth = 800.0;
inline constexpr double kWheelHeight = 1080.0;
inline constexpr double kWheelCentreX = 400.0;
inline constexpr double kWheelCentreY = 460.0;
inline constexpr double kZodiacOuter = 290.0;
inline constexpr double kZodiacInner = 252.0;
inline constexpr double kTickLength = 8.0;  // a body's tick runs inwards from its ring's outer edge

}  // namespace planets::chart
