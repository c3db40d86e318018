// Checks shared by the fuzz targets: what a stored angle field may hold.
// A failed check aborts, which libFuzzer reports as a crash with its input.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "records/packed.h"

namespace planets::fuzz {

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

inline void require(bool condition, const char* what) {
  if (!condition) fail(what);
}

// A field the system writes: minutes and seconds 0..59, the value within
// [lo, hi] degrees (hi itself allowed only when hiInclusive).
inline void requireStoredAngle(const PackedAngle& a, double lo, double hi, bool hiInclusive,
                               const char* what) {
  const auto seconds = static_cast<std::int8_t>(a.bytes[0]);
  const auto minutes = static_cast<std::int8_t>(a.bytes[1]);
  if (seconds < 0 || seconds > 59 || minutes < 0 || minutes > 59) fail(what);
  const double deg = packedAngleToDegrees(a);
  if (!std::isfinite(deg) || deg < lo || deg > hi || (!hiInclusive && deg == hi)) {
    std::fprintf(stderr, "%s: %.9f degrees\n", what, deg);
    fail(what);
  }
}

}  // namespace planets::fuzz
