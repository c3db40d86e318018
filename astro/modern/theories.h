// The geometric positions of the modern method's theories: VSOP87 for the
// Earth and the planets, except Uranus and Neptune, whose orbits integrated
// from published states (outer_position.h) replace it from 999 to 3007;
// ELP 2000-82B for the Moon; the IAU 2000A nutation. All at a Julian Date of
// Terrestrial Time.
#pragma once

#include "astro/modern/series/theory_types.h"

namespace planets::modern {

// Heliocentric position of a planet or of the Earth, or geocentric position
// of the Moon, AU, ICRS axes, geometric (no light-time).
Vec3 theoryPosition(Theory body, double jdTT);

// The Moon's geocentric position (AU) and velocity (AU a day), ICRS axes,
// geometric, as the lunar theory itself gives them: without the correction
// of its mean longitude's secular acceleration that theoryPosition applies.
// That correction moves the Moon along its orbit; carried by the whole
// vector it would turn the orbit's node and apogee with it (3.7" in 1800).
// The velocity is the table's derivative, or a central difference of the
// series where no table covers the date.
void moonTheoryState(double jdTT, Vec3& position, Vec3& velocity);

// Heliocentric position (AU) and velocity (AU a day) of the Earth, ICRS
// axes: theoryPosition(Theory::Earth, jdTT) and its rate, from one
// evaluation of the table or the series.
void earthState(double jdTT, Vec3& position, Vec3& velocity);

// Nutation in longitude and in obliquity (IAU 2000A, with the adjustments
// that make it consistent with the IAU 2006 precession), radians.
Nutation nutation(double jdTT);

}  // namespace planets::modern
