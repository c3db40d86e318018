// planets-db study: where a base's bodies stand (sign, house, diurnal
// sector) at one event of every object, against controls shuffled from the
// sample itself, with effect sizes, empirical p-values and the
// Benjamini-Hochberg correction.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "records/layouts.h"
#include "stats/shuffled_controls.h"
#include "stats/study.h"
#include "tools/db_base.h"
#include "tools/table_text.h"

namespace planets::tools {

struct StudyRequest {
  std::uint16_t eventNumber = 0;
  std::vector<BodyCode> bodies;      // kind-1 bodies
  stats::BinKind by = stats::BinKind::Sign;
  std::vector<int> keyBins;          // --key: bins taken together in one more row a body
  int controls = 1000;
  stats::Shuffle shuffle = stats::Shuffle::All;
  std::uint64_t seed = 1;
  int threads = 1;
  TextFormat format = TextFormat::Csv;
};

struct StudyOutcome {
  std::string svg;  // the picture of the observed counts against the controls
};

// Reads the sample from the base, counts it and its controls, writes the
// rows to `out` and the summary lines to `err`. Fails (CommandError) when
// the sample is empty or a body is not one the study can place.
StudyOutcome runStudy(Base& base, const StudyRequest& request, std::ostream& out, std::ostream& err);

}  // namespace planets::tools
