// The chi-square test of homogeneity of two samples counted in the same bins:
// do they come from one distribution? Both are samples (neither is an
// expected distribution), so the test works on the 2 x k table of counts: the
// expected count of a cell is its row total times its column total over the
// grand total, and the statistic has k - 1 degrees of freedom, k being the
// bins that hold anything in either sample.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace planets::stats {

struct HomogeneityResult {
  double chiSquare = 0.0;
  int degreesOfFreedom = 0;  // bins used - 1
  double pValue = 1.0;       // probability of a statistic at least this large under homogeneity
  double smallestExpected = 0.0;  // below 5 the chi-square approximation is rough
};

// Empty, with `error` set, when the two have different numbers of bins or
// one of them is empty (a sample of nothing says nothing).
std::optional<HomogeneityResult> homogeneityTest(const std::vector<std::int64_t>& first,
                                                 const std::vector<std::int64_t>& second, std::string& error);

}  // namespace planets::stats
