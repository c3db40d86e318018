// The major planets, Mercury to Pluto, by the classical method: mean orbital
// elements of date from polynomials in time, periodic perturbation
// corrections, Kepler's equation, rotation from the orbit plane to the
// ecliptic, and reduction to the Earth, whose position comes from the Sun.
// Light time is allowed for by a second pass at the instant less the light
// time of the first.
#pragma once

#include <array>

namespace planets {

// Planet indices of this computation (the body dispatcher's index less 2).
inline constexpr int kMercury = 0;
inline constexpr int kVenus = 1;
inline constexpr int kMars = 2;
inline constexpr int kJupiter = 3;
inline constexpr int kSaturn = 4;
inline constexpr int kUranus = 5;
inline constexpr int kNeptune = 6;
inline constexpr int kPlutoByElements = 7;
inline constexpr int kPlanetCount = 8;

// One planet's stored element polynomials, in Julian centuries T from
// 1900 January 0.5. Each polynomial is c0 + c1 T + c2 T^2 + c3 T^3, except the
// mean longitude whose c1 is a rate in revolutions per century.
struct ElementSeries {
  std::array<double, 4> meanLongitude;  // degrees; c1 in revolutions per century
  std::array<double, 4> perihelion;     // longitude of the perihelion, degrees
  std::array<double, 4> eccentricity;
  std::array<double, 4> inclination;    // degrees
  std::array<double, 4> node;           // longitude of the ascending node, degrees
  double semiMajorAxis;                 // astronomical units
};

// The stored elements of the eight planets, in planet-index order. Pluto's
// record holds fixed elements; only its mean longitude moves.
extern const std::array<ElementSeries, kPlanetCount> meanElementTable;

// One planet's elements at an instant.
struct OrbitalElements {
  double meanLongitude;  // L, degrees, reduced keeping its sign: in (-360, 360)
  double dailyMotion;    // n, degrees per day
  double perihelion;     // longitude of the perihelion, degrees
  double eccentricity;
  double inclination;    // degrees
  double node;           // longitude of the ascending node, degrees
  double semiMajorAxis;  // astronomical units
};

using PlanetElements = std::array<OrbitalElements, kPlanetCount>;

// Elements of all eight planets for a day number D (days since
// 1900 January 0.5). Pure; allocates nothing.
PlanetElements planetElements(double dayNumber);

// Corrections that a planet's perturbation series return. Every field starts
// at 0; a series that does not touch a field leaves it 0.
struct PerturbationSet {
  double dLongitude = 0.0;      // degrees, added to the heliocentric longitude
  double dRadius = 0.0;         // AU, added to the radius vector
  double dMeanLongitude = 0.0;  // radians; dMeanLongitude - dMeanAnomaly shifts the perihelion
  double dEccentricity = 0.0;   // added to the eccentricity
  double dMeanAnomaly = 0.0;    // radians, added to the mean anomaly
  double dSemiMajorAxis = 0.0;  // AU, added to the semi-major axis
  double dLatitude = 0.0;       // radians, added to the heliocentric latitude
};

// Mean anomalies of the eight planets in radians, planet-index order.
using MeanAnomalies = std::array<double, kPlanetCount>;

// Slowly varying arguments of the great-planet perturbation series.
struct GreatPlanetArguments {
  double upsilon;  // T / 5 + 0.1, the time argument of the coefficients
  double p;        // radians, reduced keeping its sign; moves with Jupiter's mean anomaly
  double q;        // radians, reduced keeping its sign; moves with Saturn's
  double s;        // radians, reduced keeping its sign; moves with Uranus'
  double v;        // 5Q - 2P, radians, not reduced
  double w;        // 2P - 6Q + 3S, radians, not reduced
};

// Arguments for T in Julian centuries from 1900 January 0.5.
GreatPlanetArguments greatPlanetArguments(double centuries);

// Heliocentric and geocentric ecliptic position of a planet, mean equinox of
// date, without nutation or aberration.
struct PlanetPosition {
  double helioLongitude;  // lambda_h, radians, reduced keeping its sign: in (-2 pi, 2 pi)
  double helioLatitude;   // beta_h, radians
  double radius;          // r, distance from the Sun, AU
  double geoDistance;     // Delta, distance from the Earth, AU
  double geoLongitude;    // lambda, radians, reduced keeping its sign: in (-2 pi, 2 pi)
  double geoLatitude;     // beta, radians
};

// Position of planet `planet` (kMercury .. kPlutoByElements) for a day number
// D (days since 1900 January 0.5, time of day as fraction).
// The heliocentric values and the distances are geometric, for the instant
// itself; the geocentric longitude and latitude are those of the planet as
// seen from the Earth, i.e. at the instant less the light time.
// REQUIRES: 0 <= planet < kPlanetCount.
// Pure: allocates nothing, keeps no state; every output is finite for every
// finite D.
PlanetPosition planetPosition(double dayNumber, int planet);

}  // namespace planets
