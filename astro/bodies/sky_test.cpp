// Positions against the real sky, 1900 to 2100, for every body the ephemeris
// computes. The method is classical (mean elements, truncated series), so the
// tolerances are generous; what the test catches is a sign, unit, argument or
// table error, which moves a body by far more.
//
// Source of the reference values: the peer astronomy library astropy 5.2.1
// (Debian package python3-astropy) with its built-in ephemeris (the ERFA
// routines epv00 for the Earth, plan94 for the planets and moon98 for the
// Moon), and for Pluto the series of the literature valid 1885-2099 as
// implemented by libnova 0.16 (Debian package libnova-dev), heliocentric in
// the J2000 ecliptic, reduced to the Earth by astropy. For each date
// (taken as TT; the clock time of the program is UT, and Delta T < 4 min over
// these dates moves even the Moon by less than 0.04 deg):
//   geocentric: get_body(name, t) transformed to
//               GeocentricTrueEcliptic(equinox=t): apparent, true equinox of
//               date, with light time and aberration;
//   heliocentric: get_body_barycentric(name, t) - get_body_barycentric('sun', t)
//               in HCRS, transformed to HeliocentricMeanEcliptic(equinox=t):
//               geometric, mean equinox of date;
//   Pluto heliocentric: the series' own output, ecliptic and equinox of
//               J2000 (carried to the date in the test; see below);
//   mean node, mean apogee: the IERS 2003 fundamental arguments
//               erfa.faom03 (node) and faf03 + faom03 - fal03 + 180 deg
//               (apogee), plus the nutation in longitude of erfa.nut06a;
//   distances: AU; the Moon's in Earth radii of 6378.14 km.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>

#include "astro/bodies/body_position.h"
#include "astro/time/day_number.h"

namespace planets {
namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

struct SkyRow {
  int day;
  int month;
  int year;
  double hour;  // time of day
  int body;     // body index
  double geoLongitude, geoLatitude, geoDistance;        // degrees, degrees, AU (Earth radii)
  double helioLongitude, helioLatitude, helioDistance;  // degrees, degrees, AU
};

constexpr SkyRow kSky[] = {
    {1, 1, 1900, 0, 0, 280.15339, 0.00005, 0.98327, kNone, kNone, kNone},
    {1, 1, 1900, 0, 1, 272.41712, 1.10835, 57.75769, kNone, kNone, kNone},
    {1, 1, 1900, 0, 2, 258.99775, 1.12640, 1.14206, 201.37933, 3.05656, 0.42074},
    {1, 1, 1900, 0, 3, 306.37449, -1.68305, 1.46459, 343.13367, -3.39006, 0.72743},
    {1, 1, 1900, 0, 4, 283.86753, -0.92544, 2.40094, 286.44609, -1.56350, 1.42137},
    {1, 1, 1900, 0, 5, 241.13512, 0.81396, 6.11281, 234.53503, 0.92404, 5.38466},
    {1, 1, 1900, 0, 6, 267.71929, 1.00799, 11.02509, 266.51678, 1.10384, 10.06728},
    {1, 1, 1900, 0, 7, 250.14556, 0.06219, 19.83588, 248.66328, 0.06494, 18.99081},
    {1, 1, 1900, 0, 8, 85.22055, -1.29940, 28.92115, 85.69759, -1.25798, 29.87200},
    {1, 1, 1900, 0, 9, 75.25201, -9.77682, 46.07870, 77.15122, -9.57833, 46.95960},
    {1, 1, 1900, 0, 10, 259.16126, 0.00000, 0.00000, kNone, kNone, kNone},
    {1, 1, 1900, 0, 11, 154.38984, 0.00000, 0.00000, kNone, kNone, kNone},
    {15, 7, 1925, 6, 0, 112.21335, -0.00010, 1.01648, kNone, kNone, kNone},
    {15, 7, 1925, 6, 1, 49.93606, -5.09586, 62.09908, kNone, kNone, kNone},
    {15, 7, 1925, 6, 2, 135.63946, 0.99279, 1.07135, 206.75162, 2.48600, 0.42761},
    {15, 7, 1925, 6, 3, 134.20759, 1.57232, 1.55191, 166.24738, 3.39389, 0.71930},
    {15, 7, 1925, 6, 4, 131.89746, 1.18631, 2.58388, 143.80206, 1.84366, 1.66276},
    {15, 7, 1925, 6, 5, 286.99602, -0.23518, 4.16182, 288.02184, -0.18916, 5.17489},
    {15, 7, 1925, 6, 6, 217.63012, 2.41494, 9.54617, 223.33982, 2.33665, 9.86483},
    {15, 7, 1925, 6, 7, 355.39486, -0.78130, 19.61841, 352.81019, -0.76273, 20.09758},
    {15, 7, 1925, 6, 8, 141.19019, 0.33459, 30.98693, 142.13725, 0.34445, 30.10175},
    {15, 7, 1925, 6, 9, 103.31246, -1.86284, 43.34173, 104.14870, -1.89783, 42.33833},
    {15, 7, 1925, 6, 10, 125.29170, 0.00000, 0.00000, kNone, kNone, kNone},
    {15, 7, 1925, 6, 11, 113.36295, 0.00000, 0.00000, kNone, kNone, kNone},
    {21, 3, 1950, 12, 0, 0.30653, 0.00001, 0.99633, kNone, kNone, kNone},
    {21, 3, 1950, 12, 1, 31.70516, 2.18173, 63.55414, kNone, kNone, kNone},
    {21, 3, 1950, 12, 2, 353.90295, -1.87095, 1.35597, 337.01457, -6.61509, 0.38418},
    {21, 3, 1950, 12, 3, 316.02756, 3.36564, 0.52161, 210.56127, 2.42933, 0.72243},
    {21, 3, 1950, 12, 4, 182.71592, 3.46683, 0.65331, 181.26317, 1.37313, 1.64858},
    {21, 3, 1950, 12, 5, 324.99042, -0.70409, 5.82908, 318.44783, -0.81295, 5.04913},
    {21, 3, 1950, 12, 6, 164.92293, 2.22664, 8.41235, 166.53724, 1.99768, 9.37602},
    {21, 3, 1950, 12, 7, 90.97876, 0.26806, 18.89356, 93.99719, 0.26751, 18.93136},
    {21, 3, 1950, 12, 8, 196.41860, 1.65622, 29.33862, 195.89203, 1.60389, 30.29675},
    {21, 3, 1950, 12, 9, 136.08598, 8.28567, 35.55613, 137.88758, 8.12498, 36.26940},
    {21, 3, 1950, 12, 10, 7.90271, 0.00000, 0.00000, kNone, kNone, kNone},
    {21, 3, 1950, 12, 11, 37.69979, 0.00000, 0.00000, kNone, kNone, kNone},
    {5, 11, 1975, 18, 0, 222.69778, 0.00020, 0.99143, kNone, kNone, kNone},
    {5, 11, 1975, 18, 1, 252.33887, 1.86292, 58.27138, kNone, kNone, kNone},
    {5, 11, 1975, 18, 2, 209.00689, 1.77644, 1.25289, 169.96734, 5.95346, 0.37435},
    {5, 11, 1975, 18, 3, 176.14250, 0.58966, 0.67832, 85.87457, 0.55576, 0.71988},
    {5, 11, 1975, 18, 4, 92.65444, 0.94500, 0.65855, 62.30602, 0.41421, 1.50226},
    {5, 11, 1975, 18, 5, 16.73892, -1.56594, 4.04461, 21.76060, -1.27822, 4.95471},
    {5, 11, 1975, 18, 6, 122.90058, 0.14487, 8.83758, 116.70714, 0.14140, 9.05924},
    {5, 11, 1975, 18, 7, 213.45238, 0.48091, 19.47308, 212.96257, 0.50632, 18.49526},
    {5, 11, 1975, 18, 8, 250.46779, 1.49456, 31.17178, 251.34442, 1.53756, 30.29836},
    {5, 11, 1975, 18, 9, 190.39230, 16.42559, 31.49398, 189.69869, 16.86545, 30.69571},
    {5, 11, 1975, 18, 10, 232.24592, 0.00000, 0.00000, kNone, kNone, kNone},
    {5, 11, 1975, 18, 11, 0.47064, 0.00000, 0.00000, kNone, kNone, kNone},
    {1, 1, 2000, 12, 0, 280.36816, 0.00023, 0.98333, kNone, kNone, kNone},
    {1, 1, 2000, 12, 1, 223.31486, 5.17128, 63.09218, kNone, kNone, kNone},
    {1, 1, 2000, 12, 2, 271.88820, -0.99474, 1.41547, 253.78311, -3.02274, 0.46647},
    {1, 1, 2000, 12, 3, 241.56496, 2.06642, 1.13758, 182.60305, 3.26470, 0.72021},
    {1, 1, 2000, 12, 4, 327.96367, -1.06763, 1.84965, 359.44903, -1.41944, 1.39120},
    {1, 1, 2000, 12, 5, 25.24582, -1.26063, 4.62131, 36.28766, -1.17316, 4.96541},
    {1, 1, 2000, 12, 6, 40.40561, -2.44870, 8.65171, 45.73219, -2.30676, 9.18292},
    {1, 1, 2000, 12, 7, 314.80800, -0.65877, 20.72787, 316.41739, -0.68530, 19.92472},
    {1, 1, 2000, 12, 8, 303.19304, 0.23496, 31.02441, 303.92892, 0.24196, 30.12050},
    {1, 1, 2000, 12, 9, 251.45591, 10.85498, 31.06442, 250.54625, 11.16146, 30.22323},
    {1, 1, 2000, 12, 10, 125.04069, 0.00000, 0.00000, kNone, kNone, kNone},
    {1, 1, 2000, 12, 11, 263.34937, 0.00000, 0.00000, kNone, kNone, kNone},
    {15, 6, 2024, 0, 0, 84.39763, -0.00000, 1.01575, kNone, kNone, kNone},
    {15, 6, 2024, 0, 1, 182.84286, 0.88538, 63.34098, kNone, kNone, kNone},
    {15, 6, 2024, 0, 2, 84.78342, 0.99401, 1.32305, 86.11396, 4.27738, 0.30807},
    {15, 6, 2024, 0, 3, 87.21724, 0.34884, 1.73237, 91.22185, 0.84071, 0.71963},
    {15, 6, 2024, 0, 4, 34.29922, -1.08493, 1.80421, 0.24258, -1.40673, 1.39151},
    {15, 6, 2024, 0, 5, 64.65603, -0.70402, 5.96697, 60.74808, -0.83635, 5.02275},
    {15, 6, 2024, 0, 6, 349.23744, -1.91687, 9.54581, 343.24411, -1.88854, 9.69016},
    {15, 6, 2024, 0, 7, 54.93416, -0.26110, 20.46322, 53.47961, -0.27280, 19.58521},
    {15, 6, 2024, 0, 8, 359.85010, -1.26527, 29.97941, 357.91427, -1.26877, 29.90010},
    {15, 6, 2024, 0, 9, 301.69756, -3.15065, 34.22277, 300.34455, -3.07511, 35.03509},
    {15, 6, 2024, 0, 10, 12.08709, 0.00000, 0.00000, kNone, kNone, kNone},
    {15, 6, 2024, 0, 11, 178.35214, 0.00000, 0.00000, kNone, kNone, kNone},
    {30, 9, 2050, 12, 0, 187.53459, 0.00014, 1.00153, kNone, kNone, kNone},
    {30, 9, 2050, 12, 1, 4.24930, 3.19417, 56.11758, kNone, kNone, kNone},
    {30, 9, 2050, 12, 2, 182.31345, 1.67277, 1.35450, 168.01155, 6.13004, 0.37017},
    {30, 9, 2050, 12, 3, 211.03246, -7.70638, 0.31559, 357.64340, -3.33839, 0.72675},
    {30, 9, 2050, 12, 4, 318.62781, -4.32900, 0.50381, 351.66564, -1.57340, 1.38498},
    {30, 9, 2050, 12, 5, 146.78201, 0.71750, 6.05014, 139.74146, 0.81425, 5.33178},
    {30, 9, 2050, 12, 6, 302.30504, -0.60643, 9.48244, 307.54908, -0.57834, 9.94358},
    {30, 9, 2050, 12, 7, 172.17258, 0.72927, 19.24852, 171.34477, 0.76772, 18.28479},
    {30, 9, 2050, 12, 8, 58.14829, -1.74820, 29.17166, 56.65438, -1.71048, 29.81706},
    {30, 9, 2050, 12, 9, 338.99497, -13.31889, 40.74680, 338.95289, -13.03647, 41.60612},
    {30, 9, 2050, 12, 10, 223.55026, 0.00000, 0.00000, kNone, kNone, kNone},
    {30, 9, 2050, 12, 11, 168.21806, 0.00000, 0.00000, kNone, kNone, kNone},
    {10, 2, 2075, 3, 0, 321.47948, 0.00013, 0.98664, kNone, kNone, kNone},
    {10, 2, 2075, 3, 1, 252.45557, 3.44056, 57.72366, kNone, kNone, kNone},
    {10, 2, 2075, 3, 2, 295.71307, 0.59691, 0.98412, 218.29714, 1.33425, 0.43955},
    {10, 2, 2075, 3, 3, 280.26028, 1.53265, 1.05691, 216.08634, 2.24115, 0.72274},
    {10, 2, 2075, 3, 4, 327.37465, -1.06139, 2.35909, 331.60120, -1.81243, 1.38168},
    {10, 2, 2075, 3, 5, 161.93269, 1.31850, 4.46483, 158.27413, 1.09014, 5.40014},
    {10, 2, 2075, 3, 6, 256.83224, 1.62102, 10.40510, 251.73458, 1.68299, 10.02261},
    {10, 2, 2075, 3, 7, 283.10926, -0.33704, 20.21430, 281.31480, -0.35032, 19.45045},
    {10, 2, 2075, 3, 8, 109.93822, -0.67060, 29.11954, 110.92571, -0.65162, 29.96471},
    {10, 2, 2075, 3, 9, 7.30845, -16.47984, 46.98328, 7.17830, -16.71997, 46.32983},
    {10, 2, 2075, 3, 10, 112.32787, 0.00000, 0.00000, kNone, kNone, kNone},
    {10, 2, 2075, 3, 11, 79.54573, 0.00000, 0.00000, kNone, kNone, kNone},
    {31, 12, 2100, 0, 0, 279.34346, -0.00003, 0.98344, kNone, kNone, kNone},
    {31, 12, 2100, 0, 1, 279.34746, -3.95524, 57.06587, kNone, kNone, kNone},
    {31, 12, 2100, 0, 2, 296.87453, -1.91253, 1.15446, 350.80330, -5.99671, 0.36863},
    {31, 12, 2100, 0, 3, 264.56004, 0.34703, 1.63110, 244.32753, 0.77989, 0.72507},
    {31, 12, 2100, 0, 4, 253.29576, -0.13963, 2.35939, 236.99503, -0.21445, 1.53771},
    {31, 12, 2100, 0, 5, 226.84112, 1.05047, 5.97469, 218.58531, 1.15540, 5.43251},
    {31, 12, 2100, 0, 6, 216.88015, 2.36471, 10.18374, 211.75583, 2.46549, 9.76855},
    {31, 12, 2100, 0, 7, 21.72026, -0.60053, 19.70365, 24.47968, -0.59342, 19.93746},
    {31, 12, 2100, 0, 8, 169.50839, 1.01793, 29.86780, 167.75041, 1.00633, 30.21574},
    {31, 12, 2100, 0, 10, 331.66410, 0.00000, 0.00000, kNone, kNone, kNone},
    {31, 12, 2100, 0, 11, 52.85390, 0.00000, 0.00000, kNone, kNone, kNone},
};

double longitudeDifference(double a, double b) { return std::remainder(a - b, 360.0); }

// Tolerances per body: about three times the largest error measured over
// these rows, so that a wrong term of a body's table shows, but never looser
// than the common 0.05 degree and 0.001 relative distance the rows were first
// checked with (Saturn and Uranus measure close to those). Degrees, relative
// distances, the Moon's distance in Earth radii.
struct Tolerance {
  double longitude;
  double latitude;
  double distance;
};

struct BodyTolerance {
  Tolerance geo;
  Tolerance helio;  // unused for the bodies without heliocentric rows
};

constexpr BodyTolerance kTolerances[] = {
    {{0.008, 0.0007, 5e-5}, {}},                         // Sun:     0.0026, 0.0002, 1.6e-5
    {{0.003, 0.005, 0.02}, {}},                          // Moon:    0.0010, 0.0018, 0.0073 radii
    {{0.008, 0.0007, 5e-4}, {0.006, 0.0008, 1.2e-4}},    // Mercury: 0.0025, 0.0002, 1.6e-4; 0.0019, 0.0003, 4e-5
    {{0.011, 0.0022, 4.5e-4}, {0.003, 0.0009, 5e-5}},    // Venus:   0.0037, 0.0007, 1.5e-4; 0.0010, 0.0003, 1.5e-5
    {{0.011, 0.0012, 6.5e-4}, {0.007, 0.001, 1.2e-4}},   // Mars:    0.0038, 0.0004, 2.1e-4; 0.0023, 0.0003, 4e-5
    {{0.038, 0.0012, 2.3e-4}, {0.036, 0.0015, 2.2e-4}},  // Jupiter: 0.0127, 0.0004, 8e-5;   0.0120, 0.0005, 7e-5
    {{0.05, 0.0126, 0.001}, {0.05, 0.012, 0.001}},       // Saturn:  0.0278, 0.0042, 4.3e-4; 0.0303, 0.0040, 4.2e-4
    {{0.047, 0.0048, 4.2e-4}, {0.047, 0.0048, 4.4e-4}},  // Uranus:  0.0156, 0.0016, 1.4e-4; 0.0155, 0.0016, 1.5e-4
    {{0.021, 0.0014, 1.2e-4}, {0.021, 0.0014, 1.2e-4}},  // Neptune: 0.0071, 0.0005, 4e-5;   0.0071, 0.0005, 4e-5
    {{0.05, 0.038, 6e-4}, {0.011, 0.0048, 4.9e-4}},      // Pluto (series): 0.0269, 0.0128, 2e-4; 0.0038, 0.0016, 1.6e-4
    {{0.008, 0, 0}, {}},                                 // mean node:   0.0026
    {{0.001, 0, 0}, {}},                                 // mean apogee: 0.0003
};

static_assert(std::size(kTolerances) == static_cast<std::size_t>(BodyIndex::MeanApogee) + 1);

// Outside 1800-1995 Pluto comes from fixed mean elements, which drift from
// the real planet by about 0.15 deg in 2000 and 1.9 deg by 2075 (measured
// 1.875, 0.088, 0.009); its heliocentric rows are not compared there.
constexpr Tolerance kPlutoMeanElements{3.0, 0.2, 0.02};

TEST(RealSky, EveryBodyFrom1900To2100) {
  for (const SkyRow& r : kSky) {
    SCOPED_TRACE(::testing::Message() << r.year << "-" << r.month << "-" << r.day << " " << r.hour << "h body "
                                      << r.body);
    const BodyIndex body = static_cast<BodyIndex>(r.body);
    const BodyPosition p = bodyPosition(r.day + r.hour / 24.0, r.month, r.year, body);
    const bool plutoSeries = r.year <= 1995;
    const BodyTolerance& bodyTol = kTolerances[r.body];
    const Tolerance tol = body == BodyIndex::Pluto && !plutoSeries ? kPlutoMeanElements : bodyTol.geo;

    EXPECT_NEAR(longitudeDifference(p.geoLongitude, r.geoLongitude), 0.0, tol.longitude);
    if (body == BodyIndex::MeanNode || body == BodyIndex::MeanApogee) continue;
    EXPECT_NEAR(p.geoLatitude, r.geoLatitude, tol.latitude);
    if (body == BodyIndex::Moon) {
      EXPECT_NEAR(p.geoDistance, r.geoDistance, tol.distance);
    } else {
      EXPECT_NEAR(p.geoDistance / r.geoDistance, 1.0, tol.distance);
    }
    if (std::isnan(r.helioLongitude) || (body == BodyIndex::Pluto && !plutoSeries)) continue;
    // The Pluto reference is in the equinox of J2000, the stored longitude in
    // the equinox of date: carry the reference by the general precession in
    // longitude, 5029.0966" per Julian century (IAU 2006), from J2000.
    double reference = r.helioLongitude;
    if (body == BodyIndex::Pluto) {
      const double centuriesFromJ2000 = (dayNumber(r.month, r.day + r.hour / 24.0, r.year) - 36525.0) / 36525.0;
      reference += 5029.0966 / 3600.0 * centuriesFromJ2000;
    }
    EXPECT_NEAR(longitudeDifference(p.helioLongitude, reference), 0.0, bodyTol.helio.longitude);
    EXPECT_NEAR(p.helioLatitude, r.helioLatitude, bodyTol.helio.latitude);
    EXPECT_NEAR(p.helioDistance / r.helioDistance, 1.0, bodyTol.helio.distance);
  }
}

}  // namespace
}  // namespace planets
