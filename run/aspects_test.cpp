#include "run/aspects.h"

#include <gtest/gtest.h>

namespace planets {
namespace {

TEST(AspectAngle, FoldsTheDistanceIntoZeroTo180Degrees) {
  const double kSecond = 1.0 / 3600.0;
  struct Case {
    double a, b, distance;
  };
  const Case cases[] = {
      {10.0, 350.0, 20.0}, {350.0, 10.0, 20.0}, {0.0, 180.0, 180.0}, {90.0, 270.0, 180.0},
      {123.5, 123.5, 0.0}, {359.0 + 59.0 / 60.0, 0.0, 1.0 / 60.0}, {100.25, 40.0, 60.25},
      // One second of arc either side of the fold, either way round and
      // across 0 deg: a distance past 180 is the other way round the circle.
      {0.0, 180.0 - kSecond, 180.0 - kSecond}, {0.0, 180.0 + kSecond, 180.0 - kSecond},
      {180.0 + kSecond, 0.0, 180.0 - kSecond}, {350.0, 170.0 - kSecond, 180.0 - kSecond},
      {350.0, 170.0 + kSecond, 180.0 - kSecond}, {kSecond, 180.0 + 2 * kSecond, 180.0 - kSecond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
    EXPECT_EQ(aspectAngle(degreesToPackedAngle(c.a), degreesToPackedAngle(c.b)),
              degreesToPackedAngle(c.distance));
  }
  EXPECT_EQ(aspectAngle(degreesToPackedAngle(42.0), degreesToPackedAngle(42.0)), PackedAngle{});
}

}  // namespace
}  // namespace planets
