// The theories evaluated in full from their series (libnova's VSOP87 and
// ELP 2000-82B, ERFA's IAU 2000A nutation). Thread-safe by a lock around the
// library, and slow: about 2 ms for the Moon. The tables of theories.h are
// made from these.
#pragma once

#include "astro/modern/theories.h"

namespace planets::modern {

// As theoryPosition, from the full series.
Vec3 seriesPosition(Theory body, double jdTT);

// As nutation, from the full series.
Nutation seriesNutation(double jdTT);

}  // namespace planets::modern
