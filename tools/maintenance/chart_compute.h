// planets-db compute: a whole chart (many bodies) for every object at one
// event, in one walk over the objects, with the program's own per-object step,
// so that what it stores is byte for byte what one run of the program per body
// would store, and what is current is left alone.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "records/layouts.h"
#include "tools/exit_codes.h"

namespace planets::tools {

struct ComputeRequest {
  std::string baseDirectory;
  std::uint16_t eventNumber = 0;
  std::optional<std::int32_t> objectNumber;  // only this object
  std::vector<BodyCode> bodies;
};

// Takes the data directory's run lock, opens the base's files as the program
// does, walks the objects with the progress display on standard output and
// writes the run's summary line to `err`. Returns planets-db's exit code; a
// record-manager failure during the walk ends it, and the command fails with
// the failure's line (what was committed before it stays).
DbExitCode computeCharts(const ComputeRequest& request, std::ostream& err);

}  // namespace planets::tools
