// The theories' positions: from the compiled Chebyshev tables where they
// cover the date, from the full series (slow, under a lock) elsewhere. Both
// give the theories' own output; the corrections and the rotation onto ICRS
// axes are applied here to either.
#include "astro/modern/theories.h"

#include <cmath>

#include "astro/modern/apparent_place.h"
#include "astro/modern/outer_position.h"
#include "astro/modern/series/series.h"
#include "astro/modern/theory_tables.h"

namespace planets::modern {
namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;

// ELP 2000-82B's mean longitude of the Moon W1 has the secular acceleration
// of its fit to DE200, -5.8883" T^2; the lunar laser ranging fit of
// ELP/MPP02 (Chapront and Francou 2003) gives -6.8084" T^2. The difference
// dW = -0.9201" T^2 is 3.7" in 1800 and 92" in 1000 and 3000. It enters the
// longitude directly and, through the arguments D, F and l (each W1 minus a
// slower angle), the phase of every periodic term: a term A sin(aD + bF +
// cl + dl') moves by A (a + b + c) cos(...) dW. The largest terms of the
// main problem (Chapront-Touze and Chapront; Meeus, Astronomical Algorithms,
// tables 47.A and 47.B) carry that to 0.05" in 3000.
constexpr double kMoonAcceleration = (-6.8084 - -5.8883) / 3600.0 * kRadiansPerDegree;

// A periodic term: multipliers of D, l', l, F, and the amplitude in degrees
// times the multiplier of W1 (a + b + c).
struct ArgumentTerm {
  int d, sunAnomaly, moonAnomaly, f;
  double weightedAmplitude;
};

constexpr ArgumentTerm kLongitudeTerms[] = {
    {0, 0, 1, 0, 6.288774 * 1},  {2, 0, -1, 0, 1.274027 * 1}, {2, 0, 0, 0, 0.658314 * 2},
    {0, 0, 2, 0, 0.213618 * 2},  {0, 0, 0, 2, -0.114332 * 2}, {2, -1, -1, 0, 0.057066 * 1},
    {2, 0, 1, 0, 0.053322 * 3},  {2, -1, 0, 0, 0.045758 * 2}, {0, 1, -1, 0, -0.040923 * -1},
    {1, 0, 0, 0, -0.034720 * 1}, {0, 1, 1, 0, -0.030383 * 1},
};

constexpr ArgumentTerm kLatitudeTerms[] = {
    {0, 0, 0, 1, 5.128122 * 1},  {0, 0, 1, 1, 0.280602 * 2}, {2, 0, 0, -1, 0.173237 * 1},
    {2, 0, -1, 1, 0.055413 * 2}, {2, 0, 0, 1, 0.032573 * 3}, {0, 0, 2, 1, 0.017198 * 3},
};

Vec3 correctedMoon(const Vec3& v, double jdTT) {
  const double t = (jdTT - 2451545.0) / 36525.0;
  const double dw = kMoonAcceleration * t * t;
  // Mean elongation, the Sun's and the Moon's mean anomalies, argument of
  // latitude (degrees; their linear parts are enough for a phase).
  const double d = (297.8501921 + 445267.1114034 * t) * kRadiansPerDegree;
  const double sunAnomaly = (357.5291092 + 35999.0502909 * t) * kRadiansPerDegree;
  const double moonAnomaly = (134.9633964 + 477198.8675055 * t) * kRadiansPerDegree;
  const double f = (93.2720950 + 483202.0175233 * t) * kRadiansPerDegree;
  auto sum = [&](const auto& terms) {
    double total = 0.0;
    for (const ArgumentTerm& term : terms) {
      total += term.weightedAmplitude *
               std::cos(term.d * d + term.sunAnomaly * sunAnomaly + term.moonAnomaly * moonAnomaly + term.f * f);
    }
    return total * kRadiansPerDegree;
  };
  const double dLongitude = dw * (1.0 + sum(kLongitudeTerms));
  const double dLatitude = dw * sum(kLatitudeTerms);
  const double r = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  const double longitude = std::atan2(v[1], v[0]) + dLongitude;
  const double latitude = std::asin(v[2] / r) + dLatitude;
  return {r * std::cos(latitude) * std::cos(longitude), r * std::cos(latitude) * std::sin(longitude),
          r * std::sin(latitude)};
}

// The theory's own output, from the table when it covers the date.
Vec3 ecliptic(Theory body, double jdTT, Vec3* rate) {
  const TheoryTable& table = compiledTables().theories[static_cast<int>(body)];
  Vec3 v{};
  if (table.covers(jdTT) && table.evaluate(jdTT, v.data(), rate != nullptr ? rate->data() : nullptr)) return v;
  v = seriesEcliptic(body, jdTT);
  if (rate != nullptr) {
    // A central difference over 0.02 day: the error is the step squared
    // times the third derivative over six, 1e-9 of the Earth's speed.
    constexpr double kStep = 0.01;
    const Vec3 before = seriesEcliptic(body, jdTT - kStep);
    const Vec3 after = seriesEcliptic(body, jdTT + kStep);
    for (int i = 0; i < 3; ++i) (*rate)[i] = (after[i] - before[i]) / (2 * kStep);
  }
  return v;
}

}  // namespace

Vec3 theoryPosition(Theory body, double jdTT) {
  // Uranus and Neptune: VSOP87 as the library ships it drifts 14" to 17"
  // from the modern integrations a millennium from 2000, and by 1.5" to 2"
  // even in 1800-2100; their integrated orbits stay within 0.5" and 2".
  if (const std::optional<Vec3> outer = outerPlanetPosition(body, jdTT)) return *outer;
  Vec3 v = ecliptic(body, jdTT, nullptr);
  if (body == Theory::Moon) v = correctedMoon(v, jdTT);
  return eclipticJ2000ToIcrs(v);
}

void moonTheoryState(double jdTT, Vec3& position, Vec3& velocity) {
  Vec3 rate{};
  position = eclipticJ2000ToIcrs(ecliptic(Theory::Moon, jdTT, &rate));
  velocity = eclipticJ2000ToIcrs(rate);
}

void earthState(double jdTT, Vec3& position, Vec3& velocity) {
  // The Earth has no integrated orbit and no correction: its position is
  // the theory's own, as theoryPosition gives it.
  Vec3 rate{};
  position = eclipticJ2000ToIcrs(ecliptic(Theory::Earth, jdTT, &rate));
  velocity = eclipticJ2000ToIcrs(rate);
}

Nutation nutation(double jdTT) {
  const TheoryTable& table = compiledTables().nutation;
  double v[2];
  if (table.covers(jdTT) && table.evaluate(jdTT, v, nullptr)) return {v[0], v[1]};
  return seriesNutation(jdTT);
}

}  // namespace planets::modern
