// Dispatcher of the ephemeris: day number, nutation, the body's own
// computation, aberration for the Sun and the planets, conversion to degrees
// and reduction of the longitudes to [0, 360).
#include "astro/bodies/body_position.h"

#include <cmath>

#include "astro/angles/angles.h"
#include "astro/bodies/moon.h"
#include "astro/bodies/nutation.h"
#include "astro/bodies/planets.h"
#include "astro/bodies/pluto.h"
#include "astro/bodies/sun.h"
#include "astro/time/day_number.h"

namespace planets {
namespace {

// Radians to degrees in the dispatcher: a division by the printed degree.
inline double toDegrees(double radians) { return radians / kRadiansPerDegree; }

// The Sun's aberration, 20.48", as a longitude shift in radians.
constexpr double kSunAberration = 0.0000993;

// The constant of aberration for the planets, 20.4" (0.00566666666667 deg).
constexpr double kAberrationDegrees = 0.00566666666667;

// [0, 360): reduce keeping the sign, then lift a negative result by one turn.
// A tiny negative remainder lifts to a value that rounds to 360 itself; that
// is the same direction as 0 and is stored as 0.
double normalizeLongitude(double degrees) {
  double x = reduceModulo(degrees, 360.0);
  if (x < 0.0) x += 360.0;
  if (x >= 360.0) x = 0.0;
  return x;
}

// Annual aberration of a planet: the displacement of 20.4" towards the apex
// of the Earth's motion, 90 degrees behind the Sun. sunLongitude and the
// planet's longitude are apparent (nutation included), radians.
void applyAberration(double sunLongitude, double& longitude, double& latitude) {
  const double k = degToRad(kAberrationDegrees);
  const double d = sunLongitude - longitude;
  const double beta = latitude;
  longitude = longitude - k * std::cos(d) / std::cos(beta);
  latitude = beta - k * std::sin(d) * std::sin(beta);
}

}  // namespace

std::optional<BodyIndex> bodyIndexOfNumber(int bodyNumber) {
  if (bodyNumber < 1 || bodyNumber > 15) return std::nullopt;
  int index = bodyNumber - 1;
  if (index == 4) {
    index = 0;
  } else if (index > 4) {
    index -= 1;
  }
  return static_cast<BodyIndex>(index);
}

std::optional<BodyIndex> modernBodyIndexOfNumber(int bodyNumber) {
  if (bodyNumber == 16) return BodyIndex::TrueNode;
  if (bodyNumber == 17) return BodyIndex::OsculatingApogee;
  return bodyIndexOfNumber(bodyNumber);
}

bool usesPlutoSeries(double julianDay) {
  return julianDay >= kPlutoSeriesFirstJulianDay && julianDay <= kPlutoSeriesLastJulianDay;
}

BodyPosition bodyPosition(double day, int month, int year, BodyIndex body) {
  const double d = dayNumber(month, day, year);
  const double julianDay = d + kJulianDayOfEpoch;
  // Computed for every body, used or not: the cost of a call does not depend
  // on the body's branch.
  const double nutation = nutationInLongitude(d);

  BodyPosition out{0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  switch (body) {
    case BodyIndex::Sun: {
      double sunLongitude = 0.0;
      double radius = 0.0;
      sunPosition(d, sunLongitude, radius);
      out.geoLongitude = toDegrees(sunLongitude + nutation - kSunAberration);
      // Seen from the Sun, the Earth is opposite the Sun seen from the Earth.
      out.helioLongitude = out.geoLongitude + 180.0;
      out.geoDistance = radius;
      out.helioDistance = radius;
      break;
    }
    case BodyIndex::Moon:
    case BodyIndex::MeanNode:
    case BodyIndex::MeanApogee: {
      double longitude = 0.0;
      double latitude = 0.0;
      double node = 0.0;
      double apogee = 0.0;
      double parallax = 0.0;
      moonPosition(d, longitude, latitude, node, apogee, parallax);
      if (body == BodyIndex::Moon) {
        out.geoLongitude = toDegrees(longitude + nutation);
        out.geoLatitude = toDegrees(latitude);
        out.geoDistance = 1.0 / std::sin(parallax);  // Earth radii
      } else if (body == BodyIndex::MeanNode) {
        out.geoLongitude = toDegrees(node + nutation);
      } else {
        out.geoLongitude = apogee + toDegrees(nutation);  // the apogee is in degrees
      }
      out.helioLongitude = out.geoLongitude;
      break;
    }
    case BodyIndex::Mercury:
    case BodyIndex::Venus:
    case BodyIndex::Mars:
    case BodyIndex::Jupiter:
    case BodyIndex::Saturn:
    case BodyIndex::Uranus:
    case BodyIndex::Neptune:
    case BodyIndex::Pluto: {
      const int planet = static_cast<int>(body) - 2;
      const PlanetPosition p = (body == BodyIndex::Pluto && usesPlutoSeries(julianDay))
                                   ? plutoPosition(d)
                                   : planetPosition(d, planet);
      double longitude = p.geoLongitude + nutation;
      double latitude = p.geoLatitude;
      double sunLongitude = 0.0;
      double radius = 0.0;
      sunPosition(d, sunLongitude, radius);
      applyAberration(sunLongitude + nutation, longitude, latitude);
      out.geoLongitude = toDegrees(longitude);
      out.geoLatitude = toDegrees(latitude);
      out.geoDistance = p.geoDistance;
      // The series gives Pluto's heliocentric longitude in the equinox of
      // 2000; it is stored in the equinox of date like every other body's.
      const bool series = body == BodyIndex::Pluto && usesPlutoSeries(julianDay);
      out.helioLongitude = toDegrees(series ? precessFromSeriesEquinox(d, p.helioLongitude, p.helioLatitude)
                                            : p.helioLongitude);
      out.helioLatitude = toDegrees(p.helioLatitude);
      out.helioDistance = p.radius;
      break;
    }
    case BodyIndex::SevenYearPoint: {
      const double years = d / 365.25;
      out.geoLongitude = 51.4309 * years + 139.1667;
      out.helioLongitude = out.geoLongitude;
      break;
    }
    case BodyIndex::SlowPoint: {
      // Two linear pieces that do not join: at 1984 January 1.5 (y = 84) the
      // longitude steps from 210.2967 to 210.4461 degrees.
      const double years = d / 365.25;
      out.geoLongitude = years < 84.0 ? 0.46 * years + 171.6567 : 0.49 * (years - 84.0) + 210.4461;
      out.helioLongitude = out.geoLongitude;
      out.geoDistance = 83.6;
      out.helioDistance = 83.6;
      break;
    }
    default:
      return out;  // no body: all zeros
  }
  out.geoLongitude = normalizeLongitude(out.geoLongitude);
  out.helioLongitude = normalizeLongitude(out.helioLongitude);
  return out;
}

}  // namespace planets
