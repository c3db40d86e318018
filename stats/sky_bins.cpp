#include "stats/sky_bins.h"

#include <cmath>

#include "astro/houses/house_position.h"
#include "astro/houses/houses.h"
#include "stats/diurnal_sector.h"
#include "timezone/calendar.h"

namespace planets::stats {

namespace {

// The classical house frame's obliquity of the ecliptic, one value for every date.
constexpr double kClassicalObliquity = 23.45;

int signOf(double longitude) {
  double l = std::fmod(longitude, 360.0);
  if (l < 0.0) l += 360.0;
  return std::min(static_cast<int>(l / 30.0), 11) + 1;
}

double classicalArmc(double day, int month, int year, double placeLongitude) {
  return houseFrame(day, month, year, placeLongitude).lst * 15.0;
}

std::optional<double> positionInFrame(double armc, double placeLatitude, double longitude, double latitude) {
  const Equatorial q = equatorialOf(longitude, latitude, kClassicalObliquity);
  return diurnalPosition(armc - q.rightAscension, q.declination, placeLatitude);
}

}  // namespace

std::optional<double> classicalDiurnalPosition(double day, int month, int year, double placeLongitude,
                                               double placeLatitude, double longitude, double latitude) {
  return positionInFrame(classicalArmc(day, month, year, placeLongitude), placeLatitude, longitude, latitude);
}

SkyBins classicalSkyBins(SkySetup setup) {
  return [setup](const SkyInstant& instant, std::span<int> bins) {
    const timezone::DateTime t = timezone::dateTimeOf(instant.utCentiseconds);
    const double day =
        t.date.day + static_cast<double>(t.centiseconds) / static_cast<double>(timezone::kCentisecondsPerDay);
    CuspTable cusps;
    std::array<double, 12> houseCuspsOfEvent{};
    bool haveHouses = false;
    double armc = 0.0;
    if (setup.by == BinKind::House) {
      houseCusps(day, t.date.month, t.date.year, instant.longitude, instant.latitude, setup.houseSystem, cusps);
      haveHouses = true;
      for (int i = 0; i < 12; ++i) {
        houseCuspsOfEvent[static_cast<std::size_t>(i)] =
            cusps.computable[static_cast<std::size_t>(i + 1)] ? cusps.slot[static_cast<std::size_t>(i + 1)] : NAN;
      }
    } else if (setup.by == BinKind::Sector36 || setup.by == BinKind::Sector12) {
      armc = classicalArmc(day, t.date.month, t.date.year, instant.longitude);
    }
    for (std::size_t b = 0; b < setup.bodies.size() && b < bins.size(); ++b) {
      const BodyPosition p = bodyPosition(day, t.date.month, t.date.year, setup.bodies[b]);
      int bin = 0;
      switch (setup.by) {
        case BinKind::Sign:
          bin = std::isfinite(p.geoLongitude) ? signOf(p.geoLongitude) : 0;
          break;
        case BinKind::House:
          if (haveHouses) bin = housePosition(p.geoLongitude, houseCuspsOfEvent).value_or(0);
          break;
        case BinKind::Sector36:
        case BinKind::Sector12: {
          const std::optional<double> position =
              positionInFrame(armc, instant.latitude, p.geoLongitude, p.geoLatitude);
          if (position) bin = setup.by == BinKind::Sector36 ? sector36(*position) : sector12(sector36(*position));
          break;
        }
      }
      bins[b] = bin;
    }
  };
}

}  // namespace planets::stats
