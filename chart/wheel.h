// The chart wheel: the zodiac ring with its twelve signs, the house cusps and
// the two axes, each body at its ecliptic longitude, and the major aspects
// between the bodies as lines across the middle. The Ascendant is drawn at
// the left (9 o'clock) and longitudes grow counterclockwise, as charts are
// read; without an Ascendant, 0 degrees Aries is at the left.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace planets::chart {

struct WheelBody {
  int code = 0;        // the body code, kept in the picture for readers of the SVG
  std::string glyph;   // drawn on the wheel
  std::string name;    // its text form, in the legend and the tooltip
  double longitude = 0.0;
};

struct WheelInput {
  std::vector<std::string> title;                  // lines at the top
  std::array<std::optional<double>, 12> cusps{};   // houses 1 to 12
  std::optional<double> ascendant;
  std::optional<double> midheaven;
  bool axesFromFrame = false;  // the axes are the event's frame, not cusps 1 and 10
  std::vector<WheelBody> bodies;
  std::vector<std::string> notes;  // lines at the foot
};

// A major aspect and the orb it is drawn within.
struct AspectKind {
  double angle;
  double orb;
  const char* name;
};
const std::vector<AspectKind>& majorAspects();

struct AspectLine {
  std::size_t first = 0;  // indices into the bodies
  std::size_t second = 0;
  std::size_t kind = 0;   // index into majorAspects()
  double orb = 0.0;       // how far from exact, degrees
};

// Every pair of longitudes whose angular distance is within the orb of a
// major aspect, in index order.
std::vector<AspectLine> findAspects(const std::vector<double>& longitudes);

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

// The whole picture as an SVG 1.1 document.
std::string drawWheel(const WheelInput& input);

// Geometry of the picture, for its readers and tests.
inline constexpr double kWheelWidth = 820.0;
inline constexpr double kWheelHeight = 1060.0;
inline constexpr double kWheelCentreX = 410.0;
inline constexpr double kWheelCentreY = 520.0;
inline constexpr double kZodiacOuter = 360.0;
inline constexpr double kZodiacInner = 310.0;
inline constexpr double kTickInner = 296.0;  // a body's tick runs from here to the zodiac's inner edge
inline constexpr double kAspectRadius = 200.0;

}  // namespace planets::chart
