#include "run/progress.h"

#include <gtest/gtest.h>

namespace planets {
namespace {

TEST(ProgressPercent, RoundsHalvesUpAndStaysWithinTheScale) {
  struct Case {
    std::int32_t handled, total;
    int percent;
  };
  const Case cases[] = {
      {1, 3, 33}, {2, 3, 67}, {3, 3, 100},
      {1, 200, 1},   // exactly 0.5 rounds away from zero
      {1, 201, 0},   // just below 0.5
      {199, 200, 100},  // 99.5
      {1, 1000000, 0},
      {2147483647, 2147483647, 100},
      // Count unknown or passed by objects inserted during the run.
      {1, -1, 100}, {1, 0, 100}, {5, 3, 100},
      {0, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.handled << "/" << c.total);
    EXPECT_EQ(progressPercent(c.handled, c.total), c.percent);
  }
}

TEST(PercentText, RightAlignsInThreeColumns) {
  EXPECT_EQ(percentText(0), "  0%");
  EXPECT_EQ(percentText(33), " 33%");
  EXPECT_EQ(percentText(100), "100%");
}

}  // namespace
}  // namespace planets
