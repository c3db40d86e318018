/*
 * Weighs an observed count against the counts of control samples, and tests whole sets of bins.
 * One comparison draws mean, ratio, z, percentile band and empirical p from the same controls;
 * p-values gathered over many bins can then go through the step-up correction. The chi-square test
 * stands apart. Nothing is shared between calls, and degenerate input leaves the affected results
 * at their defaults.
 */
#include "stats/control_statistics.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <boost/math/distributions/chi_squared.hpp>

namespace planets::stats {

double percentileOfSorted(std::span<const std::int64_t> sorted, double percent) {
  if (sorted.empty()) return 0.0;
  // The rank is a fractional index: 2.5 percent of 5 values gives 0.1, a tenth of the way from the
  // first to the second.
  const double rank = percent / 100.0 * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(rank));
  const std::size_t above = std::min(below + 1, sorted.size() - 1);
  const double fraction = rank - static_cast<double>(below);
  return static_cast<double>(sorted[below]) +
         fraction * static_cast<double>(sorted[above] - sorted[below]);
}

ControlComparison compareWithControls(std::int64_t observed, std::span<const std::int64_t> controls) {
  ControlComparison c;
  c.observed = observed;
  if (controls.empty()) return c;
  const double k = static_cast<double>(controls.size());
  double sum = 0.0;
  std::int64_t atLeast = 0;
  std::int64_t atMost = 0;
  for (std::int64_t v : controls) {
    sum += static_cast<double>(v);
    if (v >= observed) ++atLeast;
    if (v <= observed) ++atMost;
  }
  c.expected = sum / k;
  if (c.expected > 0.0) c.ratio = static_cast<double>(observed) / c.expected;
  if (controls.size() > 1) {
    double squares = 0.0;
    for (std::int64_t v : controls) {
      const double d = static_cast<double>(v) - c.expected;
      squares += d * d;
    }
    const double sd = std::sqrt(squares / (k - 1.0));
    if (sd > 0.0) c.z = (static_cast<double>(observed) - c.expected) / sd;
  }
  std::vector<std::int64_t> sorted(controls.begin(), controls.end());
  std::sort(sorted.begin(), sorted.end());
  c.controlLow = percentileOfSorted(sorted, 2.5);
  c.controlHigh = percentileOfSorted(sorted, 97.5);
  // The added 1 counts the observed value as a draw of its own, so p cannot reach 0: above all of
  // 99 controls, the tail is 1 and p is 2 / 100 = 0.02. Ties count in both tails, hence the cap at
  // 1.
  const double tail = static_cast<double>(std::min(atLeast + 1, atMost + 1));
  c.p = std::min(1.0, 2.0 * tail / (k + 1.0));
  return c;
}

std::vector<double> benjaminiHochberg(std::span<const double> p) {
  const std::size_t m = p.size();
  std::vector<std::size_t> order(m);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Ties keep their input order, so equal p-values get equal q-values either way.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return p[a] < p[b]; });
  std::vector<double> q(m);
  double running = 1.0;
  // Going down from the largest p, the running minimum keeps q from falling as p grows: 0.01,
  // 0.04, 0.03 give 0.03, 0.04, 0.04.
  for (std::size_t i = m; i-- > 0;) {
    const double scaled = p[order[i]] * static_cast<double>(m) / static_cast<double>(i + 1);
    running = std::min(running, scaled);
    q[order[i]] = std::min(1.0, running);
  }
  return q;
}

ChiSquareResult chiSquareAgainstExpected(std::span<const std::int64_t> observed, std::span<const double> expected) {
  ChiSquareResult r;
  int used = 0;
  for (std::size_t i = 0; i < observed.size() && i < expected.size(); ++i) {
    if (!(expected[i] > 0.0)) continue;
    ++used;
    const double d = static_cast<double>(observed[i]) - expected[i];
    r.chiSquare += d * d / expected[i];
  }
  r.degreesOfFreedom = used - 1;
  // Fewer than two usable bins leave 0 or -1 degrees, for which no distribution exists, so p stays
  // 1.
  if (r.degreesOfFreedom > 0 && r.chiSquare > 0.0) {
    const boost::math::chi_squared distribution(r.degreesOfFreedom);
    r.p = boost::math::cdf(boost::math::complement(distribution, r.chiSquare));
  }
  return r;
}

}  // namespace planets::stats
