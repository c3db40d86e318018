// Pluto's heliocentric coordinates as three sums of 24 harmonics of one
// argument J (about 0.0253 radians per year), then the geocentric reduction
// against the Sun and a first-order precession to the equinox of date.
#include "astro/bodies/pluto.h"

#include <array>
#include <cmath>

#include "astro/angles/angles.h"
#include "astro/bodies/sun.h"

namespace planets {
namespace {

// Harmonic k (the row number) of the three series: amplitude times
// sin(k J + phase). Amplitudes are in units of the series' scale, phases in
// radians.
struct PlutoTerm {
  double lAmplitude;  // longitude, 1e-9 rad
  double lPhase;
  double bAmplitude;  // latitude, 1e-9 rad
  double bPhase;
  double rAmplitude;  // radius vector, 1e-8 AU
  double rPhase;
};

constexpr std::array<PlutoTerm, 24> kPlutoTerms{{
    {486780714, 0.242124247, 278425136, 2.250805727, 960844347, 4.970722064},  // 1-10
    {88347017, 0.665683917, 67787125, 2.499921285, 117337311, 5.23068223},
    {23218412, 1.06410288, 19233007, 2.78979199, 21554151, 5.4895937},
    {7000846, 1.44365203, 5875113, 3.09338448, 4718412, 5.747582},
    {2245390, 1.817489, 1868123, 3.3995026, 1131965, 6.0013},
    {751130, 2.2066193, 602755, 3.7109535, 286927, 6.24503},
    {268627, 2.604331, 196878, 4.053499, 73772, 0.23851},
    {100827, 2.935933, 68569, 4.42458, 19601, 0.5813},
    {34563, 3.18771, 25665, 4.71437, 6396, 0.9597},
    {9363, 3.62994, 8573, 4.85494, 2622, 0.989},
    {4405, 4.5711, 1728, 5.1454, 1337, 0.383},  // 11-20
    {3214, 4.6435, 979, 0.414, 873, 6.146},
    {1674, 4.0684, 982, 0.2712, 360, 0.161},
    {943, 2.9941, 574, 5.9173, 639, 1.629},
    {629, 1.9761, 302, 4.794, 939, 1.757},
    {434, 0.757, 223, 3.534, 316, 1.34},
    {326, 5.965, 172, 2.555, 142, 0.43},
    {247, 5.02, 108, 1.634, 144, 4.72},
    {157, 4.239, 58, 0.483, 263, 4.09},
    {67, 3.318, 43, 5.51, 227, 3.8},
    {31, 1.55, 33, 4.66, 140, 3.58},  // 21-24
    {38, 0.55, 15, 3.99, 28, 3.7},
    {21, 0.29, 4, 2.9, 50, 0.2},
    {7, 5.63, 2, 0.9, 14, 5.8},
}};
static_assert(kPlutoTerms.size() == 24);

// Constant and secular terms of the three series, in units of their scales.
constexpr double kLongitudeScale = 0.000000001;
constexpr double kLongitudeC0 = 4171196323.0;
constexpr double kLongitudeC1 = 25343082.299;
constexpr double kLatitudeScale = 0.000000001;
constexpr double kLatitudeC0 = -68139372.0;
constexpr double kLatitudeC1 = -2755.991;
constexpr double kRadiusScale = 0.00000001;
constexpr double kRadiusC0 = 4071820515.0;
constexpr double kRadiusC1 = 17921.93;

}  // namespace

double precessFromSeriesEquinox(double dayNumber, double longitude, double latitude) {
  const double d = dayNumber;
  const double t = (d - 36525.0) / 365.25;
  // Precession in longitude from the equinox of 2000 to that of date, with
  // the rates of the mean epoch of the interval (in centuries of 36524.22
  // days from 1900). p is the general precession, q and Pi describe the
  // motion of the ecliptic that shifts the longitude of a body off it.
  const double tm = (d / 36524.22 + 1.0) / 2.0;
  const double pRate = 50.2564 + 0.0222 * tm;  // arcseconds per year
  const double qRate = 0.4711 - 0.0007 * tm;   // arcseconds per year
  const double bigPi = 173.951 + 0.91283 * tm;  // degrees
  const double p = pRate * t / 3600.0 * kRadiansPerDegree;
  const double q = qRate * t / 3600.0 * kRadiansPerDegree;
  const double a = p / 2.0 + kPi - kRadiansPerDegree * bigPi;
  return longitude + p - q * std::cos(longitude + a) * std::sin(latitude) / std::cos(latitude);
}

PlanetPosition plutoPosition(double dayNumber) {
  const double d = dayNumber;
  // Years from 2000 January 1.5 and the argument of the series.
  const double t = (d - 36525.0) / 365.25;
  const double j = 0.0253333 * t;

  // Heliocentric series, each summed in row order.
  double l = kLongitudeC0 + kLongitudeC1 * t;
  double b = kLatitudeC0 + kLatitudeC1 * t;
  double r = kRadiusC0 + kRadiusC1 * t;
  for (std::size_t i = 0; i < kPlutoTerms.size(); ++i) {
    const PlutoTerm& term = kPlutoTerms[i];
    const double kj = static_cast<double>(i + 1) * j;
    l += term.lAmplitude * std::sin(kj + term.lPhase);
    b += term.bAmplitude * std::sin(kj + term.bPhase);
    r += term.rAmplitude * std::sin(kj + term.rPhase);
  }
  l *= kLongitudeScale;
  b *= kLatitudeScale;
  r *= kRadiusScale;

  // Reduction to the Earth, in ecliptic axes turned to the Sun's geocentric
  // longitude: there the Earth lies at (-R, 0) from the Sun, so (x, y) is the
  // vector from the Earth to Pluto. The two-argument arctangent gives its
  // direction in the right quadrant without a division.
  double sunLongitude = 0.0;
  double sunDistance = 0.0;
  sunPosition(d, sunLongitude, sunDistance);
  const double elongation = l - sunLongitude;
  const double projected = r * std::cos(b);
  const double y = projected * std::sin(elongation);
  const double x = projected * std::cos(elongation) + sunDistance;
  double lambda0 = reduceModulo(std::atan2(y, x) + sunLongitude, kTwoPi);
  if (lambda0 < 0.0) lambda0 += kTwoPi;

  const double delta = std::sqrt(sunDistance * sunDistance + r * r +
                                 2.0 * sunDistance * r * std::cos(b) * std::cos(elongation));
  const double beta = arcSin((r / delta) * std::sin(b));

  const double lambda = precessFromSeriesEquinox(d, lambda0, beta);
  return PlanetPosition{l, b, r, delta, lambda, beta};
}

}  // namespace planets
