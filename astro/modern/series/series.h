// The theories evaluated in full from their series (libnova's VSOP87 and
// ELP 2000-82B, ERFA's IAU 2000A nutation). Thread-safe by a lock around the
// library, and slow: about 1.5 ms for the Moon, 40 to 120 us for a planet,
// 40 us for the nutation. The tables of theories.h are made from these.
#pragma once

#include "astro/modern/series/theory_types.h"

namespace planets::modern {

// The theory's own output at a Julian Date of TT, AU: heliocentric for the
// planets and the Earth, geocentric for the Moon, on the axes of the
// theories' mean ecliptic and equinox of J2000.
Vec3 seriesEcliptic(Theory body, double jdTT);

// Nutation of IAU 2000A with the adjustments that make it consistent with the
// IAU 2006 precession (ERFA), radians.
Nutation seriesNutation(double jdTT);

// How many times either function above has run in this process: the
// positions served from the tables must leave it unchanged.
long seriesEvaluations();

// How many copies of libnova the process has now (1 before any was needed
// beyond its own, and where none can be made).
int seriesLibraryCopies();

// Makes one more copy now, as a thread that finds every copy busy would;
// false when no more are to be made (one a core, at most 8) or none can be.
bool addSeriesLibraryCopy();

}  // namespace planets::modern
