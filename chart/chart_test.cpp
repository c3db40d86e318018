// The pictures' pure parts: escaping, the wheel's geometry, the spreading of
// crowded labels, aspects within their orbs, and the bins of the histogram.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "chart/histogram.h"
#include "chart/svg_document.h"
#include "chart/wheel.h"

namespace planets::chart {
namespace {

int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(SvgDocument, EscapesTextAndReplacesWhatXmlCannotHold) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"A & B <c> \"d\" 'e'", "A &amp; B &lt;c&gt; &quot;d&quot; &apos;e&apos;"},
      {"Москва \u2648", "Москва \u2648"},
      {std::string("a\x01" "b\x7f", 4), "a\xEF\xBF\xBD" "b\x7f"},
      {"tab\tline\n", "tab\tline\n"},
      {"\xC3(", "\xEF\xBF\xBD("},            // a lead byte without its continuation
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // an overlong slash
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(escapeXml(c.in), c.out) << c.in;

  SvgDocument svg(10, 20);
  svg.open("g", {{"id", "x\"y"}});
  svg.text("text", {}, "<&>");
  const std::string doc = svg.finish();
  EXPECT_NE(doc.find("<g id=\"x&quot;y\">"), std::string::npos) << doc;
  EXPECT_NE(doc.find("<text>&lt;&amp;&gt;</text>"), std::string::npos) << doc;
  EXPECT_NE(doc.find("</g>\n</svg>\n"), std::string::npos) << doc;
  EXPECT_EQ(svgNumber(-0.001), "0.00");
  EXPECT_EQ(svgNumber(12.345), "12.35");
}

TEST(Wheel, TheAscendantIsAtTheLeftAndLongitudesRunCounterclockwise) {
  const struct {
    double longitude, reference;
    double x, y;  // relative to the centre, radius 100
  } cases[] = {
      {0.0, 0.0, -100.0, 0.0},     // the reference at 9 o'clock
      {90.0, 0.0, 0.0, 100.0},     // a quarter on: 6 o'clock (y grows downwards)
      {180.0, 0.0, 100.0, 0.0},    // opposite: 3 o'clock
      {270.0, 0.0, 0.0, -100.0},   // 12 o'clock
      {280.0, 100.0, 100.0, 0.0},  // opposite an Ascendant of 100
      {40.0, 310.0, 0.0, 100.0},   // across 0 Aries
      {145.0, 100.0, -70.710678, 70.710678},
  };
  for (const auto& c : cases) {
    const Point p = wheelPoint(c.longitude, c.reference, 100.0);
    EXPECT_NEAR(p.x - kWheelCentreX, c.x, 1e-6) << c.longitude << " " << c.reference;
    EXPECT_NEAR(p.y - kWheelCentreY, c.y, 1e-6) << c.longitude << " " << c.reference;
  }
}

double circularGap(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return d > 180.0 ? 360.0 - d : d;
}

TEST(Wheel, CrowdedLabelsAreSpreadAroundTheirMiddleAndOthersStay) {
  const std::vector<double> far = {10.0, 100.0, 250.0};
  EXPECT_EQ(spreadLabels(far, 7.0), far);

  const auto three = spreadLabels({11.0, 10.0, 12.0, 200.0}, 7.0);
  EXPECT_NEAR(three[1], 4.0, 1e-9);
  EXPECT_NEAR(three[0], 11.0, 1e-9);
  EXPECT_NEAR(three[2], 18.0, 1e-9);
  EXPECT_NEAR(three[3], 200.0, 1e-9);

  // A crowd across 0 Aries, and a crowd that meets a neighbour once spread.
  const std::vector<double> crowd = {359.0, 1.0, 358.5, 8.0, 12.0, 90.0};
  const auto spread = spreadLabels(crowd, 7.0);
  for (std::size_t i = 0; i < spread.size(); ++i) {
    for (std::size_t j = i + 1; j < spread.size(); ++j) EXPECT_GE(circularGap(spread[i], spread[j]), 7.0 - 1e-9);
    EXPECT_LT(circularGap(spread[i], crowd[i]), 20.0) << i;
  }
  // Order along the circle is kept: 358.5 before 359 before 1.
  EXPECT_NEAR(circularGap(spread[2] + 7.0, spread[0]), 0.0, 1e-9);
  // More labels than the circle holds at the gap: spread evenly all round.
  EXPECT_EQ(spreadLabels(std::vector<double>(60, 5.0), 7.0).size(), 60u);
}

TEST(Wheel, AspectsWithinTheirOrbs) {
  const struct {
    double a, b;
    const char* aspect;  // nullptr: none
    double orb;
  } cases[] = {
      {0.0, 5.0, "conjunction", 5.0},   {355.0, 3.0, "conjunction", 8.0}, {0.0, 8.5, nullptr, 0.0},
      {10.0, 75.0, "sextile", 5.0},     {10.0, 77.0, nullptr, 0.0},       {10.0, 103.0, "square", 3.0},
      {350.0, 110.0, "trine", 0.0},     {0.0, 172.0, "opposition", 8.0},  {0.0, 40.0, nullptr, 0.0},
  };
  for (const auto& c : cases) {
    const auto lines = findAspects(std::vector<AspectPoint>{{c.a, false}, {c.b, false}});
    if (c.aspect == nullptr) {
      EXPECT_TRUE(lines.empty()) << c.a << " " << c.b;
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << c.a << " " << c.b;
    EXPECT_STREQ(majorAspects()[lines[0].kind].name, c.aspect);
    EXPECT_NEAR(lines[0].orb, c.orb, 1e-9);
  }
}

// Every orb at its edge: the angle plus and minus the orb is still the
// aspect (the orb is inclusive), a hundredth of a degree further is no
// aspect at all.
// The pair is placed forwards, backwards and across 0 deg, where the
// separation is the shorter way round the circle. The orbs are the ones the
// key prints: between two bodies (conjunction 8, sextile 6, square 7, trine
// 8, opposition 8) and when one of them is an angle (5, 3, 4, 4, 5).
TEST(Wheel, EachOrbEndsAtItsEdgeWhicheverWayThePairLies) {
  const struct {
    const char* aspect;
    double angle;
    double bodyOrb;
    double angleOrb;
  } kinds[] = {{"conjunction", 0, 8, 5}, {"sextile", 60, 6, 3}, {"square", 90, 7, 4}, {"trine", 120, 8, 4},
               {"opposition", 180, 8, 5}};
  ASSERT_EQ(majorAspects().size(), std::size(kinds));
  const double kJustOver = 0.01;
  for (const auto& kind : kinds) {
    for (const bool toAnAngle : {false, true}) {
      const double orb = toAnAngle ? kind.angleOrb : kind.bodyOrb;
      for (const double side : {-1.0, 1.0}) {
        for (const double past : {0.0, kJustOver}) {
          const double separation = kind.angle + side * (orb + past);
          // No separation below 0 or above 180: the conjunction and the
          // opposition have their edge on one side only.
          if (separation < 0.0 || separation > 180.0) continue;
          const struct {
            double a, b;
          } pairs[] = {{20.0, 20.0 + separation}, {20.0 + separation, 20.0},
                       {350.0, std::fmod(350.0 + separation, 360.0)}, {350.0, 350.0 - separation},
                       {std::fmod(5.0 + 360.0 - separation, 360.0), 5.0}};
          for (const auto& p : pairs) {
            SCOPED_TRACE(testing::Message() << kind.aspect << " at separation " << separation << ": " << p.a
                                            << " and " << p.b << (toAnAngle ? ", the second an angle" : ""));
            const std::vector<AspectLine> lines = findAspects(std::vector<AspectPoint>{{p.a, false}, {p.b, toAnAngle}});
            if (past > 0.0) {
              // Just past an edge lies in no other orb either.
              EXPECT_TRUE(lines.empty());
              continue;
            }
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_STREQ(majorAspects()[lines[0].kind].name, kind.aspect);
            EXPECT_NEAR(lines[0].orb, orb, 1e-9);
          }
        }
      }
    }
  }
  // Two angles make no aspect: their distance is the frame's.
  EXPECT_TRUE(findAspects(std::vector<AspectPoint>{{10.0, true}, {100.0, true}}).empty());
}

TEST(Wheel, LabelsCutMinutesSoThatABodyStaysInItsSign) {
  const struct {
    double longitude;
    const char* text;
  } cases[] = {
      {59.0 + 59.0 / 60.0 + 59.0 / 3600.0, "29\u00B0\u264959\u2032"},  // 29°59′59″ Taurus, not 0° Gemini
      {12.0 + 34.0 / 60.0, "12\u00B0\u264834\u2032"},                 // a whole minute, not 33′
      {359.9999, "29\u00B0\u265359\u2032"},
      {360.0, "0\u00B0\u264800\u2032"},
      {-0.5, "29\u00B0\u265330\u2032"},
      {90.0, "0\u00B0\u264B00\u2032"},
  };
  for (const auto& c : cases) EXPECT_EQ(zodiacText(c.longitude), c.text) << c.longitude;
}

TEST(Wheel, TheDocumentHoldsEveryPartOnce) {
  WheelInput input;
  input.title = {"Object 7 & <friends>"};
  for (int i = 0; i < 12; ++i) input.cusps[static_cast<std::size_t>(i)] = 100.0 + 30.0 * i;
  input.ascendant = 100.0;
  input.midheaven = 10.0;
  const auto body = [](const char* key, const char* glyph, const char* name, double longitude) {
    WheelBody b;
    b.key = key;
    b.glyph = glyph;
    b.name = name;
    b.longitude = longitude;
    return b;
  };
  input.bodies = {body("sun", "\u2609", "Sun", 100.0), body("moon", "\u263D", "Moon", 220.0),
                  body("mars", "\u2642", "Mars", 101.0)};
  const std::string svg = drawWheel(input);
  EXPECT_EQ(occurrences(svg, "class=\"sign\""), 12);
  EXPECT_EQ(occurrences(svg, "class=\"cusp\""), 12);
  EXPECT_EQ(occurrences(svg, "class=\"body\""), 3);
  // Sun-Mars conjunction, Sun-Moon and Mars-Moon trines; the Sun and Mars
  // conjunct the Ascendant (100) and square the Midheaven (10), the Moon
  // trine the Ascendant; never the Ascendant to the Midheaven.
  EXPECT_EQ(occurrences(svg, "class=\"aspect\""), 8);
  EXPECT_EQ(occurrences(svg, "class=\"axis\""), 2);
  // Labels are centred on their point by a shift of the baseline that every
  // renderer honours; rsvg-convert ignores dominant-baseline and would draw
  // them about a third of their size higher than a browser does.
  EXPECT_EQ(occurrences(svg, "dominant-baseline"), 0);
  EXPECT_NE(svg.find("Object 7 &amp; &lt;friends&gt;"), std::string::npos);

  // The Sun's tick on the Ascendant: straight left of the centre.
  const auto sun = svg.find("data-body=\"sun\"");
  ASSERT_NE(sun, std::string::npos);
  const auto line = svg.find("<line x1=\"", sun);
  ASSERT_NE(line, std::string::npos);
  EXPECT_EQ(svg.substr(line, 50).substr(0, 50).find("x1=\"" + svgNumber(kWheelCentreX - kZodiacInner) + "\" y1=\"" +
                                                     svgNumber(kWheelCentreY) + "\""),
            6u)
      << svg.substr(line, 80);
}

TEST(Histogram, BinsFromZeroAriesWithTheirEdges) {
  const std::vector<double> longitudes = {0.0, 29.9999, 30.0, 359.9999, 360.0, -1.0, 725.0};
  EXPECT_EQ(binCounts(longitudes, 12), (std::vector<std::int64_t>{4, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}));
  const auto by10 = binCounts(longitudes, 36);
  EXPECT_EQ(by10[0], 3);  // 0, 360 and 725 (5 degrees of Aries, twice round)
  EXPECT_EQ(by10[2], 1);
  EXPECT_EQ(by10[3], 1);
  EXPECT_EQ(by10[35], 2);
  EXPECT_EQ(binLabels(12).front(), "Ari");
  EXPECT_EQ(binLabels(36).back(), "350-360");
}

TEST(Histogram, BarsCarryTheirCountsAndTheControlIsScaled) {
  HistogramInput input;
  input.title = {"Sun"};
  input.counts = std::vector<std::int64_t>(12, 0);
  input.counts[0] = 5;
  input.counts[3] = 15;
  input.control = std::vector<std::int64_t>(12, 0);
  (*input.control)[0] = 10;
  (*input.control)[3] = 30;
  input.notes = {"chi-square 0.00"};
  const std::string svg = drawHistogram(input);
  EXPECT_EQ(occurrences(svg, "class=\"bar\""), 12);
  EXPECT_EQ(occurrences(svg, "class=\"control\""), 12);
  EXPECT_NE(svg.find("data-bin=\"Cnc\" data-count=\"15\""), std::string::npos);
  EXPECT_NE(svg.find("data-count=\"30\" data-scaled=\"15.00\""), std::string::npos);

  // Each count stands on its own bar, also where the control's mark is
  // higher (Aries: 5 against a control scaled to 15 by a larger control).
  (*input.control)[0] = 30;
  (*input.control)[3] = 10;
  const std::string taller = drawHistogram(input);
  for (const char* bin : {"Ari", "Cnc", "Leo"}) {
    const std::regex bar(std::string("class=\"bar\" data-bin=\"") + bin + "\"[^>]* y=\"([0-9.]+)\"");
    const std::regex count(std::string("class=\"count\" data-bin=\"") + bin + "\"[^>]* y=\"([0-9.]+)\"");
    std::smatch b, c;
    ASSERT_TRUE(std::regex_search(taller, b, bar)) << bin;
    ASSERT_TRUE(std::regex_search(taller, c, count)) << bin;
    EXPECT_NEAR(std::stod(c[1]), std::stod(b[1]) - 4.0, 0.011) << bin;
  }
  EXPECT_EQ(occurrences(taller, "class=\"axis-title\""), 1);

  // Bins of 10 degrees: the 37 edges are labelled, 0 to 360.
  input.counts = std::vector<std::int64_t>(36, 1);
  input.control.reset();
  const std::string by10 = drawHistogram(input);
  EXPECT_EQ(occurrences(by10, "class=\"bar\""), 36);
  EXPECT_EQ(occurrences(by10, "class=\"edge\""), 37);
  EXPECT_NE(by10.find(">360</text>"), std::string::npos);
}

}  // namespace
}  // namespace planets::chart
