// Pluto in the modern method: its heliocentric position and velocity from the
// integrated table (pluto_table.h), for 1000 to 3000.
#pragma once

#include <optional>

namespace planets::modern {

// Heliocentric rectangular position (AU) and velocity (AU/day) of Pluto's
// system barycentre in the VSOP87 frame (dynamical ecliptic and equinox of
// J2000), geometric (no light-time).
struct PlutoState {
  double x, y, z;
  double vx, vy, vz;
};

// Julian Dates (TDB) the table covers: 0999 November 27.5 to 3007 April 24.5
// (Julian calendar), both bounds included.
double plutoFirstDay();
double plutoLastDay();

// Pluto at jdTT (TT, taken as TDB: they differ by less than 2 ms). nullopt
// outside the table or for a non-finite date: the integration says nothing
// there, and no other Pluto is passed off as the modern one. Pure; reads only
// the constant table; safe from several threads.
std::optional<PlutoState> plutoHeliocentric(double jdTT);

}  // namespace planets::modern
