// The line a run ends with on standard error: how far the walk went, what was
// computed, found current or could not be computed (and why), what was
// deleted, how long it took, and how the walk ended. Shared by `planets` and
// `planets-db compute`.
#pragma once

#include <string>

#include "files/results_info.h"
#include "run/run_loop.h"

namespace planets {

// For example:
//   "200 of 200 objects walked; 190 results computed, 10 found current,
//    0 not computable; 0 records deleted; 0 aspects written; 0.84 s,
//    238 objects/s; ended normally"
// Reasons follow the not-computable count when there are any ("35 not
// computable (20 no time, 15 beyond the polar circle)"); a stopped walk
// ends "stopped by Esc after 120 of 200 objects" (or by SIGINT, or by a
// record-manager failure). A walk that was complete when a stop signal came
// ends "every object walked; SIGTERM came after the last one".
// The method follows the counts: "...; 4 aspects written; modern ephemeris;
// 0.84 s, ...".
std::string runSummary(const WalkResult& walk, double seconds, Method method);

// What a run says before its walk when opening its files deleted the cusps
// of another house system, "" when it did not (the system is the same, or
// the result files were new):
//   "house system 4 (the stored cusps were of system 2): 186 cusp records
//    and 40 aspects made from them deleted; they are computed again when
//    their bodies are next run"
std::string houseSystemChangeLine(const HouseSystemChange& change);

// The records deleted by the change, for the run's summary.
inline std::int64_t recordsDeleted(const HouseSystemChange& change) {
  return change.positionsDeleted + change.aspectsDeleted;
}

// What a run says before its walk when opening its files deleted the results
// of the other method, "" when it did not:
//   "modern ephemeris (the stored results were classical): 1200 body,
//    cusp and star records and 40 aspects made from them deleted; they are computed
//    again when their bodies are next run"
std::string methodChangeLine(const MethodChange& change);

inline std::int64_t recordsDeleted(const MethodChange& change) {
  return change.positionsDeleted + change.aspectsDeleted;
}

}  // namespace planets
