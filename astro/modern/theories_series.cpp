// The theories evaluated in full from libnova's series. The library keeps
// caches in static variables, so every call into it holds one lock.
#include <erfa.h>
#include <libnova/earth.h>
#include <libnova/jupiter.h>
#include <libnova/lunar.h>
#include <libnova/mars.h>
#include <libnova/mercury.h>
#include <libnova/neptune.h>
#include <libnova/saturn.h>
#include <libnova/uranus.h>
#include <libnova/venus.h>

#include <cmath>
#include <mutex>

#include "astro/modern/apparent_place.h"
#include "astro/modern/theories.h"

namespace planets::modern {
namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kKilometresPerAu = 149597870.7;

// ELP 2000-82B's mean longitude of the Moon has the secular acceleration of
// its fit to DE200, -5.8883" T^2; the lunar laser ranging fit of ELP/MPP02
// (Chapront and Francou 2003) gives -6.8084" T^2. The difference, a rotation
// of the geocentric position about the pole of the ecliptic, is 3.7" in 1800
// and 92" in 1000 and 3000.
constexpr double kMoonAccelerationCorrection = (-6.8084 - -5.8883) / 3600.0 * kRadiansPerDegree;

std::mutex& seriesLock() {
  static std::mutex lock;
  return lock;
}

using HelioFunction = void (*)(double, struct ln_helio_posn*);

constexpr HelioFunction kHelio[8] = {
    ln_get_mercury_helio_coords, ln_get_venus_helio_coords,  ln_get_earth_helio_coords,
    ln_get_mars_helio_coords,    ln_get_jupiter_helio_coords, ln_get_saturn_helio_coords,
    ln_get_uranus_helio_coords,  ln_get_neptune_helio_coords,
};

}  // namespace

Vec3 seriesPosition(Theory body, double jdTT) {
  Vec3 ecliptic{};
  {
    const std::lock_guard<std::mutex> hold(seriesLock());
    if (body == Theory::Moon) {
      struct ln_rect_posn moon {};
      ln_get_lunar_geo_posn(jdTT, &moon, 0.0);
      const double t = (jdTT - 2451545.0) / 36525.0;
      const double turn = kMoonAccelerationCorrection * t * t;
      const double c = std::cos(turn);
      const double s = std::sin(turn);
      ecliptic = {(c * moon.X - s * moon.Y) / kKilometresPerAu, (s * moon.X + c * moon.Y) / kKilometresPerAu,
                  moon.Z / kKilometresPerAu};
    } else {
      struct ln_helio_posn p {};
      kHelio[static_cast<int>(body)](jdTT, &p);
      const double l = p.L * kRadiansPerDegree;
      const double b = p.B * kRadiansPerDegree;
      ecliptic = {p.R * std::cos(b) * std::cos(l), p.R * std::cos(b) * std::sin(l), p.R * std::sin(b)};
    }
  }
  return eclipticJ2000ToIcrs(ecliptic);
}

Nutation seriesNutation(double jdTT) {
  Nutation n{};
  eraNut06a(jdTT, 0.0, &n.longitude, &n.obliquity);
  return n;
}

}  // namespace planets::modern
