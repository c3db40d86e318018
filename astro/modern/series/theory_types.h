// The bodies of the modern method's theories and the vectors they give.
#pragma once

#include <array>

namespace planets::modern {

// A position or velocity in AU or AU a day.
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

// Nutation in longitude and in obliquity, radians.
struct Nutation {
  double longitude;
  double obliquity;
};

}  // namespace planets::modern
