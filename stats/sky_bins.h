// The sky of an instant computed in memory for a study, and the bins of the
// study's bodies in it: their sign, house or diurnal sector.
#pragma once

#include <vector>

#include "astro/bodies/body_position.h"
#include "stats/study.h"

namespace planets::stats {

struct SkySetup {
  BinKind by = BinKind::Sign;
  int houseSystem = 2;  // the base's, for BinKind::House
  std::vector<BodyIndex> bodies;
};

// The classical method's sky: its ephemeris, its house frame (its sidereal
// time and its obliquity) for the houses and for the hour angles and
// declinations of the sectors.
SkyBins classicalSkyBins(SkySetup setup);

}  // namespace planets::stats
