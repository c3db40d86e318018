#include "astro/modern/pluto_position.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "astro/modern/modern_bodies.h"
#include "astro/modern/pluto_table.h"

namespace planets::modern {
namespace {

double arcsecondsApart(double a, double b) {
  double d = std::fmod(a - b, 360.0);
  if (d > 180.0) d -= 360.0;
  if (d < -180.0) d += 360.0;
  return std::fabs(d) * 3600.0;
}

// Against the reference at the same TT: the apparent geocentric place of
// date through the shared reduction, and the heliocentric place of date.
// Measured with this table: 0.06" from 1800 to 2100, 0.9" in 1000 and 3000
// (the integration's own error is below 1e-10 AU; what remains is the
// starting state and the forces left out); the bounds leave a margin.
TEST(PlutoTable, AgreesWithTheReferenceFrom1000To3000) {
  std::ifstream in(PLUTO_REFERENCE_TABLE);
  ASSERT_TRUE(in) << PLUTO_REFERENCE_TABLE;
  std::string line;
  int rows = 0;
  double worstModern = 0.0;
  double worstOutside = 0.0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    double jd = 0, lon = 0, lat = 0, hlon = 0, hlat = 0;
    ASSERT_TRUE(fields >> jd >> lon >> lat >> hlon >> hlat) << line;
    ++rows;
    const BodyPosition p = bodyPosition(jd, BodyIndex::Pluto);
    const double error = std::max({arcsecondsApart(p.geoLongitude, lon), std::fabs(p.geoLatitude - lat) * 3600.0,
                                    arcsecondsApart(p.helioLongitude, hlon),
                                    std::fabs(p.helioLatitude - hlat) * 3600.0});
    const bool modernEra = jd >= 2378496.5 && jd <= 2488069.5;
    (modernEra ? worstModern : worstOutside) = std::max(modernEra ? worstModern : worstOutside, error);
    EXPECT_LT(error, modernEra ? 0.5 : 2.0) << "JD " << jd;
  }
  EXPECT_GE(rows, 70);
  RecordProperty("worst_1800_2100_arcsec", std::to_string(worstModern));
  RecordProperty("worst_outside_arcsec", std::to_string(worstOutside));
}

// Where one segment hands over to the next, both give the same position and
// velocity within the fit's error at a segment's ends (3e-8 AU, 0.0003" at
// Pluto's distance, and 1e-9 AU a day): a segment read with the wrong
// stride, a coordinate swapped or a badly fitted end shows here as a jump
// far above these bounds.
TEST(PlutoTable, SegmentsJoin) {
  for (int s = 1; s < kPlutoTableSegments; ++s) {
    SCOPED_TRACE(s);
    const double boundary = kPlutoTableFirstDay + kPlutoTableSegmentDays * s;
    const std::optional<PlutoState> before = plutoHeliocentric(std::nextafter(boundary, 0.0));
    const std::optional<PlutoState> at = plutoHeliocentric(boundary);
    ASSERT_TRUE(before && at);
    EXPECT_NEAR(before->x, at->x, 1e-7);
    EXPECT_NEAR(before->y, at->y, 1e-7);
    EXPECT_NEAR(before->z, at->z, 1e-7);
    EXPECT_NEAR(before->vx, at->vx, 5e-9);
    EXPECT_NEAR(before->vy, at->vy, 5e-9);
    EXPECT_NEAR(before->vz, at->vz, 5e-9);
  }
}

// The velocity is the derivative of the position: against a central
// difference over a day, at instants across the table.
TEST(PlutoTable, VelocityIsTheDerivativeOfThePosition) {
  for (double jd = plutoFirstDay() + 1.0; jd < plutoLastDay() - 1.0; jd += 37123.4) {
    SCOPED_TRACE(jd);
    const PlutoState p = *plutoHeliocentric(jd);
    const PlutoState a = *plutoHeliocentric(jd + 0.5);
    const PlutoState b = *plutoHeliocentric(jd - 0.5);
    EXPECT_NEAR(p.vx, a.x - b.x, 1e-11);
    EXPECT_NEAR(p.vy, a.y - b.y, 1e-11);
    EXPECT_NEAR(p.vz, a.z - b.z, 1e-11);
  }
}

// Outside the integration there is no position, and the dispatcher gives
// all zeros there (which the method layer turns into "not computable");
// both ends themselves are inside.
TEST(PlutoTable, NothingOutsideTheIntegration) {
  EXPECT_TRUE(plutoHeliocentric(plutoFirstDay()).has_value());
  EXPECT_TRUE(plutoHeliocentric(plutoLastDay()).has_value());
  for (double jd : {plutoFirstDay() - 1e-6, plutoLastDay() + 1e-6, 0.0, 2e7, std::nan("")}) {
    SCOPED_TRACE(jd);
    EXPECT_FALSE(plutoHeliocentric(jd).has_value());
  }
  EXPECT_TRUE(computes(BodyIndex::Pluto));
  for (double jd : {plutoFirstDay(), plutoLastDay() + 1.0, 2000000.5}) {
    SCOPED_TRACE(jd);
    const BodyPosition p = bodyPosition(jd, BodyIndex::Pluto);
    EXPECT_EQ(p.geoLongitude, 0.0);
    EXPECT_EQ(p.geoDistance, 0.0);
    EXPECT_EQ(p.helioDistance, 0.0);
  }
  const BodyPosition inside = bodyPosition(plutoFirstDay() + 1.0, BodyIndex::Pluto);
  EXPECT_GT(inside.geoDistance, 28.0);
  EXPECT_GT(inside.helioDistance, 29.0);
}

}  // namespace
}  // namespace planets::modern
