/*
 * Checks housePosition on unequal houses, at and just below cusps, and on input that must give an
 * empty result.
 */
#include "astro/houses/house_position.h"

#include <gtest/gtest.h>

#include <cmath>

namespace planets {
namespace {

TEST(HousePosition, HousesRunFromTheirCuspToTheNextOneAcrossZeroAries) {
  // Unequal houses whose twelfth house spans 0 Aries.
  const std::array<double, 12> cusps = {20.0, 50.0, 75.0, 100.0, 130.0, 165.0,
                                        200.0, 230.0, 255.0, 280.0, 310.0, 345.0};
  struct Case {
    double longitude;
    int house;
  };
  // Longitudes outside one turn are wrapped relative to cusp 1: 380 lands 0 degrees past it, -15
  // lands 325 past it, exactly on cusp 12.
  for (const Case& c : std::vector<Case>{{20.0, 1},  {49.999, 1}, {50.0, 2},  {199.0, 6}, {200.0, 7},
                                         {344.9, 11}, {345.0, 12}, {359.9, 12}, {0.0, 12}, {19.999, 12},
                                         {380.0, 1},  {-15.0, 12}}) {
    EXPECT_EQ(housePosition(c.longitude, cusps), c.house) << c.longitude;
  }
}

TEST(HousePosition, NoHouseWithoutTwelveCuspsInOrder) {
  std::array<double, 12> cusps = {0, 30, 60, 90, 120, 150, 180, 210, 240, 270, 300, 330};
  EXPECT_EQ(housePosition(95.0, cusps), 4);
  cusps[3] = NAN;
  EXPECT_FALSE(housePosition(95.0, cusps));
  // Finite and between its neighbours 60 and 120, so the next rejection comes from order alone.
  cusps[3] = 70.0;
  // The forward steps now sum to 1080 degrees, not 360.
  std::swap(cusps[4], cusps[8]);  // out of order: the cusps go round more than once
  EXPECT_FALSE(housePosition(95.0, cusps));
  EXPECT_FALSE(housePosition(NAN, {0, 30, 60, 90, 120, 150, 180, 210, 240, 270, 300, 330}));
}

}  // namespace
}  // namespace planets
