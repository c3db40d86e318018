/*
 * Draws a study as one SVG picture: a panel for each entry, stacked down the page, with bars for
 * the observed values, a translucent band for the range of the controls and a line for the
 * expected value in each bin. The picture's height follows from the number of panels, and each
 * panel gets its top edge from the caller and its own vertical scale from its own values. The
 * statistics arrive ready made in the input; here they are only scaled, formatted and placed.
 */
#include "chart/study_plot.h"

#include <algorithm>
#include <cstdio>

#include "chart/svg_document.h"

namespace planets::chart {

namespace {

constexpr double kWidth = 900.0;
// The distance from one panel's top to the next. The plot takes 180 of it, and the other 80 hold
// the bin labels, the axis title and the next panel's title.
constexpr double kPanelHeight = 260.0;
constexpr double kTop = 90.0;
constexpr double kLeft = 70.0;
constexpr double kRight = 30.0;
constexpr double kPlotHeight = 180.0;

std::string count(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

const char* const kSigns[] = {"Ari", "Tau", "Gem", "Cnc", "Leo", "Vir", "Lib", "Sco", "Sgr", "Cap", "Aqr", "Psc"};

// Bins count from 1, so 1 gives "Ari" and 12 gives "Psc". The range check keeps the array index
// valid; other bins and other kinds show their number.
std::string binLabel(const std::string& kind, std::size_t bin) {
  if (kind == "sign" && bin >= 1 && bin <= 12) return kSigns[bin - 1];
  return std::to_string(bin);
}

// One body's panel, its plot area's top edge at `top`.
void drawPanel(SvgDocument& svg, const StudyPicture& picture, const StudyPanel& panel, double top) {
  // The observed values set the number of bins. The other three vectors are read at the same
  // indexes without a check, so they must be at least as long.
  const std::size_t bins = panel.observed.size();
  if (bins == 0) return;
  // Starting from 1 keeps the division in y() defined when every value is 0.
  double highest = 1.0;
  for (std::size_t i = 0; i < bins; ++i) {
    highest = std::max({highest, panel.observed[i], panel.controlHigh[i], panel.expected[i]});
  }
  // Headroom above the tallest mark: a highest value of 20 gives a scale up to 22.
  highest *= 1.1;
  const double plotWidth = kWidth - kLeft - kRight;
  const double slot = plotWidth / static_cast<double>(bins);
  const double bottom = top + kPlotHeight;
  // SVG's y grows downwards, so values are subtracted from the bottom edge. With top 90, bottom
  // 270 and highest 22, a value of 11 lies at 180.
  const auto y = [&](double v) { return bottom - v / highest * kPlotHeight; };

  svg.text("text", {{"x", svgNumber(kLeft)}, {"y", svgNumber(top - 8.0)}, {"font-size", "14"}, {"font-weight", "bold"}},
           panel.title);
  svg.element("line", {{"x1", svgNumber(kLeft)}, {"y1", svgNumber(bottom)}, {"x2", svgNumber(kLeft + plotWidth)},
                       {"y2", svgNumber(bottom)}, {"stroke", "#333"}});
  svg.element("line", {{"x1", svgNumber(kLeft)}, {"y1", svgNumber(top)}, {"x2", svgNumber(kLeft)},
                       {"y2", svgNumber(bottom)}, {"stroke", "#333"}});
  svg.text("text", {{"x", svgNumber(kLeft - 8.0)}, {"y", svgNumber(top + 4.0)}, {"font-size", "10"},
                    {"text-anchor", "end"}},
           count(highest).substr(0, count(highest).find('.')));
  svg.text("text", {{"x", svgNumber(kLeft - 8.0)}, {"y", svgNumber(bottom)}, {"font-size", "10"}, {"text-anchor", "end"}},
           "0");
  svg.text("text", {{"x", svgNumber(18.0)}, {"y", svgNumber(top + kPlotHeight / 2.0)}, {"font-size", "11"},
                    {"text-anchor", "middle"},
                    {"transform", "rotate(-90 18 " + svgNumber(top + kPlotHeight / 2.0) + ")"}},
           "events");
  for (std::size_t i = 0; i < bins; ++i) {
    // The vectors count from 0, but keyBins, data-bin and the labels count from 1.
    const std::size_t bin = i + 1;
    const bool key = std::find(picture.keyBins.begin(), picture.keyBins.end(), static_cast<int>(bin)) !=
                     picture.keyBins.end();
    const double x = kLeft + slot * static_cast<double>(i);
    Attributes bar = {{"class", "observed"},
                      {"data-bin", std::to_string(bin)},
                      {"data-count", count(panel.observed[i])},
                      {"x", svgNumber(x + slot * 0.15)},
                      {"y", svgNumber(y(panel.observed[i]))},
                      {"width", svgNumber(slot * 0.7)},
                      {"height", svgNumber(bottom - y(panel.observed[i]))},
                      {"fill", key ? "#c0504d" : "#4f81bd"}};
    if (key) bar.emplace_back("data-key", "1");
    svg.element("rect", bar);
    // Painted after the bar and partly transparent, so the bar shows through. The minimum height
    // of 0.5 keeps the band visible where the low and high limits coincide.
    svg.element("rect", {{"class", "controls"},
                         {"data-bin", std::to_string(bin)},
                         {"data-low", count(panel.controlLow[i])},
                         {"data-high", count(panel.controlHigh[i])},
                         {"x", svgNumber(x + slot * 0.05)},
                         {"y", svgNumber(y(panel.controlHigh[i]))},
                         {"width", svgNumber(slot * 0.9)},
                         {"height", svgNumber(std::max(y(panel.controlLow[i]) - y(panel.controlHigh[i]), 0.5))},
                         {"fill", "#999"},
                         {"fill-opacity", "0.35"}});
    svg.element("line", {{"class", "expected"},
                         {"data-bin", std::to_string(bin)},
                         {"data-expected", count(panel.expected[i])},
                         {"x1", svgNumber(x + slot * 0.05)},
                         {"y1", svgNumber(y(panel.expected[i]))},
                         {"x2", svgNumber(x + slot * 0.95)},
                         {"y2", svgNumber(y(panel.expected[i]))},
                         {"stroke", "#000"},
                         {"stroke-width", "1.5"}});
    // With more than 12 bins only every third is labelled, to leave room: 1, 4, 7 and so on up to
    // 34 for 36 bins.
    if (bins <= 12 || bin % 3 == 1) {
      svg.text("text", {{"x", svgNumber(x + slot / 2.0)}, {"y", svgNumber(bottom + 14.0)}, {"font-size", "10"},
                        {"text-anchor", "middle"}},
               binLabel(picture.binKind, bin));
    }
  }
  svg.text("text", {{"x", svgNumber(kLeft + plotWidth / 2.0)}, {"y", svgNumber(bottom + 30.0)}, {"font-size", "11"},
                    {"text-anchor", "middle"}},
           picture.binKind);
}

}  // namespace

std::string drawStudy(const StudyPicture& picture) {
  // Two panels give 90 + 520 + 40 = 650. With no panels, room for one is still kept.
  const double height = kTop + kPanelHeight * static_cast<double>(std::max<std::size_t>(picture.panels.size(), 1)) + 40.0;
  SvgDocument svg(kWidth, height);
  svg.page({"Observed against shuffled controls, by " + picture.binKind, picture.subtitle}, 18.0, 12.0);
  // The legend is drawn in this group too and takes its font from it; finish() closes the group.
  svg.open("g", {{"id", "panels"}, {"font-family", "DejaVu Sans, sans-serif"}});
  double top = kTop;
  for (const StudyPanel& panel : picture.panels) {
    drawPanel(svg, picture, panel, top);
    top += kPanelHeight;
  }
  const double legendY = height - 20.0;
  svg.element("rect", {{"x", svgNumber(kLeft)}, {"y", svgNumber(legendY - 9.0)}, {"width", "12"}, {"height", "10"},
                       {"fill", "#4f81bd"}});
  svg.text("text", {{"x", svgNumber(kLeft + 16.0)}, {"y", svgNumber(legendY)}, {"font-size", "11"}}, "observed");
  svg.element("rect", {{"x", svgNumber(kLeft + 90.0)}, {"y", svgNumber(legendY - 9.0)}, {"width", "12"},
                       {"height", "10"}, {"fill", "#999"}, {"fill-opacity", "0.35"}});
  svg.text("text", {{"x", svgNumber(kLeft + 106.0)}, {"y", svgNumber(legendY)}, {"font-size", "11"}},
           "controls, 2.5-97.5%");
  svg.element("line", {{"x1", svgNumber(kLeft + 240.0)}, {"y1", svgNumber(legendY - 4.0)},
                       {"x2", svgNumber(kLeft + 258.0)}, {"y2", svgNumber(legendY - 4.0)}, {"stroke", "#000"},
                       {"stroke-width", "1.5"}});
  svg.text("text", {{"x", svgNumber(kLeft + 264.0)}, {"y", svgNumber(legendY)}, {"font-size", "11"}},
           "expected (mean of the controls)");
  // The key colour is explained only when the picture names key bins.
  if (!picture.keyBins.empty()) {
    svg.element("rect", {{"x", svgNumber(kLeft + 470.0)}, {"y", svgNumber(legendY - 9.0)}, {"width", "12"},
                         {"height", "10"}, {"fill", "#c0504d"}});
    svg.text("text", {{"x", svgNumber(kLeft + 486.0)}, {"y", svgNumber(legendY)}, {"font-size", "11"}}, "key bins");
  }
  return svg.finish();
}

}  // namespace planets::chart
