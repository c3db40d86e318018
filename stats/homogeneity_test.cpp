/*
 * Checks the homogeneity test against a table of small samples with known results, then the
 * smallest expected count and the two refusals with their messages.
 */
#include "stats/homogeneity.h"

#include <gtest/gtest.h>

#include <cmath>

namespace planets::stats {
namespace {

struct Case {
  const char* what;
  std::vector<std::int64_t> first;
  std::vector<std::int64_t> second;
  double chiSquare;
  int degreesOfFreedom;
  double pValue;
};

// The cases run from full agreement to a single occupied bin, where no degree of freedom is left
// and the p-value must be 1.
TEST(Homogeneity, StatisticDegreesOfFreedomAndPValue) {
  const Case cases[] = {
      {"identical samples", {3, 9, 4, 7}, {3, 9, 4, 7}, 0.0, 3, 1.0},
      {"same proportions, twice the size", {3, 9, 4, 7}, {6, 18, 8, 14}, 0.0, 3, 1.0},
      // Expected 15 in every cell: 4 * 25 / 15; one degree of freedom.
      {"two by two", {10, 20}, {20, 10}, 20.0 / 3.0, 1, 0.0098232},
      // With two degrees of freedom the upper tail is exp(-x / 2).
      {"two by three", {10, 20, 30}, {30, 20, 10}, 20.0, 2, std::exp(-10.0)},
      {"a bin empty in both is no cell", {10, 0, 20}, {20, 0, 10}, 20.0 / 3.0, 1, 0.0098232},
      {"everything in one bin", {0, 7, 0}, {0, 3, 0}, 0.0, 0, 1.0},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto r = homogeneityTest(c.first, c.second, error);
    ASSERT_TRUE(r) << c.what << ": " << error;
    EXPECT_NEAR(r->chiSquare, c.chiSquare, 1e-12) << c.what;
    EXPECT_EQ(r->degreesOfFreedom, c.degreesOfFreedom) << c.what;
    // The tolerance is relative because the p-values go from 1 down to about 4.5e-5, where an
    // absolute 1e-4 would accept zero.
    EXPECT_NEAR(r->pValue, c.pValue, c.pValue * 1e-4) << c.what;
  }
}

TEST(Homogeneity, ReportsTheSmallestExpectedCount) {
  std::string error;
  // Each row holds 10 of the 20 values and the first column 2, so its cells expect 10 * 2 / 20 =
  // 1.
  const auto r = homogeneityTest({1, 9}, {1, 9}, error);
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->smallestExpected, 1.0);
}

TEST(Homogeneity, RefusesSamplesThatCannotBeCompared) {
  std::string error;
  EXPECT_FALSE(homogeneityTest({1, 2}, {1, 2, 3}, error));
  EXPECT_NE(error.find("2 and 3 bins"), std::string::npos);
  EXPECT_FALSE(homogeneityTest({0, 0}, {1, 2}, error));
  EXPECT_NE(error.find("without any value"), std::string::npos);
}

}  // namespace
}  // namespace planets::stats
