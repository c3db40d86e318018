/*
 * Adds up both samples, then walks the bins once, comparing each occupied bin's two counts with
 * the counts their row and column totals predict. The sum of the scaled deviations and the number
 * of occupied bins give the upper-tail probability; unusable samples are turned away before the
 * walk.
 */
#include "stats/homogeneity.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include <boost/math/distributions/chi_squared.hpp>

namespace planets::stats {

std::optional<HomogeneityResult> homogeneityTest(const std::vector<std::int64_t>& first,
                                                 const std::vector<std::int64_t>& second, std::string& error) {
  if (first.size() != second.size()) {
    error = "the samples have " + std::to_string(first.size()) + " and " + std::to_string(second.size()) + " bins";
    return std::nullopt;
  }
  const auto sum = [](const std::vector<std::int64_t>& v) {
    return static_cast<double>(std::accumulate(v.begin(), v.end(), std::int64_t{0}));
  };
  const double n1 = sum(first);
  const double n2 = sum(second);
  // With counts that are not negative, positive totals make each expected count below positive, so
  // the division by it is defined.
  if (n1 <= 0.0 || n2 <= 0.0) {
    error = "a sample without any value cannot be compared";
    return std::nullopt;
  }
  const double n = n1 + n2;
  HomogeneityResult r;
  r.smallestExpected = std::numeric_limits<double>::infinity();
  int used = 0;
  for (std::size_t k = 0; k < first.size(); ++k) {
    const double column = static_cast<double>(first[k] + second[k]);
    if (column == 0.0) continue;  // an empty bin is no cell of the table
    ++used;
    for (const auto& [observed, row] : {std::pair{static_cast<double>(first[k]), n1},
                                        std::pair{static_cast<double>(second[k]), n2}}) {
      // For {10, 20} against {20, 10} this is 30 * 30 / 60 = 15 in each cell.
      const double expected = row * column / n;
      r.smallestExpected = std::min(r.smallestExpected, expected);
      r.chiSquare += (observed - expected) * (observed - expected) / expected;
    }
  }
  r.degreesOfFreedom = used - 1;
  if (r.degreesOfFreedom <= 0 || r.chiSquare <= 0.0) {
    // Everything in one bin, or the same proportions in every bin.
    r.pValue = 1.0;
    r.chiSquare = std::max(r.chiSquare, 0.0);
    return r;
  }
  const boost::math::chi_squared distribution(r.degreesOfFreedom);
  // The complement gives the upper tail directly; 1 - cdf would lose its digits for a large
  // statistic.
  r.pValue = boost::math::cdf(boost::math::complement(distribution, r.chiSquare));
  return r;
}

}  // namespace planets::stats
