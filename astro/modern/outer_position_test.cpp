#include "astro/modern/outer_position.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "astro/modern/apparent_place.h"
#include "astro/modern/outer_table.h"
#include "astro/modern/series/series.h"

namespace planets::modern {
namespace {

constexpr double kArcsecondsPerRadian = 206264.80624709636;

double angleApart(const Vec3& a, const Vec3& b) {
  const Vec3 c = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  return std::atan2(std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]), a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) *
         kArcsecondsPerRadian;
}

// Near 2000, where the planetary theory is at its best (under 1"), the
// integrated orbits agree with it: units, frame and the start are right.
TEST(OuterPlanets, AgreeWithTheTheoryNear2000) {
  for (Theory body : {Theory::Uranus, Theory::Neptune}) {
    for (double jd : {2433282.5, 2451545.0, 2460000.25}) {
      const std::optional<Vec3> p = outerPlanetPosition(body, jd);
      ASSERT_TRUE(p.has_value());
      const Vec3 theory = eclipticJ2000ToIcrs(seriesEcliptic(body, jd));
      EXPECT_LT(angleApart(*p, theory), 1.5) << static_cast<int>(body) << " at " << jd;
      const double r = std::sqrt((*p)[0] * (*p)[0] + (*p)[1] * (*p)[1] + (*p)[2] * (*p)[2]);
      const double rt = std::sqrt(theory[0] * theory[0] + theory[1] * theory[1] + theory[2] * theory[2]);
      EXPECT_NEAR(r, rt, 2e-5 * r);
    }
  }
}

// The segments join: the two sides of a boundary give the same position, and
// the range ends where the table does; other bodies are not served.
TEST(OuterPlanets, SegmentsJoinAndTheRangeIsKept) {
  for (Theory body : {Theory::Uranus, Theory::Neptune}) {
    for (int s : {1, 300, kOuterTableSegments - 1}) {
      const double boundary = kOuterTableFirstDay + kOuterTableSegmentDays * s;
      const Vec3 before = *outerPlanetPosition(body, boundary - 1e-6);
      const Vec3 after = *outerPlanetPosition(body, boundary + 1e-6);
      EXPECT_LT(angleApart(before, after), 0.0005) << "segment " << s;
    }
    const double last = kOuterTableFirstDay + kOuterTableSegmentDays * kOuterTableSegments;
    EXPECT_TRUE(outerPlanetPosition(body, last).has_value());
    EXPECT_FALSE(outerPlanetPosition(body, last + 0.5).has_value());
    EXPECT_FALSE(outerPlanetPosition(body, kOuterTableFirstDay - 0.5).has_value());
    EXPECT_FALSE(outerPlanetPosition(body, std::numeric_limits<double>::quiet_NaN()).has_value());
  }
  EXPECT_FALSE(outerPlanetPosition(Theory::Saturn, 2451545.0).has_value());
}

}  // namespace
}  // namespace planets::modern
