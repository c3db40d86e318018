#include "astro/bodies/sun.h"

#include <cmath>

#include "astro/angles/angles.h"

namespace planets {
namespace {

// Mean anomaly of the Sun in degrees for T Julian centuries since 1900
// January 0.5; shared by sunPosition and sunMeanAnomaly so both see the same
// value bit for bit.
double meanAnomalyDegrees(double t) {
  const double t2 = t * t;
  return 358.47583 + 360.0 * fracPart(99.99736042 * t) - (0.00015 + 0.0000033 * t) * t2;
}

// Residual below which Kepler's equation counts as solved, radians.
constexpr double kKeplerTolerance = 0.000001;
// Newton's method converges in one or two corrections for the Earth and in
// a handful for the most eccentric orbit of the ephemeris; this bound only
// stops a runaway iteration on input no caller produces.
constexpr int kKeplerMaxCorrections = 100;

}  // namespace

double sunMeanAnomaly(double dayNumber) {
  return degToRad(meanAnomalyDegrees(dayNumber / 36525.0));
}

void sunPosition(double dayNumber, double& longitude, double& radius) {
  const double t = dayNumber / 36525.0;
  const double t2 = t * t;

  // Mean longitude and mean anomaly, degrees.
  const double meanLongitude = 279.69668 + 360.0 * fracPart(100.0021359 * t) + 0.0003025 * t2;
  const double meanAnomaly = meanAnomalyDegrees(t);
  // Eccentricity of the Earth's orbit.
  const double e = 0.016751 - 0.0000418 * t - 0.000000126 * t2;

  double trueAnomaly = 0.0;
  double eccentricAnomaly = 0.0;
  solveKepler(degToRad(meanAnomaly), e, trueAnomaly, eccentricAnomaly);

  // Arguments of the periodic perturbations by Venus (A1, A2), Jupiter (A3),
  // the Moon (A4), a long-period term (A5) and A6 for the radius only.
  const double a1 = degToRad(153.23 + 360.0 * fracPart(62.55209472 * t));
  const double a2 = degToRad(216.57 + 360.0 * fracPart(125.1041894 * t));
  const double a3 = degToRad(312.69 + 360.0 * fracPart(91.56766028 * t));
  const double a4 = degToRad(350.74 + 360.0 * fracPart(1236.853095 * t) - 0.00144 * t2);
  const double a5 = degToRad(231.19 + 20.2 * t);
  const double a6 = degToRad(353.4 + 360.0 * fracPart(183.1353208 * t));

  // Longitude correction, degrees.
  const double dLongitude = 0.00134 * std::cos(a1) + 0.00154 * std::cos(a2) +
                            0.002 * std::cos(a3) + 0.00179 * std::sin(a4) +
                            0.00178 * std::sin(a5);
  // Radius correction, astronomical units.
  const double dRadius = 0.00000543 * std::sin(a1) + 0.00001575 * std::sin(a2) +
                         0.00001627 * std::sin(a3) + 0.00003076 * std::cos(a4) +
                         0.00000927 * std::sin(a6);

  // Mean longitude plus the equation of the centre (nu - M), reduced by whole
  // turns only: the sign of the sum is kept.
  longitude = reduceTwoPi(degToRad((meanLongitude - meanAnomaly) + dLongitude) + trueAnomaly);
  radius = 1.0000002 * (1.0 - e * std::cos(eccentricAnomaly)) + dRadius;
}

bool solveKepler(double meanAnomaly, double eccentricity, double& trueAnomaly,
                 double& eccentricAnomaly) {
  // Remove whole turns towards zero; m0 keeps the sign of the mean anomaly.
  const double m0 = meanAnomaly - std::trunc(meanAnomaly / kTwoPi) * kTwoPi;
  const double e = eccentricity;

  // Newton's method on f(E) = E - e sin E - M0. The residual is tested before
  // each correction, so the E returned is the first one within tolerance.
  double ea = m0;
  bool converged = false;
  for (int i = 0; i <= kKeplerMaxCorrections; ++i) {
    double delta = (ea - e * std::sin(ea)) - m0;
    if (std::fabs(delta) < kKeplerTolerance) {
      converged = true;
      break;
    }
    if (i == kKeplerMaxCorrections) break;
    delta = delta / (1.0 - e * std::cos(ea));
    ea = ea - delta;
  }

  // True anomaly from the half-angle relation
  //   tan(nu / 2) = sqrt((1 + e) / (1 - e)) tan(E / 2),
  // taken on the principal branch so that nu lies in (-pi, pi] for any E.
  // The two-argument arctangent with a non-negative x keeps that branch and
  // gives nu = +-pi where cos(E/2) vanishes instead of dividing by zero.
  const double k = std::sqrt((1.0 + e) / (1.0 - e));
  const double s = std::sin(ea / 2.0);
  const double c = std::cos(ea / 2.0);
  const double y = c < 0.0 ? -(k * s) : k * s;
  trueAnomaly = 2.0 * std::atan2(y, std::fabs(c));
  eccentricAnomaly = ea;
  return converged;
}

}  // namespace planets
