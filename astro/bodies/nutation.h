// Nutation in longitude: the short thirteen-term series that turns a
// longitude referred to the mean equinox into one referred to the true
// equinox of date.
#pragma once

namespace planets {

// Delta psi in radians for a day number D (days since 1900 January 0.5; the
// series itself works in Julian centuries T = D / 36525). About +17.4" at
// D = 0; always below 19.5" in absolute value.
double nutationInLongitude(double dayNumber);

}  // namespace planets
