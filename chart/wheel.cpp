/*
 * Draws an astrological wheel with its tables as one SVG page. drawWheel takes the Ascendant, or 0
 * degrees without one, as the reference that wheelPoint puts at the left, and hands it to each
 * part of the wheel so that the rings line up. Bodies and angles become Points, findAspects pairs
 * them by index, and the resulting lines feed both the aspect circle and the grid. spreadLabels
 * moves crowded labels apart while ticks and cusp lines stay at the true longitudes. The order of
 * the draw calls matters, since SVG paints later elements over earlier ones.
 */
#include "chart/wheel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <numeric>
#include <string_view>
#include <tuple>

#include "chart/svg_document.h"

namespace planets::chart {

namespace {

constexpr const char* kFont = SvgDocument::kFontFamily;
constexpr const char* kRetrograde = "\u211E";
// Labels are centred vertically on their point by moving the baseline down
// by about half the height of a capital (dy 0.35em): browsers and rsvg-convert
// both honour it, while rsvg-convert ignores dominant-baseline.
constexpr const char* kMiddle = "0.35em";

struct Sign {
  const char* glyph;
  const char* name;
  const char* fill;  // by element: fire, earth, air, water
};
// Indexed by the sign number from signPosition, and drawZodiac places entry k at 30 * k degrees,
// so the order must stay that of the zodiac from Aries on. The fills repeat every four signs.
constexpr std::array<Sign, 12> kSigns = {{
    {"\u2648", "Aries", "#fbe3dc"},  {"\u2649", "Taurus", "#e7efd9"},     {"\u264A", "Gemini", "#fdf6d8"},
    {"\u264B", "Cancer", "#dcebf7"}, {"\u264C", "Leo", "#fbe3dc"},        {"\u264D", "Virgo", "#e7efd9"},
    {"\u264E", "Libra", "#fdf6d8"},  {"\u264F", "Scorpio", "#dcebf7"},    {"\u2650", "Sagittarius", "#fbe3dc"},
    {"\u2651", "Capricorn", "#e7efd9"}, {"\u2652", "Aquarius", "#fdf6d8"}, {"\u2653", "Pisces", "#dcebf7"},
}};

double normalized(double degrees) {
  if (!std::isfinite(degrees)) return 0.0;  // nothing sensible to draw; never a NaN in the picture
  // fmod keeps the sign of its first argument: -30 stays -30 and the next step lifts it to 330,
  // while 750 becomes 30.
  double d = std::fmod(degrees, 360.0);
  if (d < 0) d += 360.0;
  return d;
}

// Angular distance of two longitudes, 0 to 180.
double separation(double a, double b) {
  // The difference may come out the long way round: 350 and 10 give 340, which is turned into 20;
  // 10 and 350 give -340, normalized to 20 at once.
  const double d = normalized(a - b);
  return d > 180.0 ? 360.0 - d : d;
}

// Used for the data attributes, which carry finer values than the two decimals of the drawing's
// coordinates. A value that is not finite is written as zero.
std::string sixDecimals(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", std::isfinite(value) ? value : 0.0);
  std::string s = buf;
  if (s == "-0.000000") s = "0.000000";
  return s;
}

// Degrees and minutes of an orb: "2°05′" (minutes cut, as on the labels).
std::string orbText(double orb) {
  // Degrees and minutes are both taken from one whole count of minutes, so they cannot disagree:
  // 2.0999 degrees is 125.994 minutes, cut to 125 and written 2°05′. The tiny addend keeps a whole
  // minute that is stored slightly low from losing one.
  const long minutes = static_cast<long>(std::floor(std::max(orb, 0.0) * 60.0 + 1e-7));
  return std::to_string(minutes / 60) + "\u00B0" + (minutes % 60 < 10 ? "0" : "") + std::to_string(minutes % 60) +
         "\u2032";
}

// The width of a text in a font size, near enough to keep labels apart:
// figures and Latin letters about 0.62 em, symbols 0.85 em, CJK a whole em.
double textWidth(std::string_view text, double size) {
  double em = 0.0;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    std::uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
    // The second condition stops at the end of the text when the last sequence is cut short.
    for (std::size_t k = 1; k < n && i + k < text.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    }
    i += n;
    if (cp == ' ') {
      em += 0.32;
    } else if (cp == 0x00B0 || cp == 0x2032) {
      em += 0.4;
    } else if (cp < 0x2000) {
      em += 0.64;
    } else if (cp >= 0x2E80) {
      em += 1.0;
    } else {
      em += 0.9;
    }
  }
  return em * size;
}

// How far a text box of this width and height reaches from its centre
// towards (and away from) the wheel's centre when it stands at `angle`
// degrees: half its width where it lies across a horizontal radius, half
// its height across a vertical one.
double radialExtent(double angle, double width, double height) {
  const double a = angle * std::numbers::pi / 180.0;
  // At 0 degrees this is half the width, at 90 half the height. In between both parts count, so a
  // text on a diagonal can reach further than half its width.
  return std::fabs(std::cos(a)) * width / 2.0 + std::fabs(std::sin(a)) * height / 2.0;
}

constexpr double kLineHeight = 1.2;  // a text box's height, in em

Attributes at(const Point& p, Attributes more = {}) {
  Attributes a = {{"x", svgNumber(p.x)}, {"y", svgNumber(p.y)}};
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

Attributes lineBetween(const Point& a, const Point& b, Attributes more) {
  Attributes l = {{"x1", svgNumber(a.x)}, {"y1", svgNumber(a.y)}, {"x2", svgNumber(b.x)}, {"y2", svgNumber(b.y)}};
  l.insert(l.end(), more.begin(), more.end());
  return l;
}

// The shared attributes of a centred text. The extra ones are appended without a check for
// repeats, so they must not name an attribute already set here: XML forbids the same attribute
// twice in one tag.
Attributes label(const Point& p, const char* cls, double size, Attributes more = {}) {
  Attributes a = at(p, {{"class", cls}, {"font-size", svgNumber(size)}, {"text-anchor", "middle"}, {"dy", kMiddle}});
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

void circle(SvgDocument& svg, double radius, const char* stroke, const char* cls) {
  svg.element("circle", {{"class", cls}, {"cx", svgNumber(kWheelCentreX)}, {"cy", svgNumber(kWheelCentreY)},
                         {"r", svgNumber(radius)}, {"fill", "none"}, {"stroke", stroke}});
}

// One sector of the zodiac ring, from `from` to `to` degrees of longitude.
std::string sectorPath(double from, double to, double reference) {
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

const char* aspectColour(std::size_t kind) {
  static constexpr std::array<const char*, 5> kColours = {"#777777", "#1f6fd1", "#d1301f", "#1f9d3a", "#b01fa0"};
  // The colours stand in the same order as majorAspects, so a change to that table needs the same
  // change here. The modulo keeps the index inside the array.
  return kColours[kind % kColours.size()];
}

// The bands of the wheel: where each ring's bodies are written, the circle
// the aspects are drawn in, and where the house numbers go.
struct Layout {
  double outerRing = kZodiacInner;  // outer edge of the outer ring's band (ring 2 when there are two)
  double innerRing = kZodiacInner;  // outer edge of ring 1's band
  double aspects = 152.0;
  double houseNumbers = 141.0;
  double glyphSize = 15.0;
  double degreeSize = 9.0;
  double signSize = 10.0;
  double minuteSize = 8.0;
};

Layout layoutFor(bool twoRings) {
  Layout l;
  if (twoRings) {
    // Two columns of labels must now fit between the zodiac and the aspect circle, so ring 1
    // starts further in, the inner circles shrink and the type is smaller. outerRing keeps its
    // default and so stays against the zodiac.
    l.innerRing = 167.0;
    l.aspects = 80.0;
    l.houseNumbers = 68.0;
    l.glyphSize = 13.0;
    l.degreeSize = 8.0;
    l.signSize = 9.0;
    l.minuteSize = 7.0;
  }
  return l;
}

// The labels of one body, written from the ring's edge inwards: its glyph,
// the degrees, the sign's glyph, the minutes with a retrograde mark after
// them (a span of their text, so that the column grows no deeper).
struct BodyLabel {
  std::string text;
  const char* cls;
  double size;
  std::string mark;
};

std::vector<BodyLabel> labelsOf(const WheelBody& b, const Layout& l) {
  const SignPosition s = signPosition(b.longitude);
  std::string minutes = (s.minutes < 10 ? "0" : "") + std::to_string(s.minutes) + "\u2032";
  std::vector<BodyLabel> labels = {{b.glyph, "body-glyph", l.glyphSize, ""},
                                   {std::to_string(s.degrees) + "\u00B0", "body-degrees", l.degreeSize, ""},
                                   {kSigns[static_cast<std::size_t>(s.sign)].glyph, "body-sign", l.signSize, ""},
                                   {minutes, "body-minutes", l.minuteSize, b.speed && *b.speed < 0.0 ? kRetrograde : ""}};
  return labels;
}

// The widest label of a ring's bodies, for the gap their columns keep.
double widestLabel(const Layout& l) {
  return std::max({textWidth("\u2609", l.glyphSize), textWidth("29\u00B0", l.degreeSize),
                   textWidth("\u2648", l.signSize), textWidth("59\u2032\u211E", l.minuteSize)});
}

// How deep a body's column of labels reaches inwards in the worst direction.
double columnDepth(const Layout& l) {
  const double w = widestLabel(l);
  // Must agree with the steps drawRing takes: the tick, a space of 3, then for each label twice
  // its extent and 2 more. There are four labels; the fifth share is a reserve for diagonal
  // positions, where an extent exceeds half the width.
  return kTickLength + 3.0 + 5.0 * (w + 2.0);
}

void drawZodiac(SvgDocument& svg, double reference) {
  svg.open("g", {{"id", "zodiac"}, {"font-family", kFont}});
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
    const Point g = wheelPoint(from + 15.0, reference, (kZodiacOuter + kZodiacInner) / 2.0);
    svg.text("text", label(g, "sign-glyph", 22.0), kSigns[k].glyph);
    svg.close();
  }
  // Drawn after the sectors, whose fill would otherwise cover the marks. They start on the ring's
  // inner edge and point outwards, longer at the multiples of ten.
  for (int d = 0; d < 360; d += 5) {
    const double length = d % 10 == 0 ? 7.0 : 4.0;
    svg.element("line", lineBetween(wheelPoint(d, reference, kZodiacInner),
                                    wheelPoint(d, reference, kZodiacInner + length),
                                    {{"class", "degree"}, {"stroke", "#777"}, {"stroke-width", "0.6"}}));
  }
  svg.close();
}

// A text at the rim, outside the zodiac, with what it stands for.
struct RimLabel {
  double longitude = 0.0;
  std::string text;
  double size = 8.0;
  bool bold = false;
  Attributes data;
  const char* name = nullptr;  // an axis's name, written beyond it ("Asc")
  bool prominent = false;      // Ascendant and Midheaven
};

void drawRim(SvgDocument& svg, const WheelInput& input, double reference) {
  std::vector<RimLabel> labels;
  // When the axes do not come from the frame, the cusp labels also carry the axis names; otherwise
  // the cusps are labelled plainly and the angles get labels of their own below.
  const bool onCusps = !input.axesFromFrame;
  for (std::size_t i = 0; i < input.cusps.size(); ++i) {
    if (!input.cusps[i]) continue;
    RimLabel r;
    r.longitude = *input.cusps[i];
    r.text = zodiacText(r.longitude);
    r.data = {{"data-cusp", std::to_string(i + 1)}, {"data-longitude", sixDecimals(r.longitude)}};
    // Index 0 is the first cusp and index 9 the tenth, named only when the matching angle is
    // given. The comma joins both assignments into the one statement the condition governs. The
    // seventh and fourth cusps are named below but stay in the small type.
    if (onCusps && input.ascendant && i == 0) r.name = "Asc", r.prominent = true;
    if (onCusps && input.midheaven && i == 9) r.name = "MC", r.prominent = true;
    if (onCusps && input.ascendant && i == 6) r.name = "Dsc";
    if (onCusps && input.midheaven && i == 3) r.name = "IC";
    labels.push_back(r);
  }
  // Also taken when no cusp is known at all, since there would be no cusp label to hang the names
  // on. Here the Ascendant and Midheaven are labelled, not the points opposite them.
  if (!onCusps || std::none_of(input.cusps.begin(), input.cusps.end(), [](const auto& c) { return c.has_value(); })) {
    const auto angle = [&](const std::optional<double>& at, const char* key, const char* name) {
      if (!at) return;
      RimLabel r;
      r.longitude = *at;
      r.text = zodiacText(*at);
      r.data = {{"data-body", key}, {"data-longitude", sixDecimals(*at)}};
      r.name = name;
      r.prominent = true;
      labels.push_back(r);
    };
    angle(input.ascendant, "asc", "Asc");
    angle(input.midheaven, "mc", "MC");
  }
  // Sizes have to be settled before the widths are measured, because the gap between labels
  // depends on them.
  for (RimLabel& r : labels) {
    if (r.prominent) r.size = 11.0, r.bold = true;
  }
  // Leaves before the group is opened, so no empty rim group is written.
  if (labels.empty()) return;

  const double rim = kZodiacOuter + 5.0;
  double widest = 0.0;
  for (const RimLabel& r : labels) widest = std::max(widest, textWidth(r.text, r.size) * (r.bold ? 1.1 : 1.0));
  std::vector<double> longitudes;
  for (const RimLabel& r : labels) longitudes.push_back(r.longitude);
  // Turns a length along the circle into degrees: the widest label plus 4 units, divided by a
  // radius a little outside the rim, gives radians. One gap serves all labels, so it is sized for
  // the widest of them.
  const double gap = (widest + 4.0) / (rim + 12.0) * 180.0 / std::numbers::pi;
  const std::vector<double> placed = spreadLabels(longitudes, gap);

  svg.open("g", {{"id", "rim"}, {"font-family", kFont}});
  for (std::size_t k = 0; k < labels.size(); ++k) {
    const RimLabel& r = labels[k];
    // The extent is taken at the angle where the label ends up, not at its true longitude, because
    // that is where its box has to clear the zodiac.
    const double angle = wheelAngle(placed[k], reference);
    const double width = textWidth(r.text, r.size) * (r.bold ? 1.1 : 1.0);
    const double extent = radialExtent(angle, width, r.size * kLineHeight);
    Attributes more = r.data;
    if (r.bold) more.push_back({"font-weight", "bold"});
    // Moving the centre out by the extent sets the near side of the box on the rim, whatever the
    // angle.
    svg.text("text", label(wheelPoint(placed[k], reference, rim + extent), r.name && r.prominent ? "angle-degrees" : "cusp-degrees",
                           r.size, more),
             r.text);
    if (r.name != nullptr) {
      const double nameSize = r.prominent ? 12.0 : 9.0;
      const double nameExtent = radialExtent(angle, textWidth(r.name, nameSize) * 1.1, nameSize * kLineHeight);
      // Past the whole depth of the degrees label, which is twice its extent, then 3 units of
      // space and half the depth of the name itself.
      svg.text("text",
               label(wheelPoint(placed[k], reference, rim + 2.0 * extent + 3.0 + nameExtent), "axis-label", nameSize,
                     {{"font-weight", r.prominent ? "bold" : "normal"}}),
               r.name);
    }
  }
  svg.close();
}

// Draws a line for each known cusp from the aspect circle to the zodiac, and collects the number
// positions along the way. The numbers wait for a second pass because spreadLabels has to see them
// together.
void drawHouses(SvgDocument& svg, const WheelInput& input, const Layout& l, double reference) {
  svg.open("g", {{"id", "houses"}, {"font-family", kFont}});
  std::vector<std::size_t> numbered;
  std::vector<double> places;
  for (std::size_t i = 0; i < input.cusps.size(); ++i) {
    if (!input.cusps[i]) continue;
    const double c = *input.cusps[i];
    // Indices 0, 3, 6 and 9, the cusps 1, 4, 7 and 10, get the darker and thicker line.
    const bool angular = i % 3 == 0;
    svg.element("line", lineBetween(wheelPoint(c, reference, l.aspects), wheelPoint(c, reference, kZodiacInner),
                                    {{"class", "cusp"},
                                     {"data-cusp", std::to_string(i + 1)},
                                     {"data-house", std::to_string(i + 1)},
                                     {"data-longitude", sixDecimals(c)},
                                     {"stroke", angular ? "#222" : "#888"},
                                     {"stroke-width", angular ? "1.6" : "0.8"}}));
    // The number in the house, just past its cusp (halfway when the next cusp is known).
    const auto& next = input.cusps[(i + 1) % 12];
    const double span = next ? normalized(*next - c) : 30.0;
    numbered.push_back(i);
    // Halfway into the house but at most 6 degrees past the cusp: a span of 30 gives 6, a span of
    // 8 gives 4.
    places.push_back(c + std::min(span / 2.0, 6.0));
  }
  // Cusps crowded together (near the polar circles) keep their numbers apart.
  const std::vector<double> spread = spreadLabels(places, 16.0 / l.houseNumbers * 180.0 / std::numbers::pi);
  for (std::size_t k = 0; k < numbered.size(); ++k) {
    svg.text("text", label(wheelPoint(spread[k], reference, l.houseNumbers), "cusp-number", 9.0, {{"fill", "#555"}}),
             std::to_string(numbered[k] + 1));
  }
  svg.close();
}

void drawAxes(SvgDocument& svg, const WheelInput& input, double reference) {
  svg.open("g", {{"id", "axes"}});
  const auto axis = [&](double longitude, const char* kind) {
    const Point a = wheelPoint(longitude, reference, kZodiacOuter + 4.0);
    // The opposite longitude may exceed 360; wheelAngle brings it back into the circle. The line
    // therefore passes through the wheel's centre.
    const Point b = wheelPoint(longitude + 180.0, reference, kZodiacOuter + 4.0);
    svg.element("line", lineBetween(a, b, {{"class", "axis"}, {"data-axis", kind}, {"data-longitude", sixDecimals(longitude)},
                                           {"stroke", "#000"}, {"stroke-width", "1.4"}, {"stroke-dasharray", "6 3"}}));
  };
  if (input.ascendant) axis(*input.ascendant, "ascendant");
  if (input.midheaven) axis(*input.midheaven, "midheaven");
  svg.close();
}

// The points aspects are found between: a ring's bodies, and for the inner
// ring the Ascendant and Midheaven after them.
struct Points {
  std::vector<AspectPoint> points;
  std::vector<std::string> keys;
  std::vector<std::string> glyphs;
  std::vector<std::string> names;
};

// The angles come after the bodies, so body indices are the same with or without them. A null
// pointer leaves the angles out, as is done for the outer ring.
Points pointsOf(const std::vector<WheelBody>& bodies, const WheelInput* angles) {
  Points p;
  for (const WheelBody& b : bodies) {
    p.points.push_back({b.longitude, b.angle});
    p.keys.push_back(b.key);
    p.glyphs.push_back(b.glyph);
    p.names.push_back(b.name);
  }
  if (angles != nullptr) {
    if (angles->ascendant) {
      p.points.push_back({*angles->ascendant, true});
      p.keys.push_back("asc");
      p.glyphs.push_back("Asc");
      p.names.push_back("Ascendant");
    }
    if (angles->midheaven) {
      p.points.push_back({*angles->midheaven, true});
      p.keys.push_back("mc");
      p.glyphs.push_back("MC");
      p.names.push_back("Midheaven");
    }
  }
  return p;
}

// For each line, first indexes one and second indexes two. With a single ring the caller passes
// equal lists for both, so the same lookups serve both cases.
void drawAspects(SvgDocument& svg, const Points& one, const Points& two, const std::vector<AspectLine>& lines,
                 bool twoRings, const Layout& l, double reference) {
  svg.open("g", {{"id", "aspects"}});
  circle(svg, l.aspects, "#999", "aspect-circle");
  for (const AspectLine& a : lines) {
    const AspectKind& kind = majorAspects()[a.kind];
    const double from = one.points[a.first].longitude;
    const double to = two.points[a.second].longitude;
    // Opened as a container instead of an empty element, so that the title can sit inside it as a
    // tooltip.
    svg.open("line", lineBetween(wheelPoint(from, reference, l.aspects), wheelPoint(to, reference, l.aspects),
                                 {{"class", "aspect"},
                                  {"data-aspect", kind.name},
                                  {"data-orb", sixDecimals(a.orb)},
                                  {"data-bodies", one.keys[a.first] + " " + two.keys[a.second]},
                                  {"data-rings", twoRings ? "1 2" : "1 1"},
                                  {"stroke", aspectColour(a.kind)},
                                  {"stroke-width", "1"}}));
    svg.text("title", {}, one.names[a.first] + " " + kind.name + " " + two.names[a.second] + ", orb " + orbText(a.orb));
    svg.close();
  }
  svg.close();
}

void drawRing(SvgDocument& svg, const std::vector<WheelBody>& bodies, int ring, double outer, const Layout& l,
              double reference) {
  std::vector<double> longitudes;
  for (const WheelBody& b : bodies) longitudes.push_back(b.longitude);
  const double innermost = outer - columnDepth(l);
  // Taken at the innermost reach of the columns, where a degree covers the least length. Labels
  // that keep apart there keep apart further out too.
  const double gap = (widestLabel(l) + 4.0) / innermost * 180.0 / std::numbers::pi;
  const std::vector<double> placed = spreadLabels(longitudes, gap);
  svg.open("g", {{"id", "ring" + std::to_string(ring)}, {"font-family", kFont}});
  for (std::size_t k = 0; k < bodies.size(); ++k) {
    const WheelBody& b = bodies[k];
    Attributes data = {{"class", "body"}, {"data-body", b.key}, {"data-ring", std::to_string(ring)},
                       {"data-longitude", sixDecimals(b.longitude)}};
    if (b.speed) data.push_back({"data-speed", sixDecimals(*b.speed)});
    svg.open("g", data);
    svg.text("title", {}, b.name + " " + zodiacText(b.longitude) + (b.speed && *b.speed < 0 ? " retrograde" : ""));
    // The tick at the true place, and a thin lead to the labels where they were pushed aside.
    const double tickEnd = outer - kTickLength;
    svg.element("line", lineBetween(wheelPoint(b.longitude, reference, outer), wheelPoint(b.longitude, reference, tickEnd),
                                    {{"class", "tick"}, {"stroke", "#000"}, {"stroke-width", "2"}}));
    const double angle = wheelAngle(placed[k], reference);
    // r walks inwards from here. It marks the outer side of the next label, not its centre.
    double r = tickEnd - 3.0;
    bool first = true;
    for (const BodyLabel& t : labelsOf(b, l)) {
      // The mark is measured with the text because both are written in one text element and
      // centred together.
      const double extent = radialExtent(angle, textWidth(t.text + t.mark, t.size), t.size * kLineHeight);
      // Drawn once, before r moves on, so the lead ends at the outer side of the glyph. It runs
      // from the true longitude to the spread one, and is a short radial stroke where the label
      // was not moved.
      if (first) {
        svg.element("line", lineBetween(wheelPoint(b.longitude, reference, tickEnd), wheelPoint(placed[k], reference, r),
                                        {{"class", "lead"}, {"stroke", "#999"}, {"stroke-width", "0.6"}}));
      }
      // Half the depth to reach the label's centre; the other half follows after it is written,
      // with 2 units of space.
      r -= extent;
      if (t.mark.empty()) {
        svg.text("text", label(wheelPoint(placed[k], reference, r), t.cls, t.size), t.text);
      } else {
        svg.text("text", label(wheelPoint(placed[k], reference, r), t.cls, t.size), t.text,
                 {{"class", "retrograde"}, {"fill", "#c0392b"}}, t.mark);
      }
      r -= extent + 2.0;
      first = false;
    }
    svg.close();
  }
  svg.close();
}

std::string speedText(const std::optional<double>& speed) {
  if (!speed) return "";
  char buf[32];
  // The plus flag writes the sign for forward motion as well, as in +0.9856.
  std::snprintf(buf, sizeof buf, "%+.4f", *speed);
  return buf;
}

// Under the wheel, left: each body's sign, degree, house and daily motion,
// for one ring or side by side for two.
void drawTable(SvgDocument& svg, const WheelInput& input, double top) {
  constexpr double kRow = 14.0;
  constexpr double kSize = 7.5;
  const bool two = input.outer.has_value();
  svg.open("g", {{"id", "positions"}, {"font-family", kFont}, {"font-size", svgNumber(kSize)}});
  const double x0 = 16.0;
  const auto cell = [&](double x, double y, const std::string& text, Attributes more = {}, const char* anchor = "start") {
    Attributes a = {{"x", svgNumber(x)}, {"y", svgNumber(y)}, {"text-anchor", anchor}};
    a.insert(a.end(), more.begin(), more.end());
    svg.text("text", a, text);
  };
  // Per ring: position, house, speed.
  const std::array<double, 3> columns = {0.0, 46.0, 100.0};  // position, house, speed's right edge
  const double ringWidth = 106.0;
  const double first = x0 + 68.0;
  double y = top + 10.0;
  cell(x0, y, "Body", {{"font-weight", "bold"}});
  for (int ring = 0; ring < (two ? 2 : 1); ++ring) {
    const double x = first + ringWidth * ring;
    cell(x + columns[0], y, two ? (ring == 0 ? "Inner" : "Outer") : "Position", {{"font-weight", "bold"}});
    cell(x + columns[1], y, "H", {{"font-weight", "bold"}});
    cell(x + columns[2], y, "\u00B0/day", {{"font-weight", "bold"}}, "end");
  }
  // Rows: the inner ring's bodies, then (two rings) any outer body the inner lacks.
  std::vector<std::string> keys;
  for (const WheelBody& b : input.bodies) keys.push_back(b.key);
  if (two) {
    for (const WheelBody& b : *input.outer) {
      if (std::find(keys.begin(), keys.end(), b.key) == keys.end()) keys.push_back(b.key);
    }
  }
  // Returns the first body with the key, so keys should be unique within a ring; the pointer
  // refers into the input's own list.
  const auto find = [](const std::vector<WheelBody>& ring, const std::string& key) -> const WheelBody* {
    for (const WheelBody& b : ring) {
      if (b.key == key) return &b;
    }
    return nullptr;
  };
  for (const std::string& key : keys) {
    y += kRow;
    const WheelBody* inner = find(input.bodies, key);
    const WheelBody* outer = two ? find(*input.outer, key) : nullptr;
    // Each key was taken from one of the two rings, so when the inner ring lacks it the outer
    // pointer is not null.
    const WheelBody& named = inner != nullptr ? *inner : *outer;
    cell(x0, y, named.glyph + " " + named.name);
    int ring = 0;
    for (const WheelBody* b : {inner, outer}) {
      const double x = first + ringWidth * ring;
      // Counted before the null test, so that a body found only in the outer ring still lands in
      // the second set of columns and carries ring number 2.
      ++ring;
      if (b == nullptr) continue;
      Attributes data = {{"class", "position"}, {"data-body", b->key}, {"data-ring", std::to_string(ring)},
                         {"data-longitude", sixDecimals(b->longitude)}};
      if (b->speed) data.push_back({"data-speed", sixDecimals(*b->speed)});
      cell(x + columns[0], y, zodiacText(b->longitude) + (b->speed && *b->speed < 0 ? " " + std::string(kRetrograde) : ""),
           data);
      if (b->house) cell(x + columns[1], y, std::to_string(*b->house), {{"class", "house"}, {"data-body", b->key}});
      if (b->speed) cell(x + columns[2], y, speedText(b->speed), {{"class", "speed"}, {"data-body", b->key}}, "end");
    }
  }
  // The angles follow the bodies in the columns of ring 1.
  for (const auto& [at, key, name] : {std::tuple{input.ascendant, "asc", "Asc"}, std::tuple{input.midheaven, "mc", "MC"}}) {
    if (!at) continue;
    y += kRow;
    cell(x0, y, name, {{"font-weight", "bold"}});
    cell(first + columns[0], y, zodiacText(*at),
         {{"class", "position"}, {"data-body", key}, {"data-ring", "1"}, {"data-longitude", sixDecimals(*at)}});
  }
  svg.close();
}

// Under the wheel, right: the aspects as a grid, each cell the aspect's glyph
// and orb. One ring: a triangle of every pair; two rings: the inner ring's
// points down, the outer ring's across.
double drawGrid(SvgDocument& svg, const Points& rows, const Points& columns, const std::vector<AspectLine>& lines,
                bool twoRings, double left, double top) {
  constexpr double kCellWidth = 24.0;
  constexpr double kCellHeight = 14.0;
  const std::size_t n = rows.points.size();
  const std::size_t m = columns.points.size();
  svg.open("g", {{"id", "aspect-grid"}, {"font-family", kFont}});
  // In one ring the first point has no earlier partner and so no row, and the last has no later
  // one and so no column. Four points give rows of 1, 2 and 3 cells, which are the 6 pairs.
  const std::size_t firstRow = twoRings ? 0 : 1;
  const std::size_t columnCount = twoRings ? m : (n > 0 ? n - 1 : 0);
  const double gridLeft = left + kCellWidth;
  const double gridTop = top + kCellHeight;
  for (std::size_t j = 0; j < columnCount; ++j) {
    svg.text("text", {{"class", "grid-head"}, {"x", svgNumber(gridLeft + kCellWidth * (static_cast<double>(j) + 0.5))},
                      {"y", svgNumber(top + kCellHeight / 2.0)}, {"dy", kMiddle}, {"text-anchor", "middle"},
                      {"font-size", "8"}, {"data-body", columns.keys[j]}},
             columns.glyphs[j]);
  }
  for (std::size_t i = firstRow; i < n; ++i) {
    const double y = gridTop + kCellHeight * static_cast<double>(i - firstRow);
    svg.text("text", {{"class", "grid-head"}, {"x", svgNumber(left + kCellWidth / 2.0)},
                      {"y", svgNumber(y + kCellHeight / 2.0)}, {"dy", kMiddle}, {"text-anchor", "middle"},
                      {"font-size", "8"}, {"data-body", rows.keys[i]}},
             rows.glyphs[i]);
    // In the triangle row i has a cell for each earlier point; with two rings each row spans the
    // whole outer ring.
    const std::size_t cells = twoRings ? m : i;
    for (std::size_t j = 0; j < cells; ++j) {
      svg.element("rect", {{"class", "grid-frame"}, {"x", svgNumber(gridLeft + kCellWidth * static_cast<double>(j))},
                           {"y", svgNumber(y)}, {"width", svgNumber(kCellWidth)}, {"height", svgNumber(kCellHeight)},
                           {"fill", "none"}, {"stroke", "#bbb"}, {"stroke-width", "0.5"}});
    }
  }
  for (const AspectLine& a : lines) {
    // One ring: the pair in the row of the later point.
    std::size_t row = a.first;
    std::size_t column = a.second;
    // findAspects gives a single ring's pairs with the smaller index first, so the swap puts the
    // later point in the row, inside the triangle. With two rings the indices belong to different
    // lists and must not be swapped.
    if (!twoRings && row < column) std::swap(row, column);
    const double x = gridLeft + kCellWidth * static_cast<double>(column);
    const double y = gridTop + kCellHeight * static_cast<double>(row - firstRow);
    const AspectKind& kind = majorAspects()[a.kind];
    svg.open("g", {{"class", "grid-cell"}, {"data-aspect", kind.name}, {"data-orb", sixDecimals(a.orb)},
                   {"data-row", rows.keys[row]}, {"data-column", columns.keys[column]}});
    svg.text("text", {{"x", svgNumber(x + 5.0)}, {"y", svgNumber(y + kCellHeight / 2.0)}, {"dy", kMiddle},
                      {"text-anchor", "middle"}, {"font-size", "8"}, {"fill", aspectColour(a.kind)}},
             kind.glyph);
    svg.text("text", {{"x", svgNumber(x + kCellWidth - 1.0)}, {"y", svgNumber(y + kCellHeight / 2.0)}, {"dy", kMiddle},
                      {"text-anchor", "end"}, {"font-size", "5"}},
             orbText(a.orb));
    svg.close();
  }
  svg.close();
  return gridTop + kCellHeight * static_cast<double>(n - firstRow);
}

// Under the wheel, right: the colour, glyph, angle and orbs of each aspect.
void drawKey(SvgDocument& svg, double left, double top) {
  svg.open("g", {{"id", "aspect-key"}, {"font-family", kFont}, {"font-size", "7.5"}});
  double y = top + 10.0;
  svg.text("text", {{"x", svgNumber(left)}, {"y", svgNumber(y)}, {"font-weight", "bold"}}, "Aspects and orbs");
  y += 12.0;
  svg.text("text", {{"x", svgNumber(left)}, {"y", svgNumber(y)}}, "between bodies / to Asc, MC, Vertex");
  for (std::size_t k = 0; k < majorAspects().size(); ++k) {
    const AspectKind& a = majorAspects()[k];
    y += 14.0;
    svg.open("g", {{"class", "aspect-key"}, {"data-aspect", a.name}, {"data-angle", svgNumber(a.angle)},
                   {"data-orb", sixDecimals(a.orb)}, {"data-angle-orb", sixDecimals(a.angleOrb)}});
    // Raised 3 units above the baseline, so that the colour sample sits beside the middle of the
    // text.
    svg.element("line", {{"x1", svgNumber(left)}, {"y1", svgNumber(y - 3.0)}, {"x2", svgNumber(left + 14.0)},
                         {"y2", svgNumber(y - 3.0)}, {"stroke", aspectColour(k)}, {"stroke-width", "2"}});
    const std::string text = std::string(a.glyph) + " " + a.name + " " + std::to_string(static_cast<int>(a.angle)) +
                             "\u00B0  \u00B1" + std::to_string(static_cast<int>(a.orb)) + "\u00B0 / " +
                             std::to_string(static_cast<int>(a.angleOrb)) + "\u00B0";
    svg.text("text", {{"x", svgNumber(left + 18.0)}, {"y", svgNumber(y)}}, text);
    svg.close();
  }
  svg.close();
}

// Compares each pair's separation with the aspect angles in turn. With `same` set, both arguments
// must be the same list: starting at i + 1 then visits each pair once and never a point with
// itself.
std::vector<AspectLine> pairsWithin(const std::vector<AspectPoint>& a, const std::vector<AspectPoint>& b, bool same) {
  std::vector<AspectLine> lines;
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = same ? i + 1 : 0; j < b.size(); ++j) {
      // Two angles are not paired with each other, so the Ascendant and Midheaven form no aspect
      // between them.
      if (a[i].angle && b[j].angle) continue;
      const double d = separation(a[i].longitude, b[j].longitude);
      const bool angle = a[i].angle || b[j].angle;
      for (std::size_t k = 0; k < majorAspects().size(); ++k) {
        const double orb = std::fabs(d - majorAspects()[k].angle);
        // A pair that includes an angle uses the angle's orb, and the limit itself still counts.
        // Longitudes 10 and 127 are 117 apart, 3 short of 120, which makes a trine with orb 3.
        if (orb <= (angle ? majorAspects()[k].angleOrb : majorAspects()[k].orb)) {
          lines.push_back({i, j, k, orb});
          break;  // the orbs do not overlap: one aspect a pair
        }
      }
    }
  }
  return lines;
}

}  // namespace

const std::vector<AspectKind>& majorAspects() {
  // The position in this table is the kind stored in an AspectLine, and it also picks the colour.
  // Even with the largest orbs the ranges are 0 to 8, 54 to 66, 83 to 97, 112 to 128 and 172 to
  // 180; pairsWithin stops at its first match and relies on their staying apart.
  static const std::vector<AspectKind> kAspects = {{0.0, 8.0, 5.0, "conjunction", "\u260C"},
                                                    {60.0, 6.0, 3.0, "sextile", "\u2736"},
                                                    {90.0, 7.0, 4.0, "square", "\u25A1"},
                                                    {120.0, 8.0, 4.0, "trine", "\u25B3"},
                                                    {180.0, 8.0, 5.0, "opposition", "\u260D"}};
  return kAspects;
}

std::vector<AspectLine> findAspects(const std::vector<AspectPoint>& points) { return pairsWithin(points, points, true); }

std::vector<AspectLine> findAspects(const std::vector<AspectPoint>& inner, const std::vector<AspectPoint>& outer) {
  return pairsWithin(inner, outer, false);
}

SignPosition signPosition(double longitude) {
  // Cut to whole minutes; the tiny allowance keeps a stored whole minute
  // (12°34′00″, not exact in binary) from falling to the minute before.
  const auto minutes = static_cast<long>(std::floor(normalized(longitude) * 60.0 + 1e-7)) % (360 * 60);
  // For 45.5 degrees the count is 2730: divided by 1800 it gives sign 1, then 45 % 30 = 15
  // degrees, and 30 minutes remain.
  return {static_cast<int>(minutes / (30 * 60)), static_cast<int>(minutes / 60 % 30), static_cast<int>(minutes % 60)};
}

// Puts the sign's glyph between degrees and minutes: 45.5 is written 15°♉30′.
std::string zodiacText(double longitude) {
  const SignPosition s = signPosition(longitude);
  return std::to_string(s.degrees) + "\u00B0" + kSigns[static_cast<std::size_t>(s.sign)].glyph +
         (s.minutes < 10 ? "0" : "") + std::to_string(s.minutes) + "\u2032";
}

// The reference longitude lands at 180, the left of the wheel; one 90 degrees further on lands at
// 270, the bottom.
double wheelAngle(double longitude, double reference) { return normalized(180.0 + longitude - reference); }

Point wheelPoint(double longitude, double reference, double radius) {
  const double a = wheelAngle(longitude, reference) * std::numbers::pi / 180.0;
  // The sine is subtracted because y grows downwards in SVG while angles here grow
  // counterclockwise.
  return {kWheelCentreX + radius * std::cos(a), kWheelCentreY - radius * std::sin(a)};
}

// Unrolls the circle into a line, merges labels that stand too close into crowds spaced evenly
// about their mean, and returns the new places in the order of the input. Longitudes 350, 355 and
// 5 with a gap of 10 unroll to 350, 355 and 365, end up as one crowd about 356.67, and come back
// as 346.67, 356.67 and 6.67.
std::vector<double> spreadLabels(const std::vector<double>& longitudes, double gap) {
  const std::size_t n = longitudes.size();
  if (n == 0) return {};
  // More than 360 / n could not be kept between n labels on a circle; with 40 labels the gap is at
  // most 9 degrees.
  gap = std::min(gap, 360.0 / static_cast<double>(n));
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return normalized(longitudes[a]) < normalized(longitudes[b]); });
  // Cut the circle in its widest empty stretch, so that no crowd straddles the cut.
  std::size_t start = 0;
  double widest = -1.0;
  for (std::size_t k = 0; k < n; ++k) {
    const double empty = normalized(longitudes[order[(k + 1) % n]] - longitudes[order[k]]);
    // A single label, or several at exactly the same longitude, shows a distance of 0 from last to
    // first, although the whole circle is empty between them.
    const double width = n == 1 ? 360.0 : (empty == 0.0 && k + 1 == n ? 360.0 : empty);
    if (width > widest) {
      widest = width;
      // The line begins with the label after the empty stretch.
      start = (k + 1) % n;
    }
  }
  std::vector<double> line(n);  // unwrapped longitudes along the cut circle
  const double origin = normalized(longitudes[order[start]]);
  for (std::size_t k = 0; k < n; ++k) {
    // Measured from the origin, so the values do not fall along the line and may pass 360: with
    // origin 350, a label at 5 becomes 365.
    line[k] = origin + normalized(longitudes[order[(start + k) % n]] - origin);
  }
  std::vector<double> placed = line;
  struct Crowd {
    std::size_t first;
    std::size_t last;
  };
  std::vector<Crowd> crowds;
  for (std::size_t k = 0; k < n; ++k) crowds.push_back({k, k});
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t c = 0; c + 1 < crowds.size(); ++c) {
      // The small tolerance keeps labels that were just set exactly one gap apart from counting as
      // too close through rounding.
      if (placed[crowds[c + 1].first] - placed[crowds[c].last] >= gap - 1e-9) continue;
      crowds[c].last = crowds[c + 1].last;
      crowds.erase(crowds.begin() + static_cast<std::ptrdiff_t>(c + 1));
      const Crowd& m = crowds[c];
      const double count = static_cast<double>(m.last - m.first + 1);
      // The mean is taken over the true places in line, not the shifted ones, so a crowd stays
      // centred on its bodies however many merges led to it.
      const double middle = std::accumulate(line.begin() + static_cast<std::ptrdiff_t>(m.first),
                                            line.begin() + static_cast<std::ptrdiff_t>(m.last + 1), 0.0) /
                            count;
      for (std::size_t k = m.first; k <= m.last; ++k) {
        // Offsets are symmetric about the middle: three labels stand at -1, 0 and +1 gaps, two at
        // -0.5 and +0.5.
        placed[k] = middle + (static_cast<double>(k - m.first) - (count - 1.0) / 2.0) * gap;
      }
      merged = true;
      // A merged crowd reaches further both ways and may now touch the one before it, so the scan
      // starts again. Each merge removes a crowd, so this ends after at most n - 1 merges.
      break;
    }
  }
  // Crowds spread so wide that the last meets the first round the circle:
  // every label evenly round it, in order, about their mean place.
  if (placed.back() - placed.front() > 360.0 - gap + 1e-9) {
    const double mean = std::accumulate(line.begin(), line.end(), 0.0) / static_cast<double>(n);
    const double step = 360.0 / static_cast<double>(n);
    for (std::size_t k = 0; k < n; ++k) {
      placed[k] = mean + (static_cast<double>(k) - (static_cast<double>(n) - 1.0) / 2.0) * step;
    }
  }
  std::vector<double> result(n);
  // Undoes the sort and the rotation, so that callers can use the same index as for their own
  // lists.
  for (std::size_t k = 0; k < n; ++k) result[order[(start + k) % n]] = normalized(placed[k]);
  return result;
}

std::string drawWheel(const WheelInput& input) {
  const double reference = normalized(input.ascendant.value_or(0.0));
  const bool twoRings = input.outer.has_value();
  const Layout l = layoutFor(twoRings);
  // The drawing uses the wheel's own units, and the millimetres set the printed size.
  SvgDocument svg(kWheelWidth, kWheelHeight, "200mm", "270mm");
  // The white page has to come first, or it would cover the drawing.
  svg.page(input.title, 18.0, twoRings ? 10.0 : 11.0);
  drawZodiac(svg, reference);
  drawHouses(svg, input, l, reference);
  if (twoRings) circle(svg, l.innerRing, "#999", "ring-divider");

  const Points inner = pointsOf(input.bodies, &input);
  // With one ring this is a copy of inner, so the indices in lines fit whichever list they are
  // looked up in.
  const Points outer = twoRings ? pointsOf(*input.outer, nullptr) : inner;
  const std::vector<AspectLine> lines =
      twoRings ? findAspects(inner.points, outer.points) : findAspects(inner.points);
  // Comes before the axes, the rim and the bodies, so that their lines and labels lie over the
  // aspect lines.
  drawAspects(svg, inner, outer, lines, twoRings, l, reference);
  drawAxes(svg, input, reference);
  drawRim(svg, input, reference);
  if (twoRings) drawRing(svg, *input.outer, 2, l.outerRing, l, reference);
  drawRing(svg, input.bodies, 1, l.innerRing, l, reference);

  const double bottom = kWheelCentreY + 340.0;
  drawTable(svg, input, bottom);
  const double gridLeft = twoRings ? 300.0 : 200.0;
  const double gridBottom = drawGrid(svg, inner, outer, lines, twoRings, gridLeft, bottom + 2.0);
  drawKey(svg, twoRings ? 644.0 : 590.0, bottom);

  svg.open("g", {{"id", "notes"}, {"font-family", kFont}, {"font-size", "8"}});
  // Notes are set up from the foot of the page, but never higher than 12 units under the value
  // drawGrid returns. Three notes start 41 units above the page's end, and the last stands 19
  // above it.
  double y = std::max(gridBottom + 12.0, kWheelHeight - 8.0 - 11.0 * static_cast<double>(input.notes.size()));
  for (const std::string& note : input.notes) {
    svg.text("text", {{"x", "16"}, {"y", svgNumber(y)}, {"class", "note"}}, note);
    y += 11.0;
  }
  svg.close();
  return svg.finish();
}

}  // namespace planets::chart
