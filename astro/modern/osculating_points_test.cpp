#include "astro/modern/osculating_points.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "astro/bodies/body_position.h"
#include "astro/modern/modern_bodies.h"

namespace planets::modern {
namespace {

double arcsecondsApart(double a, double b) {
  double d = std::fmod(a - b, 360.0);
  if (d > 180.0) d -= 360.0;
  if (d < -180.0) d += 360.0;
  return std::fabs(d) * 3600.0;
}

// Against the reference's osculating node and apogee at the same TT.
// Measured over random instants: the node within 0.3" from 1800 to 2100 and
// 2.2" in 1000-3000; the apogee, which turns a velocity error into a
// direction error divided by the eccentricity (0.055), within 2.1" and 54"
// (the lunar theory's own error far from 2000). The bounds leave a margin.
TEST(OsculatingPoints, AgreeWithTheReference) {
  std::ifstream in(LUNAR_POINTS_REFERENCE_TABLE);
  ASSERT_TRUE(in) << LUNAR_POINTS_REFERENCE_TABLE;
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    double jd = 0, node = 0, apogee = 0, apogeeLatitude = 0;
    ASSERT_TRUE(fields >> jd >> node >> apogee >> apogeeLatitude) << line;
    ++rows;
    SCOPED_TRACE(jd);
    const bool modernEra = jd >= 2378496.5 && jd <= 2488069.5;
    const LunarPoint n = trueNode(jd);
    const LunarPoint a = osculatingApogee(jd);
    EXPECT_EQ(n.latitude, 0.0);
    EXPECT_LT(arcsecondsApart(n.longitude, node), modernEra ? 1.0 : 4.0);
    EXPECT_LT(std::max(arcsecondsApart(a.longitude, apogee), std::fabs(a.latitude - apogeeLatitude) * 3600.0),
              modernEra ? 6.0 : 80.0);
  }
  EXPECT_GE(rows, 60);
}

// Through the dispatcher the points look like the mean ones: longitude and
// latitude, the heliocentric longitude repeating the longitude, no
// distances; and the record numbers 16 and 17 name them in the modern
// method only.
TEST(OsculatingPoints, ThroughTheDispatcherAndTheBodyNumbers) {
  const double jd = 2451545.0;
  for (BodyIndex body : {BodyIndex::TrueNode, BodyIndex::OsculatingApogee}) {
    EXPECT_TRUE(computes(body));
    const BodyPosition p = bodyPosition(jd, body);
    const LunarPoint expected = body == BodyIndex::TrueNode ? trueNode(jd) : osculatingApogee(jd);
    EXPECT_EQ(p.geoLongitude, expected.longitude);
    EXPECT_EQ(p.geoLatitude, expected.latitude);
    EXPECT_EQ(p.helioLongitude, p.geoLongitude);
    EXPECT_EQ(p.geoDistance, 0.0);
    EXPECT_EQ(p.helioDistance, 0.0);
  }
  EXPECT_EQ(modernBodyIndexOfNumber(16), BodyIndex::TrueNode);
  EXPECT_EQ(modernBodyIndexOfNumber(17), BodyIndex::OsculatingApogee);
  EXPECT_EQ(modernBodyIndexOfNumber(12), BodyIndex::MeanNode);
  EXPECT_FALSE(modernBodyIndexOfNumber(18).has_value());
  EXPECT_FALSE(modernBodyIndexOfNumber(0).has_value());
  EXPECT_FALSE(bodyIndexOfNumber(16).has_value());
  EXPECT_FALSE(bodyIndexOfNumber(17).has_value());
}

}  // namespace
}  // namespace planets::modern
