// Statistics of an observed count against the same count in K control
// samples: the expected count, the spread of the controls, a z score and an
// empirical two-sided p-value that assumes nothing about the counts'
// distribution, and the Benjamini-Hochberg correction over many bins.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace planets::stats {

struct ControlComparison {
  std::int64_t observed = 0;
  double expected = 0.0;             // mean count over the controls
  std::optional<double> ratio;       // observed / expected; empty when expected is 0
  double controlLow = 0.0;           // 2.5th percentile of the controls' counts
  double controlHigh = 0.0;          // 97.5th percentile
  std::optional<double> z;           // (observed - mean) / sd; empty when the controls do not vary
  double p = 1.0;                    // min(1, 2 min(#(c >= o) + 1, #(c <= o) + 1) / (K + 1))
};

// One bin: the observed count and the controls' counts (at least one).
ControlComparison compareWithControls(std::int64_t observed, std::span<const std::int64_t> controls);

// The q of each p-value by the Benjamini-Hochberg step-up rule over all of
// them: q_(i) = min over j >= i of p_(j) m / j, at most 1, in the input order.
std::vector<double> benjaminiHochberg(std::span<const double> p);

// The percentile (0-100) of sorted values by linear interpolation between
// order statistics (the rule that puts the minimum at 0 and the maximum at 100).
double percentileOfSorted(std::span<const std::int64_t> sorted, double percent);

struct ChiSquareResult {
  double chiSquare = 0.0;
  int degreesOfFreedom = 0;  // bins with an expected count above 0, minus one
  double p = 1.0;
};

// Pearson's chi-square of observed counts against expected ones (bins with an
// expected count of 0 are left out).
ChiSquareResult chiSquareAgainstExpected(std::span<const std::int64_t> observed, std::span<const double> expected);

}  // namespace planets::stats
