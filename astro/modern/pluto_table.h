// Pluto's committed table for the modern method: Chebyshev segments of its
// heliocentric position, made once by pluto_generate_main.cpp (the command,
// the step and the integration's measured error are in the head of
// pluto_table.cpp).
#pragma once

namespace planets::modern {

// First Julian Date (TDB) of the first segment, length of a segment in days,
// number of segments and Chebyshev coefficients per coordinate and segment.
extern const double kPlutoTableFirstDay;
extern const double kPlutoTableSegmentDays;
extern const int kPlutoTableSegments;
extern const int kPlutoTableCoefficients;

// kPlutoTableSegments * 3 * kPlutoTableCoefficients values: for each segment
// the coefficients of x, then of y, then of z (AU), in the VSOP87 frame
// (dynamical ecliptic and equinox of J2000), for the argument
// t = 2 (jd - segment start) / kPlutoTableSegmentDays - 1 in [-1, 1].
extern const double kPlutoTable[];

}  // namespace planets::modern
