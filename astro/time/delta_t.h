// Delta T, the difference TT - UT between the uniform time of the theories
// (Terrestrial Time) and the time of the Earth's rotation (Universal Time),
// for the modern method. Sources, all published:
//   - from 1962 to the end of 2022: the observed values, 32.184 s + (TAI - UTC)
//     - (UT1 - UTC), with UT1 - UTC of the IERS EOP 14 C04 series on the first
//     of every month, interpolated linearly;
//   - from -720 to 1962: Stephenson, Morrison and Hohenkerk (2016),
//     "Measurement of the Earth's rotation: 720 BC to AD 2015", Proc. R. Soc.
//     A 472: 20160404, the cubic segments of its Table S15 (2020 revision),
//     fitted to the telescopic observations from 1620 on and to eclipses and
//     occultations before; over the seven years before 1962 the 0.4 s between
//     the smoothed segments and the first observed value is taken in linearly;
//   - before -720: that paper's long-term parabola -320 + 32.5 u^2 s
//     (u = (year - 1825) / 100, the tidal deceleration of the Earth), moved by
//     a constant so that it meets the table at -720;
//   - after the last observed value: the same curvature, 32.5 s a century
//     squared, from the last value with no slope of its own, which keeps the
//     curve continuous where the future rotation is unknown.
// scripts/make_delta_t_table.py made the table (astro/time/delta_t_table.h).
#pragma once

namespace planets {

// Delta T in seconds at a Julian Day of Universal Time. Finite for every
// finite day; the year is taken as 2000 + (julianDay - 2451545) / 365.25.
double deltaTSeconds(double julianDayUt);

// The Julian Day of Terrestrial Time at a Julian Day of Universal Time.
inline double terrestrialTimeOf(double julianDayUt) { return julianDayUt + deltaTSeconds(julianDayUt) / 86400.0; }

}  // namespace planets
