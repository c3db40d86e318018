#include "astro/bodies/inner_perturbations.h"

#include <gtest/gtest.h>

#include <cstring>

#include "astro/bodies/printed_reference.h"

namespace planets {
namespace {

constexpr double kUntouched = 7.25;

PerturbationSet sentinelSet() {
  return PerturbationSet{kUntouched, kUntouched, kUntouched, kUntouched,
                         kUntouched, kUntouched, kUntouched};
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool sameSet(const PerturbationSet& a, const PerturbationSet& b) {
  return sameBits(a.dLongitude, b.dLongitude) && sameBits(a.dRadius, b.dRadius) &&
         sameBits(a.dMeanLongitude, b.dMeanLongitude) &&
         sameBits(a.dEccentricity, b.dEccentricity) && sameBits(a.dMeanAnomaly, b.dMeanAnomaly) &&
         sameBits(a.dSemiMajorAxis, b.dSemiMajorAxis) && sameBits(a.dLatitude, b.dLatitude);
}

// With every anomaly 0 each term is k cos(phase):
// 0.00204 cos 0.21328 + 0.00103 cos 2.8046 + 0.00091 cos 0.64582 + 0.00078 cos 0.17692.
TEST(InnerPerturbations, MercuryAtZeroAnomalies) {
  PerturbationSet set = sentinelSet();
  mercuryPerturbations(MeanAnomalies{}, set);
  EXPECT_TRUE(testing::agreesWithPrinted(set.dLongitude, "0.0025163"));
  EXPECT_NE(set.dRadius, kUntouched);
  EXPECT_EQ(set.dMeanLongitude, kUntouched);
  EXPECT_EQ(set.dEccentricity, kUntouched);
  EXPECT_EQ(set.dMeanAnomaly, kUntouched);
  EXPECT_EQ(set.dSemiMajorAxis, kUntouched);
  EXPECT_EQ(set.dLatitude, kUntouched);
}

// The long-period terms of Venus and Mars move the mean anomaly and the mean
// longitude together, so the perihelion (their difference) is not shifted.
TEST(InnerPerturbations, VenusAndMarsMoveMeanLongitudeWithMeanAnomaly) {
  const MeanAnomalies cases[] = {
      {},
      {0.3, 1.7, -2.2, 4.9, 0.8, 0.0, 0.0, 0.0},
      {-31.0, 12.5, 88.1, -7.3, 3.3, 0.0, 0.0, 0.0},
  };
  for (const MeanAnomalies& m : cases) {
    for (double sun : {0.0, 2.5, -40.0}) {
      PerturbationSet venus = sentinelSet();
      venusPerturbations(0.42, sun, m, venus);
      EXPECT_TRUE(sameBits(venus.dMeanLongitude, venus.dMeanAnomaly)) << m[kVenus] << " " << sun;
      EXPECT_NE(venus.dMeanLongitude, kUntouched);
      EXPECT_EQ(venus.dEccentricity, kUntouched);
      EXPECT_EQ(venus.dSemiMajorAxis, kUntouched);
      EXPECT_EQ(venus.dLatitude, kUntouched);

      PerturbationSet mars = sentinelSet();
      marsPerturbations(sun, m, mars);
      EXPECT_TRUE(sameBits(mars.dMeanLongitude, mars.dMeanAnomaly)) << m[kMars] << " " << sun;
      EXPECT_NE(mars.dMeanLongitude, kUntouched);
      EXPECT_EQ(mars.dEccentricity, kUntouched);
      EXPECT_EQ(mars.dSemiMajorAxis, kUntouched);
      EXPECT_EQ(mars.dLatitude, kUntouched);
    }
  }
}

// Each series reads only the anomalies of its own arguments (Mercury: Me, V,
// J; Venus: E, V, J; Mars: E, V, Ma, J). Changing any other leaves the
// result unchanged bit for bit, and changing one it reads changes it.
TEST(InnerPerturbations, EachSeriesReadsOnlyItsOwnAnomalies) {
  const MeanAnomalies base = {0.3, 1.7, -2.2, 4.9, 0.8, 2.0, 3.0, 4.0};
  PerturbationSet mercury0{}, venus0{}, mars0{};
  mercuryPerturbations(base, mercury0);
  venusPerturbations(0.42, 2.5, base, venus0);
  marsPerturbations(2.5, base, mars0);

  for (int j = 0; j < kPlanetCount; ++j) {
    MeanAnomalies m = base;
    m[j] += 0.5;
    PerturbationSet mercury{}, venus{}, mars{};
    mercuryPerturbations(m, mercury);
    venusPerturbations(0.42, 2.5, m, venus);
    marsPerturbations(2.5, m, mars);
    const bool mercuryReads = j == kMercury || j == kVenus || j == kJupiter;
    const bool venusReads = j == kVenus || j == kJupiter;
    const bool marsReads = j == kVenus || j == kMars || j == kJupiter;
    EXPECT_EQ(!sameSet(mercury, mercury0), mercuryReads) << "Mercury, anomaly " << j;
    EXPECT_EQ(!sameSet(venus, venus0), venusReads) << "Venus, anomaly " << j;
    EXPECT_EQ(!sameSet(mars, mars0), marsReads) << "Mars, anomaly " << j;
  }
  // The Sun's anomaly, standing for the Earth's, enters Venus and Mars.
  PerturbationSet venus{}, mars{};
  venusPerturbations(0.42, 3.0, base, venus);
  marsPerturbations(3.0, base, mars);
  EXPECT_FALSE(sameSet(venus, venus0));
  EXPECT_FALSE(sameSet(mars, mars0));
}

}  // namespace
}  // namespace planets
