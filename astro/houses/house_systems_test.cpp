#include "astro/houses/house_systems.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "astro/houses/houses.h"

namespace planets {
namespace {

// Smallest angular distance between two longitudes in degrees.
double arcDistance(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return d > 180.0 ? 360.0 - d : d;
}

struct Event {
  double day;
  int month;
  int year;
  double longitude;
  double latitude;
};

// 2000 January 1, 12h UT, 37.6167 E, 55.75 N.
constexpr Event kMillennium{1.5, 1, 2000, 37.6167, 55.75};
// 1985 June 15, 6h UT, 30.3 E, 59.95 N.
constexpr Event kMidsummer1985{15.25, 6, 1985, 30.3, 59.95};

CuspTable cuspsFor(const Event& e, int system) {
  CuspTable t;
  houseCusps(e.day, e.month, e.year, e.longitude, e.latitude, system, t);
  return t;
}

struct SystemTable {
  int system;
  const char* name;
  std::array<double, 12> cusps;
};

// Reference cusps 1-12 for the millennium event, printed to three decimals:
// the tables the house formulas were written against, worked out with the
// same fixed obliquity (23.45 degrees) and the same twelve-digit pi and
// degree, so they agree with the code to the last printed digit. They differ
// from modern tables by the obliquity's drift (about 0.01 degree in 2000).
const SystemTable kMillenniumTables[] = {
    {kRegiomontanus, "Regiomontanus",
     {87.808, 107.932, 121.252, 135.613, 161.157, 220.294, 267.808, 287.932, 301.252, 315.613, 341.157, 40.294}},
    {kCampanus, "Campanus",
     {87.808, 115.171, 126.502, 135.613, 148.356, 184.601, 267.808, 295.171, 306.502, 315.613, 328.356, 4.601}},
    {kMeridian, "Meridian",
     {50.518, 79.037, 106.670, 135.613, 167.038, 199.585, 230.518, 259.037, 286.670, 315.613, 347.038, 19.585}},
    {kMorinus, "Morinus",
     {45.613, 77.038, 109.585, 140.518, 169.037, 196.670, 225.613, 257.038, 289.585, 320.518, 349.037, 16.670}},
    {kPlacidus, "Placidus",
     {87.808, 102.500, 117.264, 135.613, 163.601, 212.963, 267.808, 282.500, 297.264, 315.613, 343.601, 32.963}},
    {kTopocentric, "Topocentric",
     {87.808, 101.559, 116.766, 135.613, 163.618, 212.746, 267.808, 281.559, 296.766, 315.613, 343.618, 32.746}},
    {kKoch, "Koch",
     {87.808, 105.829, 121.180, 135.613, 194.448, 242.030, 267.808, 285.829, 301.180, 315.613, 14.448, 62.030}},
    {kEqualFromAscendant, "Equal from the Ascendant",
     {87.808, 117.808, 147.808, 177.808, 207.808, 237.808, 267.808, 297.808, 327.808, 357.808, 27.808, 57.808}},
    {kEqualFromMidheaven, "Equal from the Midheaven",
     {315.613, 345.613, 15.613, 45.613, 75.613, 105.613, 135.613, 165.613, 195.613, 225.613, 255.613, 285.613}},
    {kPorphyry, "Porphyry",
     {87.808, 103.743, 119.678, 135.613, 179.678, 223.743, 267.808, 283.743, 299.678, 315.613, 359.678, 43.743}},
    {kZeroAries, "Zero Aries", {0, 30, 60, 90, 120, 150, 180, 210, 240, 270, 300, 330}},
};

TEST(HouseSystemsTest, EverySystemMatchesItsReferenceTable) {
  for (const SystemTable& ref : kMillenniumTables) {
    const CuspTable t = cuspsFor(kMillennium, ref.system);
    for (int i = 1; i <= 12; ++i) {
      SCOPED_TRACE(std::string(ref.name) + " cusp " + std::to_string(i));
      ASSERT_TRUE(t.computable[i]);
      EXPECT_NEAR(t.slot[i], ref.cusps[i - 1], 0.0006);
      EXPECT_GE(t.slot[i], 0.0);
      EXPECT_LT(t.slot[i], 360.0);
    }
  }
}

TEST(HouseSystemsTest, PlacidusStopsAfterTenPasses) {
  // At 59.95 N the iteration for cusp 2 has not settled after ten passes:
  // it gives 153.8237, where further passes would move it to 153.8316.
  const CuspTable t = cuspsFor(kMidsummer1985, kPlacidus);
  EXPECT_NEAR(t.slot[2], 153.8237, 0.00006);
  const std::array<double, 12> expected{139.131, 153.824, 174.569, 205.644, 250.148, 291.178,
                                        319.131, 333.824, 354.569, 25.644,  70.148,  111.178};
  for (int i = 1; i <= 12; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(t.slot[i], expected[i - 1], 0.0006);
  }
}

// Events in both hemispheres, at and away from the reference place.
const Event kIdentityEvents[] = {
    kMillennium,
    kMidsummer1985,
    {3.75, 9, 1951, -58.38, -34.6},   // southern mid-latitude, west longitude
    {20.1, 3, 1820, 151.2, -33.87},   // before 1900
    {26.69, 12, 2066, 87.0433, 16.223},  // tropics
};

TEST(HouseSystemsTest, OppositeCuspsLieHalfATurnApart) {
  // Only the systems that compute each of the twelve cusps by its own formula
  // can break this; the others build 7-12 as the opposites of 1-6 (Placidus,
  // Topocentric, Porphyry) or step all twelve by 30 degrees (the two equal
  // systems, zero Aries). The polar event is where a formula's half-turn
  // choice is most fragile.
  std::vector<Event> events(std::begin(kIdentityEvents), std::end(kIdentityEvents));
  events.push_back({25.0 + 7.0 / 24.0, 5, 1926, 11.93, 78.92});
  for (const Event& e : events) {
    for (const int system : {kRegiomontanus, kCampanus, kMeridian, kMorinus, kKoch}) {
      const CuspTable t = cuspsFor(e, system);
      for (int i = 1; i <= 6; ++i) {
        SCOPED_TRACE("system " + std::to_string(system) + " cusp " + std::to_string(i) +
                     " latitude " + std::to_string(e.latitude));
        ASSERT_EQ(t.computable[i], t.computable[i + 6]);
        if (!t.computable[i]) continue;
        EXPECT_NEAR(arcDistance(t.slot[i + 6], t.slot[i]), 180.0, 1e-7);
      }
    }
  }
}

TEST(HouseSystemsTest, AnglesAreCuspsWhereTheSystemPutsThemThere) {
  struct Identity {
    int system;
    bool firstIsAscendant;
    bool tenthIsMidheaven;
    double tolerance;
  };
  const Identity identities[] = {
      // The printed constants (pi, the degree) agree with each other only
      // to about 1e-12, so cusps computed by their own formulas meet the
      // angles to some 1e-9 degrees.
      {kRegiomontanus, true, true, 1e-7},
      // Cusp 1 lies a millionth of a degree of prime vertical past the horizon.
      {kCampanus, true, true, 1e-5},
      {kPlacidus, true, true, 1e-7},
      {kTopocentric, true, true, 1e-7},
      {kKoch, true, true, 1e-7},
      {kEqualFromAscendant, true, false, 1e-7},
      {kMeridian, false, true, 1e-7},
      {kPorphyry, true, true, 1e-7},
  };
  for (const Event& e : kIdentityEvents) {
    for (const Identity& id : identities) {
      SCOPED_TRACE("system " + std::to_string(id.system) + " latitude " + std::to_string(e.latitude));
      const CuspTable t = cuspsFor(e, id.system);
      if (id.firstIsAscendant) {
        EXPECT_NEAR(arcDistance(t.slot[1], t.asc), 0.0, id.tolerance);
      }
      if (id.tenthIsMidheaven) {
        EXPECT_NEAR(arcDistance(t.slot[10], t.mc), 0.0, id.tolerance);
        EXPECT_NEAR(arcDistance(t.slot[4], t.mc), 180.0, id.tolerance);
      }
    }
    // Meridian's cusp 1 is the point of right ascension RAMC + 90 degrees,
    // not the Ascendant; Morinus has neither angle; equal houses from the
    // Midheaven start at it.
    const CuspTable meridian = cuspsFor(e, kMeridian);
    EXPECT_GT(arcDistance(meridian.slot[1], meridian.asc), 0.01);
    const CuspTable morinus = cuspsFor(e, kMorinus);
    EXPECT_GT(arcDistance(morinus.slot[1], morinus.asc), 0.01);
    EXPECT_GT(arcDistance(morinus.slot[10], morinus.mc), 0.01);
    const CuspTable equalMc = cuspsFor(e, kEqualFromMidheaven);
    EXPECT_NEAR(arcDistance(equalMc.slot[1], equalMc.mc), 0.0, 1e-7);
  }
}

TEST(HouseSystemsTest, MeridianAndMorinusIgnoreTheLatitude) {
  for (const int system : {kMeridian, kMorinus}) {
    Event e = kMillennium;
    const CuspTable reference = cuspsFor(e, system);
    for (const double latitude : {-80.0, -33.0, 1.0, 23.45, 70.0, 89.0}) {
      e.latitude = latitude;
      const CuspTable t = cuspsFor(e, system);
      for (int i = 1; i <= 12; ++i) {
        SCOPED_TRACE("system " + std::to_string(system) + " latitude " +
                     std::to_string(latitude) + " cusp " + std::to_string(i));
        EXPECT_TRUE(t.computable[i]);
        EXPECT_EQ(t.slot[i], reference.slot[i]);
      }
    }
  }
}

TEST(HouseSystemsTest, BeyondThePolarCirclesSemiArcCuspsAreNotComputable) {
  // At 80 N the Midheaven's degree of this moment never sets, and the
  // iterated Placidus cusps meet points without a semi-arc.
  Event polar = kMillennium;
  polar.latitude = 80.0;
  for (const int system : {kPlacidus, kKoch}) {
    SCOPED_TRACE("system " + std::to_string(system));
    const CuspTable t = cuspsFor(polar, system);
    // The angles and their opposites are defined at every latitude.
    for (const int i : {1, 4, 7, 10}) EXPECT_TRUE(t.computable[i]) << "cusp " << i;
    EXPECT_NEAR(t.slot[1], t.asc, 1e-9);
    EXPECT_NEAR(t.slot[10], t.mc, 1e-9);
    EXPECT_NEAR(arcDistance(t.slot[4], t.mc), 180.0, 1e-9);
    EXPECT_NEAR(arcDistance(t.slot[7], t.asc), 180.0, 1e-9);
    int missing = 0;
    for (int i = 0; i <= 12; ++i) {
      EXPECT_TRUE(std::isfinite(t.slot[i])) << "cusp " << i;
      if (!t.computable[i]) {
        ++missing;
        EXPECT_EQ(t.slot[i], 0.0) << "cusp " << i;
        // The opposite cusp shares the fate of its partner.
        EXPECT_FALSE(t.computable[i > 6 ? i - 6 : i + 6]) << "cusp " << i;
      }
    }
    EXPECT_GT(missing, 0);
  }
  // The closed-formula systems work at any latitude.
  for (const int system : {kRegiomontanus, kCampanus, kTopocentric, kMeridian, kMorinus}) {
    const CuspTable t = cuspsFor(polar, system);
    for (int i = 1; i <= 12; ++i) {
      EXPECT_TRUE(t.computable[i]) << "system " << system << " cusp " << i;
      EXPECT_TRUE(std::isfinite(t.slot[i]));
    }
  }
}

// Koch beyond the polar circles, where the Midheaven's degree still rises
// and sets. Expected cusps are the formula's own values; NaN marks a cusp
// that lies outside its quadrant whichever way it is turned.
TEST(HouseSystemsTest, KochBeyondThePolarCirclesKeepsTheMidheavenAndTheQuadrants) {
  constexpr double kOut = NAN;
  const struct {
    const char* what;
    Event event;
    std::array<double, 12> cusps;
  } cases[] = {
      // The formula's one-argument arctangent gave the lower meridian
      // (178.955) as cusp 10 here, and cusp 4 the Midheaven; cusps 11 and 5
      // came out 4 degrees past the Ascendant and the Descendant.
      {"78.92 N, 1926 May 25 7h",
       {25.0 + 7.0 / 24.0, 5, 1926, 11.93, 78.92},
       {153.629, 160.368, 169.200, 178.955, kOut, 331.179, 333.629, 340.368, 349.200, 358.955, kOut, 151.179}},
      // Cusp 10 was right here, but cusps 3 and 9 fell outside their
      // quadrants (202.222 before the Ascendant).
      {"78.92 N, 1926 May 11 20h",
       {11.0 + 20.0 / 24.0, 5, 1926, 11.93, 78.92},
       {206.339, 208.823, kOut, 0.846, 10.654, 19.545, 26.339, 28.823, kOut, 180.846, 190.654, 199.545}},
  };
  // The angle before and after each cusp in the order of the signs (0 for
  // the angles themselves).
  constexpr int kBefore[13] = {0, 0, 1, 1, 0, 4, 4, 0, 7, 7, 0, 10, 10};
  constexpr int kAfter[13] = {0, 0, 4, 4, 0, 7, 7, 0, 10, 10, 0, 1, 1};
  const auto forward = [](double from, double to) { return std::fmod(to - from + 720.0, 360.0); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CuspTable t = cuspsFor(c.event, kKoch);
    EXPECT_NEAR(arcDistance(t.slot[10], t.mc), 0.0, 1e-9);
    EXPECT_NEAR(arcDistance(t.slot[4], t.mc), 180.0, 1e-9);
    for (int i = 1; i <= 12; ++i) {
      SCOPED_TRACE("cusp " + std::to_string(i));
      if (std::isnan(c.cusps[i - 1])) {
        EXPECT_FALSE(t.computable[i]);
        continue;
      }
      ASSERT_TRUE(t.computable[i]);
      EXPECT_NEAR(arcDistance(t.slot[i], c.cusps[i - 1]), 0.0, 0.0006);
      if (kBefore[i] == 0) continue;
      const double from = t.slot[kBefore[i]];
      EXPECT_LE(forward(from, t.slot[i]), forward(from, t.slot[kAfter[i]]));
    }
  }
}

TEST(HouseSystemsTest, KochStaysComputableWhereTheMidheavensDegreeRisesAndSets) {
  // Beyond the polar circle, but at a moment when the Midheaven's degree
  // (near an equinox, where the declination is small) still rises and sets.
  CuspTable t;
  houseCusps(1.5, 1, 2000, 37.6167 - 318.077001 + 2.0, 75.0, kKoch, t);
  for (int i = 1; i <= 12; ++i) {
    EXPECT_TRUE(t.computable[i]) << "cusp " << i;
    EXPECT_TRUE(std::isfinite(t.slot[i])) << "cusp " << i;
  }
}

}  // namespace
}  // namespace planets
