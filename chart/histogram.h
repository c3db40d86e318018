// The histogram of one body's longitudes over a base: a bar per sign (12
// bins) or per 10 degrees (36), the count at the top of each bar, the count
// axis with its title, and optionally a control sample drawn over it,
// scaled to the same total.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace planets::chart {

// Counts of longitudes in `bins` equal bins from 0 Aries (degrees, any
// finite value, taken modulo 360; a value that is not finite is in no bin).
// bins must be positive.
std::vector<std::int64_t> binCounts(const std::vector<double>& longitudes, int bins);

// "Ari" ... "Psc" for 12 bins, "0-10" ... "350-360" otherwise.
std::vector<std::string> binLabels(int bins);

struct HistogramInput {
  std::vector<std::string> title;
  std::string sampleName;              // in the legend
  std::vector<std::int64_t> counts;
  std::string controlName;
  std::optional<std::vector<std::int64_t>> control;  // drawn scaled to the sample's total
  std::vector<std::string> notes;     // lines at the foot (the test of homogeneity)
};

// The whole picture as an SVG 1.1 document. Each bar is a rect of class
// "bar" with its count in data-count; each control mark a rect of class
// "control" with the raw count in data-count and the scaled one in data-scaled.
std::string drawHistogram(const HistogramInput& input);

}  // namespace planets::chart
