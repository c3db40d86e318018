/*
 * Works out the geometry and aspects of a chart wheel and draws it as SVG. drawWheel turns the
 * ascendant into one reference longitude and hands it to the functions that draw the ring and its
 * contents, which place things on the page through wheelPoint; they must share that reference or
 * the layers would be turned against each other. findAspects and spreadLabels take plain
 * longitudes and answer by index or in input order, so their callers copy the longitudes in body
 * order and use the index to get back to the body. Spread longitudes place labels only; ticks and
 * aspect lines use the true ones.
 */
#include "chart/wheel.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "chart/svg_document.h"

namespace planets::chart {

namespace {

// Glyphs, degree texts and house numbers sit on separate circles, 24 and 30 units apart, so texts
// at one longitude stay clear of each other. At radius 244 the label gap of 8.5 degrees is about
// 36 units, so a smaller radius needs a larger gap.
constexpr double kLabelRadius = 268.0;
constexpr double kDegreeRadius = 244.0;
constexpr double kCuspNumberRadius = 214.0;
// Degrees between body labels: their degrees and minutes (about 31 pixels at
// 9 points) stay apart at the radius they are written at.
constexpr double kLabelGap = 8.5;

// The name is used whole in tooltips and data-sign, and cut to three letters beside the glyph.
struct Sign {
  const char* glyph;
  const char* name;
  const char* fill;  // by element: fire, earth, air, water
};
// The order is fixed by longitude: the index is the longitude divided by 30, rounded down, so 100
// degrees finds entry 3, Cancer. The fills repeat every four entries.
constexpr std::array<Sign, 12> kSigns = {{
    {"\u2648", "Aries", "#fbe3dc"},  {"\u2649", "Taurus", "#e7efd9"},     {"\u264A", "Gemini", "#fdf6d8"},
    {"\u264B", "Cancer", "#dcebf7"}, {"\u264C", "Leo", "#fbe3dc"},        {"\u264D", "Virgo", "#e7efd9"},
    {"\u264E", "Libra", "#fdf6d8"},  {"\u264F", "Scorpio", "#dcebf7"},    {"\u2650", "Sagittarius", "#fbe3dc"},
    {"\u2651", "Capricorn", "#e7efd9"}, {"\u2652", "Aquarius", "#fdf6d8"}, {"\u2653", "Pisces", "#dcebf7"},
}};

constexpr const char* kFont = "DejaVu Sans, Symbola, Noto Sans Symbols, sans-serif";
// Labels are centred vertically on their point by moving the baseline down
// by about half the height of a capital (dy 0.35em): browsers and rsvg-convert
// both honour it, while rsvg-convert ignores dominant-baseline.

double normalized(double degrees) {
  // For finite input, fmod keeps the sign, so a negative remainder gains a full turn: -10 gives
  // 350. A tiny negative can round to exactly 360, so code that derives an index from the result
  // must wrap it.
  if (!std::isfinite(degrees)) return 0.0;  // nothing sensible to draw; never a NaN in the picture
  double d = std::fmod(degrees, 360.0);
  if (d < 0) d += 360.0;
  return d;
}

// Angular distance of two longitudes, 0 to 180.
double separation(double a, double b) {
  // More than half a turn is measured the other way round: 355 and 3 differ by 352, which gives 8.
  const double d = normalized(a - b);
  return d > 180.0 ? 360.0 - d : d;
}

// The extra attributes follow x and y and must not repeat them, since XML forbids duplicate
// attributes in a tag.
Attributes at(const Point& p, Attributes more = {}) {
  Attributes a = {{"x", svgNumber(p.x)}, {"y", svgNumber(p.y)}};
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

// As with at(), the extra attributes must not repeat the four coordinates.
Attributes lineBetween(const Point& a, const Point& b, Attributes more) {
  Attributes l = {{"x1", svgNumber(a.x)}, {"y1", svgNumber(a.y)}, {"x2", svgNumber(b.x)}, {"y2", svgNumber(b.y)}};
  l.insert(l.end(), more.begin(), more.end());
  return l;
}

// Degrees and minutes within the sign: "12°34′".
std::string degreesInSign(double longitude) {
  // Rounds to whole minutes before splitting, so the minutes can never print as 60. 100.5 gives
  // 6030 minutes, 630 within the sign, written as 10 degrees 30.
  const long minutes = std::lround(normalized(longitude) * 60.0) % (30 * 60);
  return std::to_string(minutes / 60) + "\u00B0" + (minutes % 60 < 10 ? "0" : "") + std::to_string(minutes % 60) +
         "\u2032";
}

// One sector of the zodiac ring, from `from` to `to` degrees of longitude.
std::string sectorPath(double from, double to, double reference) {
  // The path follows the outer arc from o1 to o2, steps in to i2, returns along the inner arc to
  // i1 and closes. The return runs the opposite way, so its sweep flag is 1. The large-arc flag of
  // 0 holds only for sectors under 180 degrees.
  const Point o1 = wheelPoint(from, reference, kZodiacOuter);
  const Point o2 = wheelPoint(to, reference, kZodiacOuter);
  const Point i2 = wheelPoint(to, reference, kZodiacInner);
  const Point i1 = wheelPoint(from, reference, kZodiacInner);
  // Growing longitude runs counterclockwise on the screen: sweep flag 0.
  return "M " + svgNumber(o1.x) + " " + svgNumber(o1.y) + " A " + svgNumber(kZodiacOuter) + " " +
         svgNumber(kZodiacOuter) + " 0 0 0 " + svgNumber(o2.x) + " " + svgNumber(o2.y) + " L " + svgNumber(i2.x) +
         " " + svgNumber(i2.y) + " A " + svgNumber(kZodiacInner) + " " + svgNumber(kZodiacInner) + " 0 0 1 " +
         svgNumber(i1.x) + " " + svgNumber(i1.y) + " Z";
}

void drawZodiac(SvgDocument& svg, double reference) {
  svg.open("g", {{"id", "zodiac"}});
  for (std::size_t k = 0; k < kSigns.size(); ++k) {
    const double from = 30.0 * static_cast<double>(k);
    svg.open("g", {{"class", "sign-sector"}, {"data-sign", kSigns[k].name}});
    // A title child is what browsers show as a tooltip for the group.
    svg.text("title", {}, kSigns[k].name);
    svg.element("path", {{"class", "sign"},
                         {"d", sectorPath(from, from + 30.0, reference)},
                         {"fill", kSigns[k].fill},
                         {"stroke", "#555"},
                         {"stroke-width", "1"}});
    // The glyph goes in the middle of the sector, both along the arc and across the ring.
    const Point g = wheelPoint(from + 15.0, reference, (kZodiacOuter + kZodiacInner) / 2.0);
    svg.text("text", at(g, {{"class", "sign-glyph"}, {"font-family", kFont}, {"font-size", "24"},
                            {"text-anchor", "middle"}, {"dy", "0.35em"}}),
             kSigns[k].glyph);
    // The name's first three letters beside the glyph, for a font without it.
    const Point t = wheelPoint(from + 25.0, reference, kZodiacInner + 9.0);
    svg.text("text", at(t, {{"class", "sign-name"}, {"font-family", kFont}, {"font-size", "8"},
                            {"text-anchor", "middle"}, {"dy", "0.35em"}, {"fill", "#666"}}),
             std::string(kSigns[k].name).substr(0, 3));
    svg.close();
  }
  // A tick every 5 degrees, pointing inwards from the ring, with those at multiples of 10 twice as
  // long.
  for (int d = 0; d < 360; d += 5) {
    const double length = d % 10 == 0 ? 8.0 : 4.0;
    svg.element("line", lineBetween(wheelPoint(d, reference, kZodiacInner),
                                    wheelPoint(d, reference, kZodiacInner - length),
                                    {{"class", "degree"}, {"stroke", "#777"}, {"stroke-width", "0.6"}}));
  }
  svg.close();
}

void drawHouses(SvgDocument& svg, const WheelInput& input, double reference) {
  svg.open("g", {{"id", "houses"}});
  for (std::size_t i = 0; i < input.cusps.size(); ++i) {
    // An unknown cusp loses both its line and its number; the other houses are still drawn.
    if (!input.cusps[i]) continue;
    const double c = *input.cusps[i];
    // Indexes 0, 3, 6 and 9, which are houses 1, 4, 7 and 10, get the heavier line.
    const bool angular = i % 3 == 0;
    svg.element("line", lineBetween(wheelPoint(c, reference, kAspectRadius), wheelPoint(c, reference, kZodiacInner),
                                    {{"class", "cusp"},
                                     {"data-house", std::to_string(i + 1)},
                                     {"stroke", angular ? "#222" : "#888"},
                                     {"stroke-width", angular ? "1.6" : "0.8"}}));
    // The number in the house, just past its cusp (halfway when the next cusp is known).
    const auto& next = input.cusps[(i + 1) % 12];
    // Normalizing carries the span across 0 Aries: from 350 to 20 is 30 degrees. The number sits 6
    // degrees past the cusp, or at the middle of a house narrower than 12; one of 8 degrees has it
    // at 4.
    const double span = next ? normalized(*next - c) : 30.0;
    const Point p = wheelPoint(c + std::min(span / 2.0, 6.0), reference, kCuspNumberRadius);
    svg.text("text", at(p, {{"class", "cusp-number"}, {"font-family", kFont}, {"font-size", "11"},
                            {"text-anchor", "middle"}, {"dy", "0.35em"}, {"fill", "#555"}}),
             std::to_string(i + 1));
  }
  svg.close();
}

void drawAxes(SvgDocument& svg, const WheelInput& input, double reference) {
  svg.open("g", {{"id", "axes"}});
  // A std::string rather than a pointer, so that the labels below can be joined to it with +.
  const std::string mark = input.axesFromFrame ? "*" : "";
  // Draws a full diameter, reaching 6 units beyond the ring at both ends, with the labels a
  // further 16 out. The second end is the first plus 180, so one longitude fixes both.
  const auto axis = [&](double longitude, const char* from, const char* to, const char* kind) {
    const Point a = wheelPoint(longitude, reference, kZodiacOuter + 6.0);
    const Point b = wheelPoint(longitude + 180.0, reference, kZodiacOuter + 6.0);
    svg.element("line", lineBetween(a, b, {{"class", "axis"}, {"data-axis", kind}, {"stroke", "#000"},
                                           {"stroke-width", "1.4"}, {"stroke-dasharray", "6 3"}}));
    svg.text("text", at(wheelPoint(longitude, reference, kZodiacOuter + 22.0),
                        {{"class", "axis-label"}, {"font-family", kFont}, {"font-size", "13"},
                         {"text-anchor", "middle"}, {"dy", "0.35em"}}),
             from + mark);
    svg.text("text", at(wheelPoint(longitude + 180.0, reference, kZodiacOuter + 22.0),
                        {{"class", "axis-label"}, {"font-family", kFont}, {"font-size", "13"},
                         {"text-anchor", "middle"}, {"dy", "0.35em"}}),
             to + mark);
  };
  // The two axes are independent: either may be missing without affecting the other.
  if (input.ascendant) axis(*input.ascendant, "Asc", "Dsc", "ascendant");
  if (input.midheaven) axis(*input.midheaven, "MC", "IC", "midheaven");
  svg.close();
}

// The colours follow the order of majorAspects, so the two tables must be changed together. The
// remainder keeps a kind beyond the table in range by reusing colours.
const char* aspectColour(std::size_t kind) {
  static constexpr std::array<const char*, 5> kColours = {"#777777", "#1f6fd1", "#d1301f", "#1f9d3a", "#b01fa0"};
  return kColours[kind % kColours.size()];
}

void drawAspects(SvgDocument& svg, const WheelInput& input, double reference) {
  std::vector<double> longitudes;
  // Kept in the order of input.bodies, because the indexes in each AspectLine are used on that
  // list.
  for (const WheelBody& b : input.bodies) longitudes.push_back(b.longitude);
  svg.open("g", {{"id", "aspects"}});
  svg.element("circle", {{"cx", svgNumber(kWheelCentreX)}, {"cy", svgNumber(kWheelCentreY)},
                         {"r", svgNumber(kAspectRadius)}, {"fill", "none"}, {"stroke", "#999"}});
  for (const AspectLine& a : findAspects(longitudes)) {
    const AspectKind& kind = majorAspects()[a.kind];
    const WheelBody& one = input.bodies[a.first];
    const WheelBody& two = input.bodies[a.second];
    // Opened as an element with content, not written with element(), because the line holds a
    // title as its tooltip.
    svg.open("line", lineBetween(wheelPoint(one.longitude, reference, kAspectRadius),
                                 wheelPoint(two.longitude, reference, kAspectRadius),
                                 {{"class", "aspect"},
                                  {"data-aspect", kind.name},
                                  {"data-bodies", std::to_string(one.code) + " " + std::to_string(two.code)},
                                  {"stroke", aspectColour(a.kind)},
                                  {"stroke-width", "1"}}));
    // An orb is far below 30 degrees, so taking it within a sign leaves it unchanged and only
    // formats it.
    svg.text("title", {}, one.name + " " + kind.name + " " + two.name + ", orb " + degreesInSign(a.orb));
    svg.close();
  }
  svg.close();
}

void drawBodies(SvgDocument& svg, const WheelInput& input, double reference) {
  std::vector<double> longitudes;
  for (const WheelBody& b : input.bodies) longitudes.push_back(b.longitude);
  // Entry k belongs to body k, however the labels were ordered while being spread.
  const std::vector<double> labels = spreadLabels(longitudes, kLabelGap);
  svg.open("g", {{"id", "bodies"}});
  for (std::size_t k = 0; k < input.bodies.size(); ++k) {
    const WheelBody& b = input.bodies[k];
    svg.open("g", {{"class", "body"}, {"data-code", std::to_string(b.code)}, {"data-longitude", svgNumber(b.longitude)}});
    // The remainder by 12 covers a normalized longitude of exactly 360, which would otherwise
    // index past Pisces.
    svg.text("title", {}, b.name + " " + degreesInSign(b.longitude) + " " + kSigns[static_cast<std::size_t>(normalized(b.longitude) / 30.0) % 12].name);
    // The tick at the true place, and a thin lead to the label where it was pushed aside.
    svg.element("line", lineBetween(wheelPoint(b.longitude, reference, kTickInner),
                                    wheelPoint(b.longitude, reference, kZodiacInner),
                                    {{"class", "tick"}, {"stroke", "#000"}, {"stroke-width", "2"}}));
    // Drawn for every body; where the label was not moved it simply runs along the radius. It ends
    // 12 units outside the glyph's centre rather than on it.
    svg.element("line", lineBetween(wheelPoint(b.longitude, reference, kTickInner),
                                    wheelPoint(labels[k], reference, kLabelRadius + 12.0),
                                    {{"class", "lead"}, {"stroke", "#999"}, {"stroke-width", "0.6"}}));
    svg.text("text", at(wheelPoint(labels[k], reference, kLabelRadius),
                        {{"class", "body-glyph"}, {"font-family", kFont}, {"font-size", "18"},
                         {"text-anchor", "middle"}, {"dy", "0.35em"}}),
             b.glyph);
    // Stands at the spread position but states the true longitude.
    svg.text("text", at(wheelPoint(labels[k], reference, kDegreeRadius),
                        {{"class", "body-degrees"}, {"font-family", kFont}, {"font-size", "9"},
                         {"text-anchor", "middle"}, {"dy", "0.35em"}}),
             degreesInSign(b.longitude));
    svg.close();
  }
  svg.close();
}

void drawLegend(SvgDocument& svg, const WheelInput& input) {
  svg.open("g", {{"id", "legend"}, {"font-family", kFont}, {"font-size", "12"}});
  double y = kWheelCentreY + kZodiacOuter + 52.0;
  std::string aspects = "Aspects (orb):";
  for (std::size_t k = 0; k < majorAspects().size(); ++k) {
    const AspectKind& a = majorAspects()[k];
    // The casts drop fractions, so an angle or orb that is not whole would be listed shortened.
    aspects += std::string(k == 0 ? " " : ", ") + a.name + " " + std::to_string(static_cast<int>(a.angle)) +
               "\u00B0 (" + std::to_string(static_cast<int>(a.orb)) + "\u00B0)";
  }
  svg.text("text", {{"x", "20"}, {"y", svgNumber(y)}}, aspects);
  std::string line;
  for (const WheelBody& b : input.bodies) {
    const std::string item = b.glyph + " " + b.name;
    // Starts a new line before the item that would pass 110. The size counts UTF-8 bytes, not
    // characters, so a glyph of three bytes uses up three.
    if (line.size() + item.size() > 110) {
      y += 16.0;
      svg.text("text", {{"x", "20"}, {"y", svgNumber(y)}}, line);
      line.clear();
    }
    line += (line.empty() ? "" : "   ") + item;
  }
  // The last line is still unwritten when the loop ends; without bodies there is none.
  if (!line.empty()) {
    y += 16.0;
    svg.text("text", {{"x", "20"}, {"y", svgNumber(y)}}, line);
  }
  for (const std::string& note : input.notes) {
    y += 16.0;
    svg.text("text", {{"x", "20"}, {"y", svgNumber(y)}, {"class", "note"}}, note);
  }
  svg.close();
}

}  // namespace

// Built on the first call and kept for the whole run, so the reference stays valid. Positions
// matter: AspectLine stores its kind as an index into this list.
const std::vector<AspectKind>& majorAspects() {
  static const std::vector<AspectKind> kAspects = {{0.0, 8.0, "conjunction"},
                                                    {60.0, 6.0, "sextile"},
                                                    {90.0, 7.0, "square"},
                                                    {120.0, 8.0, "trine"},
                                                    {180.0, 8.0, "opposition"}};
  return kAspects;
}

// Visits each pair once with first below second, so the result is ordered by first and then by
// second. Fewer than two longitudes give no lines.
std::vector<AspectLine> findAspects(const std::vector<double>& longitudes) {
  std::vector<AspectLine> lines;
  for (std::size_t i = 0; i < longitudes.size(); ++i) {
    for (std::size_t j = i + 1; j < longitudes.size(); ++j) {
      const double d = separation(longitudes[i], longitudes[j]);
      for (std::size_t k = 0; k < majorAspects().size(); ++k) {
        const double orb = std::fabs(d - majorAspects()[k].angle);
        // The limit is inclusive. Sextiles end at 66, squares cover 83 to 97 and trines begin at
        // 112; if wider orbs made these ranges meet, table order would decide, not the closest
        // aspect. Longitudes 10 and 75 are 65 apart, a sextile with orb 5.
        if (orb <= majorAspects()[k].orb) {
          lines.push_back({i, j, k, orb});
          break;  // the orbs do not overlap: one aspect a pair
        }
      }
    }
  }
  return lines;
}

// An ordinary mathematical angle, counterclockwise from the right, so the 180 puts the reference
// at the left.
double wheelAngle(double longitude, double reference) { return normalized(180.0 + longitude - reference); }

Point wheelPoint(double longitude, double reference, double radius) {
  const double a = wheelAngle(longitude, reference) * std::numbers::pi / 180.0;
  // The sine is subtracted because y grows downwards: longitude 90 with reference 0 has angle 270
  // and sine -1, which lands below the centre.
  return {kWheelCentreX + radius * std::cos(a), kWheelCentreY - radius * std::sin(a)};
}

// Solves the circle as a line: sort, cut at the widest empty stretch, unwrap, then join neighbours
// that are too close into crowds and space each crowd evenly around the mean of its true
// longitudes. Results come back in input order, from 0 to 360.
std::vector<double> spreadLabels(const std::vector<double>& longitudes, double gap) {
  const std::size_t n = longitudes.size();
  if (n == 0) return {};
  // Shrinks the gap when the labels need more than a full turn: 60 labels at 7 degrees would take
  // 420, so they get 6.
  gap = std::min(gap, 360.0 / static_cast<double>(n));
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  // Sorts indexes instead of values, so the results can be put back in the caller's order.
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return normalized(longitudes[a]) < normalized(longitudes[b]); });
  // Cut the circle in its widest empty stretch, so that no crowd straddles the cut.
  std::size_t start = 0;
  // Below any real width, so the first stretch is accepted even when it is 0.
  double widest = -1.0;
  for (std::size_t k = 0; k < n; ++k) {
    const double empty = normalized(longitudes[order[(k + 1) % n]] - longitudes[order[k]]);
    // A single label, or labels that all coincide, would show no empty stretch at all. The step
    // from the last back to the first then counts as the full circle, which makes the cut there.
    const double width = n == 1 ? 360.0 : (empty == 0.0 && k + 1 == n ? 360.0 : empty);
    if (width > widest) {
      widest = width;
      start = (k + 1) % n;
    }
  }
  std::vector<double> line(n);  // unwrapped longitudes along the cut circle
  const double origin = normalized(longitudes[order[start]]);
  for (std::size_t k = 0; k < n; ++k) {
    // Measured onwards from the first label after the cut, so values never decrease and may pass
    // 360: 358.5, 359 and 1 become 358.5, 359 and 361.
    line[k] = origin + normalized(longitudes[order[(start + k) % n]] - origin);
  }
  // The true positions in line stay untouched, because each merge takes its mean from them and not
  // from labels already moved.
  std::vector<double> placed = line;
  // An inclusive range of positions in line. The crowds stay in order and together cover all
  // positions without gaps.
  struct Crowd {
    std::size_t first;
    std::size_t last;
  };
  std::vector<Crowd> crowds;
  for (std::size_t k = 0; k < n; ++k) crowds.push_back({k, k});
  // Starts again from the first crowd after each merge, since a crowd that has widened may now
  // reach the one before it. A merge removes one crowd, so the loop ends after at most n - 1 of
  // them.
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t c = 0; c + 1 < crowds.size(); ++c) {
      // The tolerance keeps labels set exactly one gap apart from being merged again through
      // rounding.
      if (placed[crowds[c + 1].first] - placed[crowds[c].last] >= gap - 1e-9) continue;
      crowds[c].last = crowds[c + 1].last;
      crowds.erase(crowds.begin() + static_cast<std::ptrdiff_t>(c + 1));
      const Crowd& m = crowds[c];
      const double count = static_cast<double>(m.last - m.first + 1);
      const double middle = std::accumulate(line.begin() + static_cast<std::ptrdiff_t>(m.first),
                                            line.begin() + static_cast<std::ptrdiff_t>(m.last + 1), 0.0) /
                            count;
      for (std::size_t k = m.first; k <= m.last; ++k) {
        // With gap 7, labels 10 and 11 first move to 7 and 14. That is too close to 12, so the
        // three merge around 11 with offsets -7, 0 and 7, giving 4, 11 and 18.
        placed[k] = middle + (static_cast<double>(k - m.first) - (count - 1.0) / 2.0) * gap;
      }
      merged = true;
      break;
    }
  }
  std::vector<double> result(n);
  // Undoes the rotation and the sort with the same index expression that filled line.
  for (std::size_t k = 0; k < n; ++k) result[order[(start + k) % n]] = normalized(placed[k]);
  return result;
}

std::string drawWheel(const WheelInput& input) {
  // Without an ascendant, 0 Aries is placed at the left.
  const double reference = normalized(input.ascendant.value_or(0.0));
  SvgDocument svg(kWheelWidth, kWheelHeight);
  // The page comes first because it paints the background. After it, later groups cover earlier
  // ones: axes lie over aspect lines, and body ticks and labels over the axes.
  svg.page(input.title, 20.0, 14.0);
  drawZodiac(svg, reference);
  drawHouses(svg, input, reference);
  drawAspects(svg, input, reference);
  drawAxes(svg, input, reference);
  drawBodies(svg, input, reference);
  drawLegend(svg, input);
  return svg.finish();
}

}  // namespace planets::chart
