#include "astro/bodies/nutation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace planets {
namespace {

constexpr double kArcsecondsPerRadian = 206264.806247;

// Source: the reference values published with the classical method, worked
// out in its six-byte reals and printed to seven significant digits
// (astro/bodies/printed_reference.h says how they are compared).
TEST(Nutation, ReferenceValues) {
  EXPECT_NEAR(nutationInLongitude(0.0), 0.000084225, 5e-10);
  EXPECT_NEAR(nutationInLongitude(0.0) * kArcsecondsPerRadian, 17.373, 0.001);
  EXPECT_NEAR(nutationInLongitude(36525.0) * kArcsecondsPerRadian, -13.957, 0.001);
}

TEST(Nutation, StaysWithinItsBoundAndFollowsTheNode) {
  // A millennium either side of 1900, sampled finer than the half-month
  // terms: |dpsi| < 19.5" (the amplitudes sum to 19.28" plus a slow growth
  // with T), and the 18.6-year node term dominates.
  double largest = 0.0;
  for (double d = -365250.0; d <= 365250.0; d += 1.3) {
    largest = std::fmax(largest, std::fabs(nutationInLongitude(d)) * kArcsecondsPerRadian);
  }
  EXPECT_LT(largest, 19.5);
  EXPECT_GT(largest, 17.0);
  // Half a node period (about 3400 days) reverses the sign of the main term.
  EXPECT_LT(nutationInLongitude(0.0) * nutationInLongitude(3400.0), 0.0);
}

}  // namespace
}  // namespace planets
