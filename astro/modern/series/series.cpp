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

#include <atomic>
#include <cmath>
#include <mutex>

#include "astro/modern/series/series.h"

namespace planets::modern {
namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kKilometresPerAu = 149597870.7;

std::atomic<long> evaluations{0};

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

Vec3 seriesEcliptic(Theory body, double jdTT) {
  evaluations.fetch_add(1, std::memory_order_relaxed);
  const std::lock_guard<std::mutex> hold(seriesLock());
  if (body == Theory::Moon) {
    // Every term of the series (a precision argument of 0).
    struct ln_rect_posn moon {};
    ln_get_lunar_geo_posn(jdTT, &moon, 0.0);
    return {moon.X / kKilometresPerAu, moon.Y / kKilometresPerAu, moon.Z / kKilometresPerAu};
  }
  struct ln_helio_posn p {};
  kHelio[static_cast<int>(body)](jdTT, &p);
  const double l = p.L * kRadiansPerDegree;
  const double b = p.B * kRadiansPerDegree;
  return {p.R * std::cos(b) * std::cos(l), p.R * std::cos(b) * std::sin(l), p.R * std::sin(b)};
}

Nutation seriesNutation(double jdTT) {
  evaluations.fetch_add(1, std::memory_order_relaxed);
  Nutation n{};
  eraNut06a(jdTT, 0.0, &n.longitude, &n.obliquity);
  return n;
}

long seriesEvaluations() { return evaluations.load(std::memory_order_relaxed); }

}  // namespace planets::modern
