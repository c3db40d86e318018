// The picture of a research study: for each body a panel with the observed
// count of every bin as a bar, the band the controls' middle 95% span, and
// the expected (mean control) count as a line; the bins of a key group
// marked.
#pragma once

#include <string>
#include <vector>

namespace planets::chart {

struct StudyPanel {
  std::string title;              // the body's name
  std::vector<double> observed;   // one value a bin
  std::vector<double> expected;
  std::vector<double> controlLow;
  std::vector<double> controlHigh;
};

struct StudyPicture {
  std::string binKind;            // "sign", "house", "sector36", "sector12"
  std::string subtitle;
  std::vector<int> keyBins;       // 1-based
  std::vector<StudyPanel> panels;
};

// An SVG 1.1 document. Each bar is a rect of class "observed" with
// data-bin and data-count; each band a rect of class "controls" with
// data-low and data-high; each expected line of class "expected" with
// data-expected; key bins carry data-key="1".
std::string drawStudy(const StudyPicture& picture);

}  // namespace planets::chart
