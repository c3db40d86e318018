#include "astro/bodies/nutation.h"

#include <array>
#include <cmath>

#include "astro/angles/angles.h"

namespace planets {
namespace {

// Which combination of the fundamental arguments a term's sine takes.
enum class NutationArgument {
  kNode,                      // Omega
  kTwiceSun,                  // 2L
  kTwiceNode,                 // 2 Omega
  kTwiceMoon,                 // 2L'
  kSunAnomaly,                // M
  kMoonAnomaly,               // M'
  kTwiceSunPlusSunAnomaly,    // 2L + M
  kTwiceMoonMinusNode,        // 2L' - Omega
  kTwiceMoonPlusMoonAnomaly,  // 2L' + M'
  kTwiceSunMinusSunAnomaly,   // 2L - M
  kTwiceSunMinusTwiceMoonPlusMoonAnomaly,  // 2L - 2L' + M'
  kTwiceSunMinusNode,         // 2L - Omega
  kTwiceMoonMinusMoonAnomaly, // 2L' - M'
};

// One term: (k0 + k1 T) sin(argument), in arcseconds.
struct NutationTerm {
  NutationArgument argument;
  double k0;  // arcseconds
  double k1;  // arcseconds per Julian century
};

using A = NutationArgument;
constexpr std::array<NutationTerm, 13> kTerms{{
    {A::kNode, -17.2327, -0.01737},
    {A::kTwiceSun, -1.2729, -0.00013},
    {A::kTwiceNode, 0.2088, 0.0},
    {A::kTwiceMoon, -0.2037, 0.0},
    {A::kSunAnomaly, 0.1261, -0.00031},
    {A::kMoonAnomaly, 0.0675, 0.0},
    {A::kTwiceSunPlusSunAnomaly, -0.0497, 0.00012},
    {A::kTwiceMoonMinusNode, -0.0342, 0.0},
    {A::kTwiceMoonPlusMoonAnomaly, -0.0261, 0.0},
    {A::kTwiceSunMinusSunAnomaly, 0.0214, 0.0},
    {A::kTwiceSunMinusTwiceMoonPlusMoonAnomaly, -0.0149, 0.0},
    {A::kTwiceSunMinusNode, 0.0124, 0.0},
    {A::kTwiceMoonMinusMoonAnomaly, 0.0114, 0.0},
}};

// The angles the series is written in, radians.
struct FundamentalAngles {
  double twiceSun;     // 2L
  double node;         // Omega
  double twiceNode;    // 2 Omega
  double sunAnomaly;   // M
  double twiceMoon;    // 2L'
  double moonAnomaly;  // M'
};

double argumentValue(NutationArgument which, const FundamentalAngles& f) {
  switch (which) {
    case A::kNode: return f.node;
    case A::kTwiceSun: return f.twiceSun;
    case A::kTwiceNode: return f.twiceNode;
    case A::kTwiceMoon: return f.twiceMoon;
    case A::kSunAnomaly: return f.sunAnomaly;
    case A::kMoonAnomaly: return f.moonAnomaly;
    case A::kTwiceSunPlusSunAnomaly: return f.twiceSun + f.sunAnomaly;
    case A::kTwiceMoonMinusNode: return f.twiceMoon - f.node;
    case A::kTwiceMoonPlusMoonAnomaly: return f.twiceMoon + f.moonAnomaly;
    case A::kTwiceSunMinusSunAnomaly: return f.twiceSun - f.sunAnomaly;
    case A::kTwiceSunMinusTwiceMoonPlusMoonAnomaly:
      return f.twiceSun - f.twiceMoon + f.moonAnomaly;
    case A::kTwiceSunMinusNode: return f.twiceSun - f.node;
    case A::kTwiceMoonMinusMoonAnomaly: return f.twiceMoon - f.moonAnomaly;
  }
  return 0.0;
}

}  // namespace

double nutationInLongitude(double dayNumber) {
  const double t = dayNumber / 36525.0;
  const double t2 = t * t;

  // Fundamental arguments in degrees. Only the fractional part of the
  // revolutions enters, so the angles stay within a few turns for any date.
  // Mean longitude of the Sun.
  const double sunLongitude = 279.697 + 360.0 * fracPart(100.0021358 * t) + 0.000303 * t2;
  // Mean longitude of the Moon.
  const double moonLongitude = 270.434 + 360.0 * fracPart(1336.855231 * t) - 0.001133 * t2;
  // Mean anomaly of the Sun.
  const double sunAnomaly = 358.476 + 360.0 * fracPart(99.99736056 * t) - 0.00015 * t2;
  // Mean anomaly of the Moon.
  const double moonAnomaly = 296.105 + 360.0 * fracPart(1325.552359 * t) + 0.009192 * t2;
  // Longitude of the Moon's ascending node, which regresses.
  const double node = 259.183 - 360.0 * fracPart(5.372616667 * t) + 0.002078 * t2;

  FundamentalAngles f{};
  f.twiceSun = 2.0 * degToRad(sunLongitude);
  f.node = degToRad(node);
  f.twiceNode = 2.0 * f.node;
  f.sunAnomaly = degToRad(sunAnomaly);
  f.twiceMoon = 2.0 * degToRad(moonLongitude);
  f.moonAnomaly = degToRad(moonAnomaly);

  // The plain sum of the terms in table order, arcseconds.
  double arcseconds = 0.0;
  for (const NutationTerm& term : kTerms) {
    arcseconds += (term.k0 + term.k1 * t) * std::sin(argumentValue(term.argument, f));
  }
  return degToRad(arcseconds / 3600.0);
}

}  // namespace planets
