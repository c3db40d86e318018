/*
 * Builds functions that take an instant and a place and write one bin number per body: a zodiac
 * sign, a house or a diurnal sector. The chosen method selects one of two parallel paths, which
 * differ in where body positions, house cusps, sidereal angle and obliquity come from but share
 * the binning rules. Each call converts the instant to a calendar date, prepares the house cusps
 * or sector frame once, then loops over the bodies. Bin 0 means that no bin could be found.
 */
#include "stats/sky_bins.h"

#include <cmath>
#include <utility>

#include "astro/houses/house_position.h"
#include "astro/houses/houses.h"
#include "astro/time/day_number.h"
#include "stats/diurnal_sector.h"
#include "timezone/calendar.h"

namespace planets::stats {

namespace {

// The classical house frame's obliquity of the ecliptic, one value for every date.
constexpr double kClassicalObliquity = 23.45;

// Signs are numbered from 1, so 95 degrees gives 3 + 1 = 4. The cap at 11 catches a tiny negative
// longitude that rounds to 360 after the turn is added.
int signOf(double longitude) {
  double l = std::fmod(longitude, 360.0);
  if (l < 0.0) l += 360.0;
  return std::min(static_cast<int>(l / 30.0), 11) + 1;
}

// The frame's sidereal time is in hours; 15 degrees an hour makes it an angle.
double classicalArmc(double day, int month, int year, double placeLongitude) {
  return houseFrame(day, month, year, placeLongitude).lst * 15.0;
}

// The sidereal angle minus the right ascension is the hour angle, and it may lie outside one turn
// because diurnalPosition reduces it. The result is empty where the body does not rise and set.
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
  // The setup is captured by value, so the returned function stays valid after the caller's copy
  // is gone.
  return [setup](const SkyInstant& instant, std::span<int> bins) {
    const timezone::DateTime t = timezone::dateTimeOf(instant.utCentiseconds);
    // Time of day becomes a fraction of the day number: noon on the 5th is 5.5.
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
        // The cusp table is read from index 1 while the array starts at 0. A cusp that could not
        // be computed is passed on as NaN rather than as whatever number its slot holds.
        houseCuspsOfEvent[static_cast<std::size_t>(i)] =
            cusps.computable[static_cast<std::size_t>(i + 1)] ? cusps.slot[static_cast<std::size_t>(i + 1)] : NAN;
      }
    } else if (setup.by == BinKind::Sector36 || setup.by == BinKind::Sector12) {
      armc = classicalArmc(day, t.date.month, t.date.year, instant.longitude);
    }
    // Stops at the shorter of the two lists; any further entries in bins are left as the caller
    // had them.
    for (std::size_t b = 0; b < setup.bodies.size() && b < bins.size(); ++b) {
      const BodyPosition p = bodyPosition(day, t.date.month, t.date.year, setup.bodies[b]);
      int bin = 0;
      switch (setup.by) {
        case BinKind::Sign:
          // The check must come first, since converting a NaN to int inside signOf is undefined.
          bin = std::isfinite(p.geoLongitude) ? signOf(p.geoLongitude) : 0;
          break;
        case BinKind::House:
          if (haveHouses) bin = housePosition(p.geoLongitude, houseCuspsOfEvent).value_or(0);
          break;
        case BinKind::Sector36:
        case BinKind::Sector12: {
          const std::optional<double> position =
              positionInFrame(armc, instant.latitude, p.geoLongitude, p.geoLatitude);
          // The 12-sector number is derived from the 36-sector one, so the two forms cannot
          // disagree at a boundary.
          if (position) bin = setup.by == BinKind::Sector36 ? sector36(*position) : sector12(sector36(*position));
          break;
        }
      }
      bins[b] = bin;
    }
  };
}

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

// The modern frame of an instant: its ARMC and true obliquity, degrees.
struct ModernFrame {
  double armc;
  double obliquity;
};

ModernFrame modernFrame(double day, int month, int year, double placeLongitude) {
  // dayNumber counts from its own epoch, and the constant shifts that count to a Julian day.
  const ApparentSky sky = apparentSky(dayNumber(month, day, year) + kJulianDayOfEpoch);
  // Adding the east longitude turns the sidereal time, converted from radians, into the local
  // angle, which is then brought into [0, 360).
  double armc = std::fmod(sky.siderealTime * kDegreesPerRadian + placeLongitude, 360.0);
  if (armc < 0.0) armc += 360.0;
  return {armc, sky.trueObliquity * kDegreesPerRadian};
}

// Same steps as positionInFrame, but with the obliquity of the instant instead of the fixed
// classical value. Sidereal angle and obliquity must come from the same frame.
std::optional<double> positionInModernFrame(const ModernFrame& f, double placeLatitude, double longitude,
                                            double latitude) {
  const Equatorial q = equatorialOf(longitude, latitude, f.obliquity);
  return diurnalPosition(f.armc - q.rightAscension, q.declination, placeLatitude);
}

SkyBins modernSkyBins(SkySetup setup) {
  return [setup](const SkyInstant& instant, std::span<int> bins) {
    const timezone::DateTime t = timezone::dateTimeOf(instant.utCentiseconds);
    const double day =
        t.date.day + static_cast<double>(t.centiseconds) / static_cast<double>(timezone::kCentisecondsPerDay);
    std::array<double, 12> houseCuspsOfEvent{};
    const bool haveHouses = setup.by == BinKind::House;
    const bool sectors = setup.by == BinKind::Sector36 || setup.by == BinKind::Sector12;
    if (haveHouses) {
      CuspTable cusps;
      modernHouseCusps(day, t.date.month, t.date.year, instant.longitude, instant.latitude, setup.houseSystem,
                       cusps);
      for (int i = 0; i < 12; ++i) {
        houseCuspsOfEvent[static_cast<std::size_t>(i)] =
            cusps.computable[static_cast<std::size_t>(i + 1)] ? cusps.slot[static_cast<std::size_t>(i + 1)] : NAN;
      }
    }
    // The frame depends on the instant and place but not on the body, so it is computed once here,
    // and only when sectors are wanted; otherwise it stays zero and is not read.
    const ModernFrame frame = sectors ? modernFrame(day, t.date.month, t.date.year, instant.longitude) : ModernFrame{};
    for (std::size_t b = 0; b < setup.bodies.size() && b < bins.size(); ++b) {
      const BodyPosition p = bodyPositionBy(Method::modern, day, t.date.month, t.date.year, setup.bodies[b]);
      int bin = 0;
      if (setup.by == BinKind::Sign) {
        bin = std::isfinite(p.geoLongitude) ? signOf(p.geoLongitude) : 0;
      } else if (haveHouses) {
        // A body for which no house is found gets 0, as in the classical path.
        bin = housePosition(p.geoLongitude, houseCuspsOfEvent).value_or(0);
      } else if (sectors) {
        const std::optional<double> position =
            positionInModernFrame(frame, instant.latitude, p.geoLongitude, p.geoLatitude);
        if (position) bin = setup.by == BinKind::Sector36 ? sector36(*position) : sector12(sector36(*position));
      }
      bins[b] = bin;
    }
  };
}

}  // namespace

SkyBins skyBinsBy(SkySetup setup) {
  return setup.method == Method::modern ? modernSkyBins(std::move(setup)) : classicalSkyBins(std::move(setup));
}

// Computes the frame anew on each call, so for many bodies at one instant the functions from
// skyBinsBy do less work.
std::optional<double> diurnalPositionBy(Method method, double day, int month, int year, double placeLongitude,
                                        double placeLatitude, double longitude, double latitude) {
  if (method == Method::classical) {
    return classicalDiurnalPosition(day, month, year, placeLongitude, placeLatitude, longitude, latitude);
  }
  return positionInModernFrame(modernFrame(day, month, year, placeLongitude), placeLatitude, longitude, latitude);
}

}  // namespace planets::stats
