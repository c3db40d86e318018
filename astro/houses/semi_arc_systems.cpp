// House systems that divide the diurnal and nocturnal semi-arcs into thirds.
// Placidus and Koch need points of the ecliptic that rise and set; beyond
// the polar circles some do not, and the cusps that depend on them come out
// as not computable (the arcsine of an argument of size 1 or more is NaN).
#include <cmath>

#include "astro/houses/house_math.h"
#include "astro/houses/house_systems.h"

namespace planets {

using namespace houses_detail;

double placidusCusp(double ramc, double phi, double r0, double f, bool lower, const Obliquity& e, bool settle) {
  const double k = lower ? 1.0 : -1.0;
  double r = r0;
  // A fixed number of passes, as the reference tables were made; the
  // iteration has not always settled after them at high latitudes, which
  // the modern cusps wait for.
  const int passes = settle ? 100 : 10;
  for (int pass = 0; pass < passes; ++pass) {
    // Diurnal (k = -1) or nocturnal (k = +1) semi-arc of the ecliptic point
    // of right ascension r.
    const double a = arcCos(std::sin(r) * k * e.tangent * tangent(phi));
    const double next = lower ? (ramc + kPi) - a / f : a / f + ramc;
    const bool settled = std::fabs(next - r) < 1e-13;
    r = next;
    if (settle && (settled || !std::isfinite(r))) break;
  }
  // Ecliptic point of right ascension r.
  double lambda = std::atan(tangent(r) / e.cosine);
  if (lambda < 0.0) lambda += kPi;
  if (std::sin(r) < 0.0) lambda += kPi;
  return lambda / kRadiansPerDegree;
}

void placidusCusps(double ramc, double phi, double mc, double asc, CuspTable& cusps, const Obliquity& e,
                   bool settle) {
  storeSlot(cusps, 4, reduceModulo(mc + 180.0, 360.0));
  storeSlot(cusps, 1, reduceModulo(asc, 360.0));
  // Opposites of cusps 11 and 12: one and two thirds of the diurnal semi-arc
  // east of the upper meridian.
  storeSlot(cusps, 5, reduceModulo(placidusCusp(ramc, phi, ramc + 0.523598775599, 3.0, false, e, settle) + 180.0, 360.0));
  storeSlot(cusps, 6, reduceModulo(placidusCusp(ramc, phi, ramc + 1.0471975512, 1.5, false, e, settle) + 180.0, 360.0));
  // Two thirds and one third of the nocturnal semi-arc east of the lower
  // meridian.
  storeSlot(cusps, 2, placidusCusp(ramc, phi, ramc + 2.09439510239, 1.5, true, e, settle));
  storeSlot(cusps, 3, placidusCusp(ramc, phi, ramc + 2.61799387799, 3.0, true, e, settle));
  for (int i = 1; i <= 6; ++i) {
    if (cusps.computable[i]) cusps.slot[i] = reduceModulo(cusps.slot[i], 360.0);
  }
  storeOpposites(cusps);
}

double topocentricCusp(double r, double p, const Obliquity& e) {
  const double a = std::atan(tangent(p) / std::cos(r));
  const double b = a + e.radians;
  double lambda = std::atan(tangent(r) * std::cos(a) / std::cos(b));
  if (lambda < 0.0) lambda += kPi;
  if (std::sin(r) < 0.0) lambda += kPi;
  return lambda;
}

void topocentricCusps(double ramc, double phi, double mc, CuspTable& cusps, const Obliquity& e) {
  const double tanPhi = tangent(phi);
  const double p1 = std::atan(tanPhi / 3.0);  // pole of houses 11 and 3
  const double p2 = std::atan(tanPhi / 1.5);  // pole of houses 12 and 2
  double r = ramc;
  r += kThirtyDegrees;
  const double c5 = topocentricCusp(r, p1, e) + kPi;  // opposite of cusp 11
  r += kThirtyDegrees;
  const double c6 = topocentricCusp(r, p2, e) + kPi;  // opposite of cusp 12
  r += kThirtyDegrees;
  const double c1 = topocentricCusp(r, phi, e);
  r += kThirtyDegrees;
  const double c2 = topocentricCusp(r, p2, e);
  r += kThirtyDegrees;
  const double c3 = topocentricCusp(r, p1, e);
  storeSlot(cusps, 1, toDegrees360(c1));
  storeSlot(cusps, 2, toDegrees360(c2));
  storeSlot(cusps, 3, toDegrees360(c3));
  storeSlot(cusps, 4, reduceModulo(mc + 180.0, 360.0));
  storeSlot(cusps, 5, toDegrees360(c5));
  storeSlot(cusps, 6, toDegrees360(c6));
  storeOpposites(cusps);
}

namespace {

// Degrees from `from` forward (in the order of the signs) to `to`, [0, 360).
double forwardArc(double from, double to) {
  const double d = std::fmod(to - from, 360.0);
  return d < 0.0 ? d + 360.0 : d;
}

// Each intermediate cusp lies in the quadrant between the two angles that
// bound it: 11 and 12 between the Midheaven (10) and the Ascendant (1), 2 and
// 3 between the Ascendant and the lower meridian (4), and so on round. A cusp
// the arctangent put half a turn away is turned back; one that lies outside
// its quadrant either way (the semi-arc division crosses itself near the
// poles) is not computable, rather than stored out of order.
void keepCuspsInTheirQuadrants(CuspTable& cusps) {
  struct Quadrant {
    int from, to, first, second;
  };
  constexpr Quadrant kQuadrants[] = {{10, 1, 11, 12}, {1, 4, 2, 3}, {4, 7, 5, 6}, {7, 10, 8, 9}};
  for (const Quadrant& q : kQuadrants) {
    if (!cusps.computable[q.from] || !cusps.computable[q.to]) continue;
    const double from = cusps.slot[q.from];
    const double width = forwardArc(from, cusps.slot[q.to]);
    for (const int i : {q.first, q.second}) {
      if (!cusps.computable[i]) continue;
      const double cusp = cusps.slot[i];
      if (forwardArc(from, cusp) <= width) continue;
      const double turned = reduceModulo(cusp + 180.0, 360.0);
      storeSlot(cusps, i, forwardArc(from, turned) <= width ? turned : NAN);
    }
  }
}

}  // namespace

void kochCusps(double ramc, double phi, CuspTable& cusps, const Obliquity& e) {
  const double tanPhi = tangent(phi);
  // Ascensional difference of the Midheaven's degree (the ecliptic point of
  // right ascension RAMC); NaN where that degree never rises or sets.
  const double ad = arcSin(std::sin(ramc) * tanPhi * e.tangent);
  for (int i = 1; i <= 12; ++i) {
    const double h = reduceModulo(30 * i + 60, 360.0);
    double k;
    double s;
    if (h < 180.0) {
      k = h / 90.0 - 1.0;
      s = 1.0;
    } else {
      k = h / 90.0 - 3.0;
      s = -1.0;
    }
    double deg = ramc / kRadiansPerDegree + h;
    if (k != 0.0) {
      // Houses 1 and 7 lie on the horizon and need no semi-arc; leaving the
      // zero term out keeps them defined where the semi-arc is not.
      deg = deg + k * ad / kRadiansPerDegree;
    }
    const double r = reduceModulo(deg, 360.0) * kRadiansPerDegree;
    storeSlot(cusps, i, toDegrees360(cuspLongitude(r, s * tanPhi, e)));
  }
  // Cusp 10 is the Midheaven and cusp 4 its opposite by definition. The
  // closed formula gives them only up to a half turn: beyond the polar
  // circles its one-argument arctangent can land on the lower meridian.
  const double mc = midheavenLongitude(ramc, e);
  storeSlot(cusps, 10, mc);
  storeSlot(cusps, 4, reduceModulo(mc + 180.0, 360.0));
  keepCuspsInTheirQuadrants(cusps);
}

}  // namespace planets
