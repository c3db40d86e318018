// Dispatcher of the modern method: the frame of date once, then the body's
// apparent place from its theory.
#include "astro/modern/modern_bodies.h"

#include <cmath>

#include "astro/modern/apparent_place.h"
#include "astro/modern/osculating_points.h"
#include "astro/modern/pluto_position.h"
#include "astro/modern/theories.h"

namespace planets::modern {
namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;

// The Earth's equatorial radius (IERS 2010), in AU: the unit of the Moon's
// distance in the result.
constexpr double kEarthRadiusAu = 6378.137 / 149597870.7;

double normalized(double degrees) {
  double x = std::fmod(degrees, 360.0);
  if (x < 0.0) x += 360.0;
  if (x >= 360.0) x = 0.0;
  return x;
}

template <Theory body>
Vec3 heliocentric(double jdTT) {
  return theoryPosition(body, jdTT);
}

// The planets' sources, Mercury to Neptune.
constexpr HeliocentricSource kPlanetSources[7] = {
    heliocentric<Theory::Mercury>, heliocentric<Theory::Venus>,  heliocentric<Theory::Mars>,
    heliocentric<Theory::Jupiter>, heliocentric<Theory::Saturn>, heliocentric<Theory::Uranus>,
    heliocentric<Theory::Neptune>,
};

// Pluto from its integrated table, ICRS axes. Only called inside the table
// (bodyPosition checks the instant with room for the light-time).
Vec3 plutoSource(double jdTT) {
  const std::optional<PlutoState> s = plutoHeliocentric(jdTT);
  return s ? Vec3{s->x, s->y, s->z} : Vec3{0.0, 0.0, 0.0};
}

// The light-time from Pluto is under 7 hours: an instant this far inside
// the table keeps every retarded instant inside it too.
constexpr double kPlutoLightTimeMargin = 1.0;

// Mean elements of the lunar orbit referred to the mean ecliptic and equinox
// of date, degrees, T in Julian centuries of TT from J2000 (Chapront,
// Chapront-Touze and Francou 1998, as in Meeus, Astronomical Algorithms,
// 2nd ed., 47.7 and 47.1).
double meanNodeLongitude(double t) {
  return 125.0445479 + t * (-1934.1362891 + t * (0.0020754 + t * (1.0 / 467441.0 - t / 60616000.0)));
}
double meanPerigeeLongitude(double t) {
  return 83.3532465 + t * (4069.0137287 + t * (-0.0103200 + t * (-1.0 / 80053.0 + t / 18999000.0)));
}

// Inclination of the mean lunar orbit on the ecliptic, degrees.
constexpr double kLunarInclination = 5.1453964;

}  // namespace

bool computes(BodyIndex body) {
  switch (body) {
    case BodyIndex::Sun:
    case BodyIndex::Moon:
    case BodyIndex::Mercury:
    case BodyIndex::Venus:
    case BodyIndex::Mars:
    case BodyIndex::Jupiter:
    case BodyIndex::Saturn:
    case BodyIndex::Uranus:
    case BodyIndex::Neptune:
    case BodyIndex::Pluto:
    case BodyIndex::MeanNode:
    case BodyIndex::MeanApogee:
    case BodyIndex::TrueNode:
    case BodyIndex::OsculatingApogee:
      return true;
    default:
      return false;
  }
}

BodyPosition bodyPosition(double jdTT, BodyIndex body) {
  BodyPosition out{0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  if (!computes(body)) return out;
  if (body == BodyIndex::Pluto &&
      !(jdTT >= plutoFirstDay() + kPlutoLightTimeMargin && jdTT <= plutoLastDay())) {
    return out;  // outside the integration: no position
  }
  if (body == BodyIndex::TrueNode || body == BodyIndex::OsculatingApogee) {
    const LunarPoint p = body == BodyIndex::TrueNode ? trueNode(jdTT) : osculatingApogee(jdTT);
    out.geoLongitude = p.longitude;
    out.geoLatitude = p.latitude;
    out.helioLongitude = p.longitude;
    return out;
  }
  const double t = (jdTT - 2451545.0) / 36525.0;
  if (body == BodyIndex::MeanNode || body == BodyIndex::MeanApogee) {
    const Nutation n = nutation(jdTT);
    const double node = meanNodeLongitude(t);
    double longitude = node;
    double latitude = 0.0;
    if (body == BodyIndex::MeanApogee) {
      // The apogee lies in the plane of the mean orbit, 180 degrees from the
      // perigee; its longitude on the ecliptic is the projection of the arc
      // from the node along the inclined orbit.
      const double u = (meanPerigeeLongitude(t) + 180.0 - node) * kRadiansPerDegree;
      const double i = kLunarInclination * kRadiansPerDegree;
      longitude = node + std::atan2(std::sin(u) * std::cos(i), std::cos(u)) * kDegreesPerRadian;
      latitude = std::asin(std::sin(u) * std::sin(i)) * kDegreesPerRadian;
    }
    out.geoLongitude = normalized(longitude + n.longitude * kDegreesPerRadian);
    out.geoLatitude = latitude;
    out.helioLongitude = out.geoLongitude;
    return out;
  }

  const FrameOfDate frame = frameOfDate(jdTT);
  switch (body) {
    case BodyIndex::Sun: {
      const EclipticPlace sun = apparentSun(frame);
      out.geoLongitude = sun.longitude;
      out.geoLatitude = sun.latitude;
      out.geoDistance = sun.distance;
      out.helioLongitude = normalized(sun.longitude + 180.0);
      out.helioLatitude = -sun.latitude;
      out.helioDistance = sun.distance;
      break;
    }
    case BodyIndex::Moon: {
      const EclipticPlace moon = apparentMoon(frame);
      out.geoLongitude = moon.longitude;
      out.geoLatitude = moon.latitude;
      out.geoDistance = moon.distance / kEarthRadiusAu;
      out.helioLongitude = moon.longitude;
      break;
    }
    default: {
      const HeliocentricSource source =
          body == BodyIndex::Pluto ? plutoSource
                                   : kPlanetSources[static_cast<int>(body) - static_cast<int>(BodyIndex::Mercury)];
      const PlanetPlaces places = planetPlaces(frame, source);
      const EclipticPlace& geo = places.apparent;
      const EclipticPlace& helio = places.heliocentric;
      out.geoLongitude = geo.longitude;
      out.geoLatitude = geo.latitude;
      out.geoDistance = geo.distance;
      out.helioLongitude = helio.longitude;
      out.helioLatitude = helio.latitude;
      out.helioDistance = helio.distance;
      break;
    }
  }
  return out;
}

}  // namespace planets::modern
