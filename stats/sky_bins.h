// The sky of an instant computed in memory for a study, and the bins of the
// study's bodies in it: their sign, house or diurnal sector.
#pragma once

#include <optional>
#include <vector>

#include "astro/bodies/body_position.h"
#include "astro/method/method.h"
#include "stats/study.h"

namespace planets::stats {

struct SkySetup {
  BinKind by = BinKind::Sign;
  int houseSystem = 2;  // the base's, for BinKind::House
  std::vector<BodyIndex> bodies;
  Method method = Method::classical;  // the base's
};

// The classical method's sky: its ephemeris, its house frame (its sidereal
// time and its obliquity) for the houses and for the hour angles and
// declinations of the sectors.
SkyBins classicalSkyBins(SkySetup setup);

// The sky of the setup's method: the classical one above, or the modern
// method's ephemeris, houses and frame (apparent sidereal time, true
// obliquity of the date) for the sectors.
SkyBins skyBinsBy(SkySetup setup);

// The diurnal position (stats/diurnal_sector.h) of an ecliptic point
// (degrees) in the classical frame of an event: day = day of month + UT
// hours / 24, month, year as for the ephemeris; the place in degrees.
std::optional<double> classicalDiurnalPosition(double day, int month, int year, double placeLongitude,
                                               double placeLatitude, double longitude, double latitude);

// The same in the frame of a method.
std::optional<double> diurnalPositionBy(Method method, double day, int month, int year, double placeLongitude,
                                        double placeLatitude, double longitude, double latitude);

}  // namespace planets::stats
