// Planets by mean elements, Kepler's equation and a light-time second pass.
//
// The element polynomials are the classical ones referred to the mean
// equinox of date, in Julian centuries T from 1900 January 0.5. The Earth is
// placed opposite the Sun of sunPosition. Each call evaluates the elements of
// all eight planets, since the inner planets' perturbations need the others'
// mean anomalies, and runs the orbit twice: once for the instant, once for the
// instant less the light time found by the first pass (only the mean
// longitudes are moved back; the slow elements stay at the instant).
#include "astro/bodies/planets.h"

#include <cassert>
#include <cmath>

#include "astro/angles/angles.h"
#include "astro/bodies/inner_perturbations.h"
#include "astro/bodies/jupiter_saturn.h"
#include "astro/bodies/planet_geometry.h"
#include "astro/bodies/sun.h"
#include "astro/bodies/uranus_neptune.h"

namespace planets {
namespace {

// c0, c1, c2, c3 of one element polynomial.
using Poly = std::array<double, 4>;

// Mean longitude: constant (degrees), rate (revolutions per Julian century),
// T^2 and T^3 coefficients (degrees).
constexpr std::array<Poly, kPlanetCount> kMeanLongitude = {{
    {178.179078, 415.2057519, 0.0003011, 0},             // Mercury
    {342.767053, 162.5533664, 0.0003097, 0},             // Venus
    {293.737334, 53.17137642, 0.0003107, 0},             // Mars
    {238.049257, 8.434172183, 0.0003347, -0.00000165},   // Jupiter
    {266.564377, 3.398638567, 0.0003245, -0.0000058},    // Saturn
    {244.19747, 1.194065406, 0.000316, -0.0000006},      // Uranus
    {84.457994, 0.6107942056, 0.0003205, -0.0000006},    // Neptune
    {95.3113544, 0.3980332167, 0, 0},                    // Pluto
}};

// Longitude of the perihelion, degrees.
constexpr std::array<Poly, kPlanetCount> kPerihelion = {{
    {75.899697, 1.5554889, 0.0002947, 0},                // Mercury
    {130.163833, 1.4080361, -0.0009764, 0},              // Venus
    {334.218203, 1.8407584, 0.0001299, -0.00000119},     // Mars
    {12.720972, 1.6099617, 0.00105627, -0.00000343},     // Jupiter
    {91.098214, 1.9584158, 0.00082636, 0.00000461},      // Saturn
    {171.548692, 1.4844328, 0.0002372, -0.00000061},     // Uranus
    {46.727364, 1.4245744, 0.00039082, -0.000000605},    // Neptune
    {224.017, 0, 0, 0},                                  // Pluto
}};

// Eccentricity.
constexpr std::array<Poly, kPlanetCount> kEccentricity = {{
    {0.20561421, 0.00002046, 0.00000003, 0},                      // Mercury
    {0.00682069, -0.00004774, 0.000000091, 0},                    // Venus
    {0.0933129, 0.000092064, 0.000000077, 0},                     // Mars
    {0.04833475, 0.00016418, -0.0000004676, -0.0000000017},       // Jupiter
    {0.05589232, -0.0003455, -0.000000728, 0.00000000074},        // Saturn
    {0.0463444, -0.00002658, 0.000000077, 0},                     // Uranus
    {0.00899704, 0.00000633, -0.000000002, 0},                    // Neptune
    {0.25515, 0, 0, 0},                                           // Pluto
}};

// Inclination, degrees.
constexpr std::array<Poly, kPlanetCount> kInclination = {{
    {7.002881, 0.0018608, -0.0000183, 0},                // Mercury
    {3.393631, 0.0010058, -0.000001, 0},                 // Venus
    {1.850333, -0.000675, 0.0000126, 0},                 // Mars
    {1.308736, -0.0056961, 0.0000039, 0},                // Jupiter
    {2.492519, -0.0039189, -0.00001549, 0.00000004},     // Saturn
    {0.772464, 0.0006253, 0.0000395, 0},                 // Uranus
    {1.779242, -0.0095436, -0.0000091, 0},               // Neptune
    {17.1329, 0, 0, 0},                                  // Pluto
}};

// Longitude of the ascending node, degrees.
constexpr std::array<Poly, kPlanetCount> kNode = {{
    {47.145944, 1.1852083, 0.0001739, 0},                // Mercury
    {75.779647, 0.89985, 0.00041, 0},                    // Venus
    {48.786442, 0.7709917, -0.0000014, -0.00000533},     // Mars
    {99.443414, 1.01053, 0.00035222, -0.00000851},       // Jupiter
    {112.790414, 0.8731951, -0.00015218, -0.00000531},   // Saturn
    {73.477111, 0.4986678, 0.0013117, 0},                // Uranus
    {130.681389, 1.098935, 0.00024987, -0.000004718},    // Neptune
    {110.191, 0, 0, 0},                                  // Pluto
}};

// Semi-major axis, astronomical units.
constexpr std::array<double, kPlanetCount> kSemiMajorAxis = {
    0.3870986,  // Mercury
    0.7233316,  // Venus
    1.5236883,  // Mars
    5.202561,   // Jupiter
    9.554747,   // Saturn
    19.21814,   // Uranus
    30.10957,   // Neptune
    39.8151,    // Pluto
};

constexpr std::array<ElementSeries, kPlanetCount> assembleElementTable() {
  std::array<ElementSeries, kPlanetCount> table{};
  for (int p = 0; p < kPlanetCount; ++p) {
    table[p] = ElementSeries{kMeanLongitude[p], kPerihelion[p], kEccentricity[p],
                             kInclination[p], kNode[p], kSemiMajorAxis[p]};
  }
  return table;
}

// ((c3 T + c2) T + c1) T + c0.
double evaluate(const Poly& c, double t) { return ((c[3] * t + c[2]) * t + c[1]) * t + c[0]; }

// Light time in days per astronomical unit.
constexpr double kLightDaysPerAu = 0.005775518;

// 360 / 36525: revolutions per century to degrees per day.
constexpr double kDegreesPerDayPerRevolutionPerCentury = 0.009856263;

constexpr double kDaysPerCentury = 36525.0;

}  // namespace

const std::array<ElementSeries, kPlanetCount> meanElementTable = assembleElementTable();

PlanetElements planetElements(double dayNumber) {
  const double t = dayNumber / kDaysPerCentury;
  PlanetElements result{};
  for (int p = 0; p < kPlanetCount; ++p) {
    const ElementSeries& s = meanElementTable[p];
    const Poly& l = s.meanLongitude;
    OrbitalElements& el = result[p];
    const double meanLongitude =
        l[0] + 360.0 * fracPart(l[1] * t) + (l[3] * t + l[2]) * t * t;
    el.meanLongitude = reduceModulo(meanLongitude, 360.0);
    el.dailyMotion = l[1] * kDegreesPerDayPerRevolutionPerCentury + (l[2] + l[3]) / kDaysPerCentury;
    el.perihelion = evaluate(s.perihelion, t);
    el.eccentricity = evaluate(s.eccentricity, t);
    el.inclination = evaluate(s.inclination, t);
    el.node = evaluate(s.node, t);
    el.semiMajorAxis = s.semiMajorAxis;
  }
  return result;
}

GreatPlanetArguments greatPlanetArguments(double centuries) {
  const double t = centuries;
  GreatPlanetArguments g{};
  g.upsilon = t / 5.0 + 0.1;
  g.p = reduceTwoPi(52.9691 * t + 4.14473);
  g.q = reduceTwoPi(21.32991 * t + 4.641118);
  g.s = reduceTwoPi(7.478172 * t + 4.250177);
  g.v = 5.0 * g.q - 2.0 * g.p;
  g.w = 2.0 * g.p - 6.0 * g.q + 3.0 * g.s;
  return g;
}

PlanetPosition planetPosition(double dayNumber, int planet) {
  assert(planet >= 0 && planet < kPlanetCount);
  const PlanetElements elements = planetElements(dayNumber);
  const OrbitalElements& own = elements[planet];
  const double t = dayNumber / kDaysPerCentury;

  // The Earth, opposite the Sun; neither is moved by the light time.
  double sunLongitude = 0.0;
  double sunDistance = 0.0;
  sunPosition(dayNumber, sunLongitude, sunDistance);
  const double sunAnomaly = sunMeanAnomaly(dayNumber);
  const double earthLongitude = sunLongitude + kPi;
  const double earthDistance = sunDistance;

  // Quantities of the orbit that do not change between the passes.
  const double node = degToRad(own.node);
  const double inclination = degToRad(own.inclination);
  const double sinInclination = std::sin(inclination);
  const double cosInclination = std::cos(inclination);

  PlanetPosition result{};
  double lightTime = 0.0;
  double helioLongitude = 0.0;
  double helioLatitude = 0.0;
  double projectedRadius = 0.0;
  double elongationFromEarth = 0.0;  // heliocentric longitude less the Earth's
  for (int pass = 0; pass < 2; ++pass) {
    MeanAnomalies anomalies{};
    for (int j = 0; j < kPlanetCount; ++j) {
      const OrbitalElements& el = elements[j];
      anomalies[j] = degToRad((el.meanLongitude - el.perihelion) - el.dailyMotion * lightTime);
    }

    PerturbationSet set{};
    switch (planet) {
      case kMercury: mercuryPerturbations(anomalies, set); break;
      case kVenus: venusPerturbations(t, sunAnomaly, anomalies, set); break;
      case kMars: marsPerturbations(sunAnomaly, anomalies, set); break;
      case kJupiter: jupiterPerturbations(t, own.eccentricity, set); break;
      case kSaturn: saturnPerturbations(t, own.eccentricity, set); break;
      case kUranus: uranusPerturbations(t, own.eccentricity, set); break;
      case kNeptune: neptunePerturbations(t, own.eccentricity, set); break;
      default: break;  // Pluto's fixed elements carry no corrections
    }

    const double eccentricity = own.eccentricity + set.dEccentricity;
    const double meanAnomaly = anomalies[planet] + set.dMeanAnomaly;
    double trueAnomaly = 0.0;
    double eccentricAnomaly = 0.0;
    // Converges in a few steps for eccentricities up to Pluto's 0.25515.
    (void)solveKepler(meanAnomaly, eccentricity, trueAnomaly, eccentricAnomaly);

    double radius = (own.semiMajorAxis + set.dSemiMajorAxis) * (1.0 - eccentricity * eccentricity) /
                    (1.0 + eccentricity * std::cos(trueAnomaly));

    // Argument of latitude: longitude in the orbit counted from the node.
    // dMeanLongitude - dMeanAnomaly is the shift of the perihelion.
    const double orbitLongitude =
        degToRad(radToDeg(set.dMeanLongitude - set.dMeanAnomaly) + own.perihelion +
                 radToDeg(trueAnomaly));
    const double argumentOfLatitude = orbitLongitude - node;
    const double sinW = std::sin(argumentOfLatitude);
    const double cosW = std::cos(argumentOfLatitude);

    radius += set.dRadius;
    helioLatitude = arcSin(sinInclination * sinW) + set.dLatitude;
    helioLongitude = detail::halfTurnCorrectedArctangent(cosInclination * sinW, cosW) + node +
                     degToRad(set.dLongitude);
    helioLongitude = reduceModulo(helioLongitude, kTwoPi);

    const double cosLatitude = std::cos(helioLatitude);
    projectedRadius = radius * cosLatitude;
    elongationFromEarth = helioLongitude - earthLongitude;
    const double geoDistance =
        std::sqrt((earthDistance * earthDistance + radius * radius) -
                  2.0 * earthDistance * radius * cosLatitude * std::cos(elongationFromEarth));
    lightTime = kLightDaysPerAu * geoDistance;

    if (pass == 0) {
      result.helioLongitude = helioLongitude;
      result.helioLatitude = helioLatitude;
      result.radius = radius;
      result.geoDistance = geoDistance;
    }
  }

  // Geocentric longitude from the second pass. The denominators are positive
  // for every orbit of the table (the Earth lies outside Mercury's and Venus'
  // orbits and inside those of Mars and beyond), so the two-argument form is
  // the one-argument arctangent of the quotient.
  const double sinD = std::sin(elongationFromEarth);
  const double cosD = std::cos(elongationFromEarth);
  double geoLongitude = 0.0;
  if (planet < kMars) {
    geoLongitude = std::atan2(-projectedRadius * sinD, earthDistance - projectedRadius * cosD) +
                   earthLongitude + kPi;
  } else {
    geoLongitude =
        std::atan2(earthDistance * sinD, projectedRadius - earthDistance * cosD) + helioLongitude;
  }
  result.geoLongitude = reduceModulo(geoLongitude, kTwoPi);

  // Geocentric latitude, from the height above the ecliptic over the
  // projected distance from the Earth.
  result.geoLatitude = detail::geocentricLatitude(projectedRadius, helioLatitude, earthDistance,
                                                  sinD, cosD);
  return result;
}

}  // namespace planets
