// The geometric positions of the modern method's theories: VSOP87 for the
// Earth and the planets, ELP 2000-82B for the Moon, and the IAU 2000A
// nutation, all at a Julian Date of Terrestrial Time.
#pragma once

#include <array>

namespace planets::modern {

// A position or velocity in AU or AU a day, on the axes of the ICRS (the mean
// equator and equinox of J2000 to a few hundredths of an arc-second).
using Vec3 = std::array<double, 3>;

// The bodies whose geometric positions the theories give.
enum class Theory : int {
  Mercury = 0,
  Venus = 1,
  Earth = 2,
  Mars = 3,
  Jupiter = 4,
  Saturn = 5,
  Uranus = 6,
  Neptune = 7,
  Moon = 8,
};
inline constexpr int kTheoryCount = 9;

// Heliocentric position of a planet or of the Earth, or geocentric position
// of the Moon, AU, ICRS axes, geometric (no light-time).
Vec3 theoryPosition(Theory body, double jdTT);

// Heliocentric velocity of the Earth, AU a day, ICRS axes.
Vec3 earthVelocity(double jdTT);

// Nutation in longitude and in obliquity (IAU 2000A, with the adjustments
// that make it consistent with the IAU 2006 precession), radians.
struct Nutation {
  double longitude;
  double obliquity;
};
Nutation nutation(double jdTT);

}  // namespace planets::modern
