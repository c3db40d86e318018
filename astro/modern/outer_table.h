// The outer planets' committed table for the modern method: Chebyshev
// segments of the heliocentric positions of Uranus and Neptune, made once by
// outer_generate_main.cpp (the command, the step and the integration's
// measured error are in the head of outer_table.cpp).
#pragma once

namespace planets::modern {

// First Julian Date (TDB) of the first segment, length of a segment in days,
// number of segments and Chebyshev coefficients per coordinate and segment.
extern const double kOuterTableFirstDay;
extern const double kOuterTableSegmentDays;
extern const int kOuterTableSegments;
extern const int kOuterTableCoefficients;

// kOuterTableSegments * 3 * kOuterTableCoefficients values each: for each
// segment the coefficients of x, then of y, then of z (AU, ICRF equatorial
// axes), for t = 2 (jd - segment start) / kOuterTableSegmentDays - 1.
extern const double kOuterTableUranus[];
extern const double kOuterTableNeptune[];

}  // namespace planets::modern
