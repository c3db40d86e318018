// House systems that divide the equator or the prime vertical into twelve
// arcs of 30 degrees from the meridian and carry the division points onto the
// ecliptic by closed formulas. They work at any latitude.
#include <cmath>

#include "astro/houses/house_math.h"
#include "astro/houses/house_systems.h"

namespace planets {

using namespace houses_detail;

namespace {

// Division angle of house i, measured from the upper meridian towards
// increasing right ascension: 90 degrees for house 1 ... 420 for house 12.
double divisionAngle(int i) { return (30 * i + 60) * kRadiansPerDegree; }

}  // namespace

void regiomontanusCusps(double ramc, double phi, CuspTable& cusps, const Obliquity& e) {
  for (int i = 1; i <= 12; ++i) {
    const double h = divisionAngle(i);
    // Tangent of the pole height of the house circle.
    const double t = std::sin(h) * tangent(phi);
    storeSlot(cusps, i, toDegrees360(cuspLongitude(ramc + h, t, e)));
  }
}

void campanusCusps(double ramc, double phi, CuspTable& cusps, const Obliquity& e, double offset) {
  for (int i = 1; i <= 12; ++i) {
    // Division angle on the prime vertical, in the classical cusps a
    // millionth of a degree past the exact division so that tan a stays
    // finite on the horizon.
    const double a = (30 * i + (60.0 + offset)) * kRadiansPerDegree;
    // Distance in right ascension from the meridian at which the house
    // circle crosses the equator.
    double b;
    if (offset != 0.0) {
      b = std::atan(tangent(a) * std::cos(phi));
      if (b < 0.0) b += kPi;
      if (std::sin(a) < 0.0) b += kPi;
    } else {
      // The two-argument form has no trouble on the horizon.
      b = std::atan2(std::sin(a) * std::cos(phi), std::cos(a));
      if (b < 0.0) b += 2.0 * kPi;
    }
    const double t = std::sin(b) * tangent(phi);
    storeSlot(cusps, i, toDegrees360(cuspLongitude(ramc + b, t, e)));
  }
}

void meridianCusps(double ramc, CuspTable& cusps, const Obliquity& e) {
  for (int i = 1; i <= 12; ++i) {
    // Along an hour circle: the ecliptic point of that right ascension.
    storeSlot(cusps, i, toDegrees360(cuspLongitude(ramc + divisionAngle(i), 0.0, e)));
  }
}

void morinusCusps(double ramc, CuspTable& cusps, const Obliquity& e) {
  for (int i = 1; i <= 12; ++i) {
    const double r = ramc + divisionAngle(i);
    // Along a circle of latitude through the ecliptic poles.
    const double s = std::sin(r) * e.cosine;
    double x = std::atan(s / std::cos(r));
    if (x < 0.0) x += kPi;
    if (s < 0.0) x += kPi;
    storeSlot(cusps, i, toDegrees360(x));
  }
}

}  // namespace planets
