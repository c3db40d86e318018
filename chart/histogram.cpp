#include "chart/histogram.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "chart/svg_document.h"

namespace planets::chart {

namespace {

// The plot is 900 - 70 - 20 = 810 wide, so a bar slot is 67.5 for 12 bins and 22.5 for 36. Its
// base lies at 90 + 340 = 430, which leaves 130 below for labels, legend and notes.
constexpr double kWidth = 900.0;
constexpr double kHeight = 560.0;
constexpr double kLeft = 70.0;
constexpr double kRight = 20.0;
constexpr double kTop = 90.0;
constexpr double kPlotHeight = 340.0;
constexpr const char* kFont = "DejaVu Sans, sans-serif";

constexpr std::array<const char*, 12> kSignNames = {"Ari", "Tau", "Gem", "Cnc", "Leo", "Vir",
                                                    "Lib", "Sco", "Sgr", "Cap", "Aqr", "Psc"};

// The 64-bit start value sets the type of the running sum; a plain 0 would add up in int. An empty
// list gives 0.
std::int64_t total(const std::vector<std::int64_t>& counts) {
  return std::accumulate(counts.begin(), counts.end(), std::int64_t{0});
}

// A round step for the count axis: 1, 2 or 5 times a power of ten.
double axisStep(double top) {
  // Aims at about five intervals. The floor of 1 keeps the step from falling below one count,
  // since the axis prints whole numbers. A top of 230 gives raw 46 and power 10, and 5 * 10 = 50
  // is the first multiple that reaches it.
  const double raw = std::max(top / 5.0, 1.0);
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10.0 * power;
}

}  // namespace

std::vector<std::int64_t> binCounts(const std::vector<double>& longitudes, int bins) {
  // At least one bin is made, so the width below never divides by zero.
  std::vector<std::int64_t> counts(static_cast<std::size_t>(std::max(bins, 1)), 0);
  const double width = 360.0 / static_cast<double>(counts.size());
  for (double l : longitudes) {
    if (!std::isfinite(l)) continue;  // no bin holds it
    // fmod keeps the sign of its argument, so a negative remainder is lifted by a full turn: -1
    // becomes 359 and falls in bin 11 of 12, while 725 becomes 5 and falls in bin 0.
    double d = std::fmod(l, 360.0);
    if (d < 0) d += 360.0;
    auto bin = static_cast<std::size_t>(d / width);
    // A tiny negative such as -1e-20 becomes exactly 360 after the addition, and 360 / 30 = 12
    // would index past the end.
    if (bin >= counts.size()) bin = counts.size() - 1;  // a value rounded up to 360
    ++counts[bin];
  }
  return counts;
}

std::vector<std::string> binLabels(int bins) {
  std::vector<std::string> labels;
  if (bins == 12) return {kSignNames.begin(), kSignNames.end()};
  // Whole degrees, exact when bins divides 360: 36 bins give 10. The max guards only the division;
  // for 0 bins the loop does not run and the list stays empty.
  const int width = 360 / std::max(bins, 1);
  for (int k = 0; k < bins; ++k) labels.push_back(std::to_string(k * width) + "-" + std::to_string((k + 1) * width));
  return labels;
}

namespace {

// Where the bars stand: the plot's scale from the counts (and the control's,
// scaled to the sample's size) up to a round top.
struct HistogramFrame {
  std::size_t bins = 0;
  std::int64_t n = 0;
  std::vector<double> scaled;  // the control's counts scaled to n
  double top = 1.0;
  double step = 1.0;
  double plotWidth = 0.0;
  double barWidth = 0.0;
  double base = 0.0;  // the y of a count of 0

  double yOf(double count) const { return base - count / top * kPlotHeight; }
};

HistogramFrame frameOf(const HistogramInput& input) {
  HistogramFrame f;
  f.bins = input.counts.size();
  f.n = total(input.counts);
  if (input.control) {
    const std::int64_t m = total(*input.control);
    for (std::int64_t c : *input.control) {
      f.scaled.push_back(m > 0 ? static_cast<double>(c) * static_cast<double>(f.n) / static_cast<double>(m) : 0.0);
    }
  }
  double top = 1.0;
  for (std::int64_t c : input.counts) top = std::max(top, static_cast<double>(c));
  for (double c : f.scaled) top = std::max(top, c);
  f.step = axisStep(top);
  f.top = std::ceil(top / f.step) * f.step;
  f.plotWidth = kWidth - kLeft - kRight;
  f.barWidth = f.plotWidth / static_cast<double>(std::max<std::size_t>(f.bins, 1));
  f.base = kTop + kPlotHeight;
  return f;
}

// The count axis: its grid lines, their counts and the axis title.
void drawAxis(SvgDocument& svg, const HistogramFrame& f) {
  svg.open("g", {{"id", "axis"}, {"font-family", kFont}, {"font-size", "11"}});
  for (double v = 0.0; v <= f.top + 1e-9; v += f.step) {
    svg.element("line", {{"x1", svgNumber(kLeft)}, {"y1", svgNumber(f.yOf(v))}, {"x2", svgNumber(kLeft + f.plotWidth)},
                         {"y2", svgNumber(f.yOf(v))}, {"stroke", "#ddd"}});
    svg.text("text", {{"x", svgNumber(kLeft - 6.0)}, {"y", svgNumber(f.yOf(v) + 4.0)}, {"text-anchor", "end"}},
             std::to_string(static_cast<long long>(v)));
  }
  const double middle = kTop + kPlotHeight / 2.0;
  svg.text("text", {{"class", "axis-title"}, {"x", "18"}, {"y", svgNumber(middle)}, {"text-anchor", "middle"},
                    {"font-size", "12"}, {"transform", "rotate(-90 18 " + svgNumber(middle) + ")"}},
           "Objects (longitudes in the bin)");
  svg.close();
}

// A bar, its count and its label for each bin; the bin edges where the
// labels would not fit.
void drawBars(SvgDocument& svg, const HistogramInput& input, const HistogramFrame& f) {
  const std::vector<std::string> labels = binLabels(static_cast<int>(f.bins));
  svg.open("g", {{"id", "bars"}, {"font-family", kFont}});
  for (std::size_t k = 0; k < f.bins; ++k) {
    const double x = kLeft + f.barWidth * static_cast<double>(k);
    const double count = static_cast<double>(input.counts[k]);
    svg.element("rect", {{"class", "bar"}, {"data-bin", labels[k]}, {"data-count", std::to_string(input.counts[k])},
                         {"x", svgNumber(x + 2.0)}, {"y", svgNumber(f.yOf(count))},
                         {"width", svgNumber(f.barWidth - 4.0)}, {"height", svgNumber(f.base - f.yOf(count))},
                         {"fill", "#4a7fc1"}});
    // The count at the top of its own bar (a control mark above it is the
    // control's, which the legend says).
    svg.text("text", {{"class", "count"}, {"data-bin", labels[k]}, {"x", svgNumber(x + f.barWidth / 2.0)},
                      {"y", svgNumber(f.yOf(count) - 4.0)}, {"text-anchor", "middle"}, {"font-size", f.bins > 12 ? "8" : "12"}},
             std::to_string(input.counts[k]));
    // A sign's name under its bar; bins of 10 degrees are too narrow for
    // "100-110", so their edges are labelled instead (below).
    if (f.bins <= 12) {
      svg.text("text", {{"x", svgNumber(x + f.barWidth / 2.0)}, {"y", svgNumber(f.base + 16.0)}, {"text-anchor", "middle"},
                        {"font-size", "12"}},
               labels[k]);
    }
  }
  if (f.bins > 12) {
    const double width = 360.0 / static_cast<double>(f.bins);
    for (std::size_t k = 0; k <= f.bins; ++k) {
      const double x = kLeft + f.barWidth * static_cast<double>(k);
      svg.element("line", {{"x1", svgNumber(x)}, {"y1", svgNumber(f.base)}, {"x2", svgNumber(x)},
                           {"y2", svgNumber(f.base + 4.0)}, {"stroke", "#555"}});
      svg.text("text", {{"class", "edge"}, {"x", svgNumber(x)}, {"y", svgNumber(f.base + 15.0)},
                        {"text-anchor", "middle"}, {"font-size", "9"}},
               std::to_string(std::lround(width * static_cast<double>(k))));
    }
  }
  svg.close();
}

// The control's mark in each bin, at its count scaled to the sample's.
void drawControl(SvgDocument& svg, const HistogramInput& input, const HistogramFrame& f) {
  if (input.control) {
    svg.open("g", {{"id", "control"}});
    for (std::size_t k = 0; k < f.bins && k < f.scaled.size(); ++k) {
      const double x = kLeft + f.barWidth * static_cast<double>(k);
      svg.element("rect", {{"class", "control"}, {"data-count", std::to_string((*input.control)[k])},
                           {"data-scaled", svgNumber(f.scaled[k])}, {"x", svgNumber(x + f.barWidth * 0.2)},
                           {"y", svgNumber(f.yOf(f.scaled[k]) - 1.5)}, {"width", svgNumber(f.barWidth * 0.6)},
                           {"height", "3"}, {"fill", "#d1301f"}});
    }
    svg.close();
  }
}

// What the bars and the marks stand for, and the notes.
void drawLegend(SvgDocument& svg, const HistogramInput& input, const HistogramFrame& f) {
  svg.open("g", {{"id", "legend"}, {"font-family", kFont}, {"font-size", "12"}});
  double y = f.base + 44.0;
  svg.element("rect", {{"x", svgNumber(kLeft)}, {"y", svgNumber(y - 10.0)}, {"width", "14"}, {"height", "10"},
                       {"fill", "#4a7fc1"}});
  svg.text("text", {{"x", svgNumber(kLeft + 20.0)}, {"y", svgNumber(y)}},
           input.sampleName + ": " + std::to_string(f.n) + " longitudes");
  if (input.control) {
    y += 18.0;
    svg.element("rect", {{"x", svgNumber(kLeft)}, {"y", svgNumber(y - 6.0)}, {"width", "14"}, {"height", "3"},
                         {"fill", "#d1301f"}});
    svg.text("text", {{"x", svgNumber(kLeft + 20.0)}, {"y", svgNumber(y)}},
             input.controlName + ": " + std::to_string(total(*input.control)) + " longitudes, scaled to " +
                 std::to_string(f.n));
  }
  for (const std::string& note : input.notes) {
    y += 18.0;
    svg.text("text", {{"x", svgNumber(kLeft)}, {"y", svgNumber(y)}, {"class", "note"}}, note);
  }
  svg.close();
}

}  // namespace

std::string drawHistogram(const HistogramInput& input) {
  const HistogramFrame f = frameOf(input);
  SvgDocument svg(kWidth, kHeight);
  svg.page(input.title, 18.0, 13.0);
  drawAxis(svg, f);
  drawBars(svg, input, f);
  drawControl(svg, input, f);
  drawLegend(svg, input, f);
  return svg.finish();
}

}  // namespace planets::chart
