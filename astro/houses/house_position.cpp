#include "astro/houses/house_position.h"

#include <cmath>

namespace planets {

namespace {

// Degrees from `from` forward to `to`, in [0, 360).
double forward(double from, double to) {
  double d = std::fmod(to - from, 360.0);
  if (d < 0.0) d += 360.0;
  return d >= 360.0 ? 0.0 : d;
}

}  // namespace

std::optional<int> housePosition(double longitude, const std::array<double, 12>& cusps) {
  if (!std::isfinite(longitude)) return std::nullopt;
  double around = 0.0;
  for (int i = 0; i < 12; ++i) {
    if (!std::isfinite(cusps[static_cast<std::size_t>(i)])) return std::nullopt;
    around += forward(cusps[static_cast<std::size_t>(i)], cusps[static_cast<std::size_t>((i + 1) % 12)]);
  }
  // Twelve cusps in order go round exactly once; anything else (cusps out of
  // order, or all in one point) has no houses to stand in.
  if (std::fabs(around - 360.0) > 1e-6) return std::nullopt;
  const double fromFirst = forward(cusps[0], longitude);
  for (int i = 0; i < 12; ++i) {
    const double start = forward(cusps[0], cusps[static_cast<std::size_t>(i)]);
    const double end = i == 11 ? 360.0 : forward(cusps[0], cusps[static_cast<std::size_t>(i + 1)]);
    if (fromFirst >= start && fromFirst < end) return i + 1;
  }
  return std::nullopt;
}

}  // namespace planets
