// The geometric positions of the modern method's theories: VSOP87 for the
// Earth and the planets, ELP 2000-82B for the Moon, and the IAU 2000A
// nutation, all at a Julian Date of Terrestrial Time.
#pragma once

#include "astro/modern/series/theory_types.h"

namespace planets::modern {

// Heliocentric position of a planet or of the Earth, or geocentric position
// of the Moon, AU, ICRS axes, geometric (no light-time).
Vec3 theoryPosition(Theory body, double jdTT);

// Heliocentric velocity of the Earth, AU a day, ICRS axes.
Vec3 earthVelocity(double jdTT);

// Nutation in longitude and in obliquity (IAU 2000A, with the adjustments
// that make it consistent with the IAU 2006 precession), radians.
Nutation nutation(double jdTT);

}  // namespace planets::modern
