#include "astro/time/delta_t.h"

#include <cmath>

#include <gtest/gtest.h>

#include "astro/time/delta_t_table.h"

namespace planets {
namespace {

using namespace delta_t_detail;

// Delta T of the modern reference program at 0h UT of these days, from
//   swetest -bD.M.Y -ut0 -p0      (the "delta t" of its header)
// Between 1800 and the end of the observed values the two models rest on the
// same kind of data and must agree to a second (the Moon moves 0.55" in one).
TEST(DeltaT, AgreesWithTheReferenceFrom1800ToTheLastObservedValue) {
  const struct {
    double julianDay;
    double reference;
  } cases[] = {
      {2378496.5, 18.604686},  // 1800-01-01
      {2396939.5, 9.434109},   // 1850-07-01
      {2415020.5, -1.990764},  // 1900-01-01
      {2425977.5, 24.415156},  // 1930-01-01
      {2433282.5, 28.931886},  // 1950-01-01
      {2437665.5, 34.000593},  // 1962-01-01, where the observed values begin
      {2444239.5, 50.538700},  // 1980-01-01
      {2451544.5, 63.828500},  // 2000-01-01
      {2455197.5, 66.070262},  // 2010-01-01
      {2458849.5, 69.361200},  // 2020-01-01
      {2459731.5, 69.249062},  // 2022-06-01
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(deltaTSeconds(c.julianDay), c.reference, 1.0) << "JD " << c.julianDay;
  }
}

// Where one source hands over to the next the curve must not jump: a jump
// would move the Moon by half an arc second a second.
TEST(DeltaT, ContinuousWhereTheSourcesMeet) {
  const double firstObserved = std::begin(kObserved)->julianDay;
  const double lastObserved = (std::end(kObserved) - 1)->julianDay;
  // -720.0 as a Julian Day: J2000 + (-720 - 2000) Julian years.
  const double tableStart = 2451545.0 + (-720.0 - 2000.0) * 365.25;
  const double eps = 1e-3;  // days
  EXPECT_NEAR(deltaTSeconds(tableStart - eps), deltaTSeconds(tableStart + eps), 0.01);
  EXPECT_NEAR(deltaTSeconds(firstObserved - eps), deltaTSeconds(firstObserved + eps), 0.1);
  EXPECT_NEAR(deltaTSeconds(lastObserved - eps), deltaTSeconds(lastObserved + eps), 0.01);
  // Inside the observed span the months are joined by straight lines: exact
  // at the knots.
  EXPECT_DOUBLE_EQ(deltaTSeconds(kObserved[100].julianDay), kObserved[100].deltaT);
}

// Far from the tables Delta T grows with the square of the time, both ways,
// and stays finite.
TEST(DeltaT, GrowsAwayFromThePresentAndStaysFinite) {
  const double y1000 = 2086307.5, y3000 = 2816787.5, y2100 = 2488069.5;
  EXPECT_GT(deltaTSeconds(y1000), 1000.0);
  EXPECT_GT(deltaTSeconds(y3000), 2000.0);
  EXPECT_GT(deltaTSeconds(y3000), deltaTSeconds(y2100));
  EXPECT_GT(deltaTSeconds(y2100), deltaTSeconds(2460676.5));
  EXPECT_TRUE(std::isfinite(deltaTSeconds(-1e7)));
  EXPECT_TRUE(std::isfinite(deltaTSeconds(1e8)));
  EXPECT_NEAR(terrestrialTimeOf(2451544.5) - 2451544.5, deltaTSeconds(2451544.5) / 86400.0, 1e-9);
}

}  // namespace
}  // namespace planets
