// The theories evaluated in full from their series (libnova's VSOP87 and
// ELP 2000-82B, ERFA's IAU 2000A nutation), and slow: about 1.5 ms for the
// Moon, 40 to 120 us for a planet, 40 us for the nutation. The tables of
// theories.h are made from these. Thread-safe: one copy of libnova serves
// one thread at a time, and a thread that finds every copy busy gets a
// private copy of the library (up to one a core, at most 16), so that
// threads evaluate at once. A thread asking again for an instant it asked
// for lately is answered from what it remembers (the last four instants of
// each theory, the last two of the nutation): the same numbers.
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

// How many times either function above has been called in this process
// (answered from the series or from what the calling thread remembers of
// its last few instants): the positions served from the tables must leave
// it unchanged.
long seriesEvaluations();

// How many copies of libnova the process has now (1 before any was needed
// beyond its own, and where none can be made).
int seriesLibraryCopies();

// Makes one more copy now, as a thread that finds every copy busy would;
// false when no more are to be made (one a core, at most 16) or none can be.
bool addSeriesLibraryCopy();

}  // namespace planets::modern
