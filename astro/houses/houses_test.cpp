#include "astro/houses/houses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "astro/angles/angles.h"
#include "records/layouts.h"
#include "records/packed.h"

namespace planets {
namespace {

constexpr double kDeg = kRadiansPerDegree;
constexpr double kEps = 0.4092796;

// --- Frame -----------------------------------------------------------------

struct FrameCase {
  const char* what;
  double day;
  int month;
  int year;
  double longitude;
  double latitude;
  double t;      // NaN where no reference is printed
  double gst0;
  double lst;
  double ramcDegrees;
  double mc;
  double asc;
  double vertex;
};

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// Source: the reference values published with the classical method, worked
// out in its six-byte reals and printed to seven significant digits
// (compared to their last printed digit).
const FrameCase kFrames[] = {
    {"2000 January 1 12h", 1.5, 1, 2000, 37.6167, 55.75,
     0.999986311, 6.664498, 21.205133, 318.077001, 315.6133, 87.8077, 220.0897},
    // Before 1900 GST0 is negative and the sum reduces to -2.752716 h.
    {"1890 January 1 12h", 1.5, 1, 1890, 37.6167, 55.75,
     kNone, kNone, 21.247284, 318.709266, 316.2497, 88.4057, kNone},
    {"1985 June 15 6h", 15.25, 6, 1985, 30.3, 59.95,
     kNone, kNone, 1.584633, kNone, 25.6441, 139.1306, 278.6699},
};

TEST(HouseFrameTest, SiderealTimeAndAnglesMatchReferenceValues) {
  for (const FrameCase& c : kFrames) {
    SCOPED_TRACE(c.what);
    const HouseFrame f = houseFrame(c.day, c.month, c.year, c.longitude);
    if (!std::isnan(c.t)) {
      EXPECT_NEAR(f.t, c.t, 2e-9);
    }
    if (!std::isnan(c.gst0)) {
      EXPECT_NEAR(f.gst0, c.gst0, 2e-6);
    }
    EXPECT_NEAR(f.lst, c.lst, 2e-6);
    if (!std::isnan(c.ramcDegrees)) {
      EXPECT_NEAR(f.ramc / kDeg, c.ramcDegrees, 2e-5);
    }

    CuspTable t;
    houseCusps(c.day, c.month, c.year, c.longitude, c.latitude, kRegiomontanus, t);
    EXPECT_NEAR(t.mc, c.mc, 6e-5);
    EXPECT_NEAR(t.asc, c.asc, 6e-5);
    ASSERT_TRUE(t.computable[0]);
    if (!std::isnan(c.vertex)) {
      EXPECT_NEAR(t.slot[0], c.vertex, 6e-5);
    }
  }
}

TEST(HouseFrameTest, LocalSiderealTimeStaysInOneDay) {
  // Western longitudes and dates long before 1900 make the unreduced sum
  // negative; far eastern ones push it past 24 h.
  for (const int year : {-500, 1200, 1890, 1900, 2000, 2400}) {
    for (const double longitude : {-179.9, -75.0, 0.01, 120.0, 179.9}) {
      for (const double day : {1.0, 1.25, 1.999}) {
        const HouseFrame f = houseFrame(day, 3, year, longitude);
        EXPECT_GE(f.lst, 0.0) << year << " " << longitude << " " << day;
        EXPECT_LT(f.lst, 24.0) << year << " " << longitude << " " << day;
        EXPECT_GE(f.ramc, 0.0);
        EXPECT_LT(f.ramc, kTwoPi);
      }
    }
  }
}

TEST(HouseFrameTest, CuspLongitudeSpecialCases) {
  // The Ascendant is the horizon circle through RAMC + 90 degrees.
  const double ramc = 318.077001 * kDeg;
  const double phi = 55.75 * kDeg;
  EXPECT_NEAR(cuspLongitude(ramc + 90.0 * kDeg, std::tan(phi)) / kDeg,
              ascendantLongitude(ramc, phi), 1e-9);
  // A zero numerator gives 0 whatever the sign of the denominator.
  EXPECT_EQ(cuspLongitude(0.0, 5.0), 0.0);
  EXPECT_EQ(midheavenLongitude(0.0), 0.0);
}

// --- Vertex ----------------------------------------------------------------

// Azimuth (degrees from north through east) of the ecliptic point of
// longitude lambdaDeg at the given RAMC and latitude, with the same fixed
// obliquity the house formulas use.
double azimuthOfEclipticPoint(double lambdaDeg, double ramc, double phi) {
  const double lambda = lambdaDeg * kDeg;
  const double ra = std::atan2(std::sin(lambda) * std::cos(kEps), std::cos(lambda));
  const double dec = std::asin(std::sin(kEps) * std::sin(lambda));
  const double hourAngle = ramc - ra;
  const double east = -std::cos(dec) * std::sin(hourAngle);
  const double north = std::sin(dec) * std::cos(phi) - std::cos(dec) * std::cos(hourAngle) * std::sin(phi);
  double az = std::atan2(east, north) / kDeg;
  if (az < 0.0) az += 360.0;
  return az;
}

TEST(VertexTest, TropicalVertexLiesDueWest) {
  // 2066 December 26, 16:34:14.6 UT, 87.0433 E, 16.2230 N: the eastern
  // intersection lies at 212.95; the Vertex is the opposite point.
  const double day = 26.0 + (16.0 + (34.0 + 14.6 / 60.0) / 60.0) / 24.0;
  CuspTable t;
  houseCusps(day, 12, 2066, 87.0433, 16.2230, kPlacidus, t);
  ASSERT_TRUE(t.computable[0]);
  EXPECT_NEAR(t.slot[0], 32.95, 0.01);
  const HouseFrame f = houseFrame(day, 12, 2066, 87.0433);
  EXPECT_NEAR(azimuthOfEclipticPoint(t.slot[0], f.ramc, 16.2230 * kDeg), 270.0, 1e-6);
}

TEST(VertexTest, VertexIsTheWesternPointOfThePrimeVertical) {
  // Every 10 degrees of RAMC at latitudes inside the tropics on both sides of
  // the equator, where the quadrant rule alone picks the eastern point in
  // some charts, and outside them, where it never does.
  int tropicalCases = 0;
  for (const double latitude : {-70.0, -45.0, -23.4, -16.2, -8.0, -0.5,
                                0.5, 8.0, 16.223, 23.4, 45.0, 70.0}) {
    for (int step = 0; step < 36; ++step) {
      const double ramc = (10.0 * step + 3.0) * kDeg;
      const double phi = latitude * kDeg;
      const double v = vertexLongitude(ramc, phi);
      SCOPED_TRACE("latitude " + std::to_string(latitude) + " RAMC " + std::to_string(10 * step + 3));
      EXPECT_GE(v, 0.0);
      EXPECT_LT(v, 360.0);
      EXPECT_NEAR(azimuthOfEclipticPoint(v, ramc, phi), 270.0, 1e-6);
      if (std::fabs(latitude) < 23.45) ++tropicalCases;
    }
  }
  EXPECT_GT(tropicalCases, 0);
}

// --- Record adapter --------------------------------------------------------

PackedAngle angleBytes(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
  return PackedAngle{{b0, b1, b2, b3}};
}

// 2000 January 1, 12:00 UT, 37 37' E, 55 45' N.
PositionRecord houseRecord(int bodyNumber) {
  PlaceTimeSnapshot s;
  s.setEventDate(PackedDate{{1, 1, 0xD0, 0x07}});
  s.setEventTime(PackedTime{{0, 0, 0, 12}});
  s.setLongitude(angleBytes(0, 37, 37, 0));
  s.setLatitude(angleBytes(0, 45, 55, 0));
  PositionRecord r;
  r.setBodyCode(makeBodyCode(2, bodyNumber));
  r.setSnapshot(s);
  return r;
}

TEST(HouseRecordTest, MissingTimeOrPlaceIsNotComputable) {
  struct Case {
    const char* what;
    bool changeTime;
    PackedTime time;
    bool changeLongitude;
    bool changeLatitude;
    PackedAngle angle;
  };
  const PackedAngle zero{};
  const PackedAngle minusZero = angleBytes(0, 0, 0, 0x80);
  // 1 minute and -60 seconds: a byte pattern that decodes to 0 degrees.
  const PackedAngle hiddenZero = angleBytes(0xC4, 1, 0, 0);
  const Case cases[] = {
      {"midnight", true, PackedTime{}, false, false, zero},
      {"zero longitude", false, {}, true, false, zero},
      {"zero latitude", false, {}, false, true, zero},
      {"minus zero longitude", false, {}, true, false, minusZero},
      {"minus zero latitude", false, {}, false, true, minusZero},
      {"latitude decoding to zero", false, {}, false, true, hiddenZero},
  };
  EXPECT_TRUE(housesComputable(houseRecord(1)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PositionRecord r = houseRecord(13);
    PlaceTimeSnapshot s = r.snapshot();
    if (c.changeTime) s.setEventTime(c.time);
    if (c.changeLongitude) s.setLongitude(c.angle);
    if (c.changeLatitude) s.setLatitude(c.angle);
    r.setSnapshot(s);
    EXPECT_FALSE(housesComputable(r));
    // The adapter refuses too, without touching the angle fields.
    const PositionRecord before = r;
    CuspTable t;
    EXPECT_FALSE(fillHouseRecord(r, kPlacidus, t));
    EXPECT_EQ(r.bytes, before.bytes);
  }
}

TEST(HouseRecordTest, WritesTheCuspIntoBothLongitudes) {
  CuspTable t;
  for (int body = 0; body <= 13; ++body) {
    SCOPED_TRACE(body);
    PositionRecord r = houseRecord(body);
    r.setGeoLatitude(angleBytes(1, 2, 3, 4));  // stale values must go
    r.setHelioLatitude(angleBytes(1, 2, 3, 4));
    ASSERT_TRUE(fillHouseRecord(r, kPlacidus, t));
    const int slot = body == 13 ? 0 : body;
    EXPECT_EQ(r.geoLongitude(), degreesToPackedAngle(t.slot[slot]));
    EXPECT_EQ(r.helioLongitude(), r.geoLongitude());
    EXPECT_EQ(r.geoLatitude(), PackedAngle{});
    EXPECT_EQ(r.helioLatitude(), PackedAngle{});
  }
  // Body numbers 0 and 13 both read the Vertex; at 37 37' E, 55 45' N it
  // lies near the reference 220.0897 for 37.6167 E (the first row of
  // kFrames, same source).
  PositionRecord a = houseRecord(0);
  PositionRecord b = houseRecord(13);
  ASSERT_TRUE(fillHouseRecord(a, kKoch, t));
  ASSERT_TRUE(fillHouseRecord(b, kKoch, t));
  EXPECT_EQ(a.geoLongitude(), b.geoLongitude());
  EXPECT_NEAR(packedAngleToDegrees(a.geoLongitude()), 220.09, 0.01);
  // Cusp 1 is the Ascendant in Placidus.
  PositionRecord asc = houseRecord(1);
  ASSERT_TRUE(fillHouseRecord(asc, kPlacidus, t));
  EXPECT_NEAR(packedAngleToDegrees(asc.geoLongitude()), 87.81, 0.01);
}

TEST(HouseRecordTest, InvalidSystemLeavesOnlyTheVertex) {
  for (const int system : {-1, 11, 255}) {
    SCOPED_TRACE(system);
    CuspTable t;
    // An earlier event fills the table in a valid system.
    PositionRecord earlier = houseRecord(2);
    ASSERT_TRUE(fillHouseRecord(earlier, kPlacidus, t));
    for (int body = 1; body <= 12; ++body) {
      PositionRecord r = houseRecord(body);
      const PositionRecord before = r;
      EXPECT_FALSE(fillHouseRecord(r, system, t)) << "cusp " << body;
      EXPECT_EQ(r.bytes, before.bytes);
      EXPECT_FALSE(t.computable[body]);
      EXPECT_EQ(t.slot[body], 0.0);
    }
    PositionRecord vertex = houseRecord(13);
    EXPECT_TRUE(fillHouseRecord(vertex, system, t));
    EXPECT_NEAR(packedAngleToDegrees(vertex.geoLongitude()), 220.09, 0.01);
  }
}

TEST(HouseRecordTest, BodyNumberBeyondTheTableIsNotComputable) {
  CuspTable t;
  for (const int body : {14, 100, 255}) {
    PositionRecord r = houseRecord(body);
    const PositionRecord before = r;
    EXPECT_FALSE(fillHouseRecord(r, kRegiomontanus, t)) << body;
    EXPECT_EQ(r.bytes, before.bytes);
  }
}

TEST(HouseRecordTest, PolarSemiArcCuspIsNotStored) {
  CuspTable t;
  for (const int body : {2, 3, 5, 6, 8, 9, 11, 12, 1, 4, 7, 10}) {
    PositionRecord r = houseRecord(body);
    PlaceTimeSnapshot s = r.snapshot();
    s.setLatitude(angleBytes(0, 0, 80, 0));
    r.setSnapshot(s);
    const PositionRecord before = r;
    const bool stored = fillHouseRecord(r, kKoch, t);
    const bool angle = body == 1 || body == 4 || body == 7 || body == 10;
    EXPECT_EQ(stored, angle) << "cusp " << body;
    if (!stored) {
      EXPECT_EQ(r.bytes, before.bytes) << "cusp " << body;
    }
  }
}

}  // namespace
}  // namespace planets
