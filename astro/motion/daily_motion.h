// Daily motion: the speed of a body's geocentric ecliptic longitude, in
// degrees a day (negative while it is retrograde), at the instant its stored
// position is computed for.
#pragma once

#include <optional>

#include "astro/bodies/body_position.h"
#include "records/layouts.h"

namespace planets {

// Half the interval of the differences, in days (one hour).
inline constexpr double kDailyMotionStep = 1.0 / 24.0;

// Longitude speed of a body by the classical method at a calendar date as
// bodyPosition takes it (day = day of month + UT hours / 24, month 1..12,
// historical year), degrees a day: the central difference of the body's own
// classical longitudes one kDailyMotionStep either side. Where that interval
// would straddle one of the method's switches, the difference is taken on
// the instant's own side (second order, three points), so that the speed is
// that of the piece the stored position comes from:
//   Pluto:      its series covers JD 2378500.0 to 2450000.0 (1800 January
//               4.5 to 1995 October 9.5), both bounds included; mean
//               elements outside;
//   SlowPoint:  its rate changes at 1984 January 1.5 (0.46 degrees a
//               Julian year before, 0.49 from that instant on);
// and across the change of calendar (1582 October 4 Julian to 15 Gregorian)
// the neighbouring instants are the ones a day number apart, not a day of
// the month apart. Differences of longitude are taken across 0/360. nullopt
// for a value outside the enumeration or a non-finite result. Pure.
std::optional<double> classicalLongitudeSpeed(double day, int month, int year, BodyIndex body);

// The speed for a positions record of body kind 1 from the same fields
// fillPlanetRecord reads (body number, event date and time, the time taken
// as Universal Time): nullopt exactly when fillPlanetRecord stores nothing
// (a body number outside 1..15, another body kind, a non-finite result).
// The record is not changed.
std::optional<double> classicalLongitudeSpeed(const PositionRecord& record);

// Longitude speed of a body by the modern method at a Julian Date of TT,
// degrees a day: the central difference of the modern apparent longitudes
// (astro/modern/modern_bodies.h) one kDailyMotionStep either side, which
// carries the light-time, the aberration and the nutation with it; for the
// two uniformly moving points, whose formulas the modern method shares with
// the classical one, their rates. nullopt for a body the modern method does
// not compute and where either neighbouring instant is outside the span its
// tables cover (Pluto's integration ends there).
std::optional<double> modernLongitudeSpeed(double jdTT, BodyIndex body);

}  // namespace planets
