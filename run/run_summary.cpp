/*
 * Builds the closing line of a run and the two lines about results deleted when the files were
 * opened. Each function returns its text and prints nothing, so the caller decides where it goes.
 * The closing line is put together from the walk's counts, the reasons nothing could be computed,
 * the timing and the ending. It needs a WalkResult that is final, since runSession still changes
 * the end, the signal and the deleted count after the files are closed.
 */
#include "run/run_summary.h"

#include <csignal>
#include <cstdio>
#include <utility>
#include <vector>

namespace planets {

namespace {

std::string count(std::int64_t n, const char* what) { return std::to_string(n) + " " + what; }

// Other signals keep their number, so 3 reads "signal 3".
std::string signalName(int sig) {
  switch (sig) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(sig);
  }
}

std::string reasons(const StepCounts& c) {
  // The row order is the order in the text; a new reason in StepCounts shows up only once it has a
  // row here.
  const std::pair<std::int64_t, const char*> parts[] = {
      {c.noTime, "no time"},
      {c.noPlace, "no place"},
      {c.beyondPolar, "beyond the polar circle"},
      {c.outOfTable, "out of table"},
      {c.outOfSpan, "outside the theory's years"},
  };
  std::string text;
  for (const auto& [n, what] : parts) {
    if (n == 0) continue;
    // An empty text means no reason was written yet, so the first nonzero one opens the
    // parenthesis, whichever row it is in.
    text += (text.empty() ? " (" : ", ") + count(n, what);
  }
  return text.empty() ? text : text + ")";
}

// A close that fails after a full walk can also end as `failure`, which then reads "after 200 of
// 200 objects".
std::string ending(const WalkResult& walk) {
  const std::string where = " after " + std::to_string(walk.walked) + " of " + std::to_string(walk.total) + " objects";
  switch (walk.end) {
    case WalkEnd::normal:
      // A signal after the last object stopped nothing, but the exit code
      // still says it: the line tells the two apart.
      if (walk.signal != 0) return "every object walked; " + signalName(walk.signal) + " came after the last one";
      return "ended normally";
    case WalkEnd::escape:
      return "stopped by Esc" + where;
    case WalkEnd::signal:
      return "stopped by " + signalName(walk.signal) + where;
    case WalkEnd::failure:
      return "stopped by a record-manager failure" + where;
    case WalkEnd::fileReplaced:
      return "every object walked, but a result file was removed or replaced during the run";
    case WalkEnd::notClosedCleanly:
      return "every object walked and every result stored, but a result file was not closed cleanly";
  }
  return {};
}

}  // namespace

std::string runSummary(const WalkResult& walk, double seconds, Method method) {
  const StepCounts& c = walk.counts;
  char timing[64];
  // A run of zero seconds shows a rate of 0 instead of dividing by zero; 50 objects in 0.4 s give
  // "0.40 s, 125 objects/s".
  std::snprintf(timing, sizeof timing, "%.2f s, %.0f objects/s", seconds,
                seconds > 0.0 ? walk.walked / seconds : 0.0);
  return std::to_string(walk.walked) + " of " + std::to_string(walk.total) + " objects walked; " +
         count(c.computed, "results computed") + ", " + count(c.current, "found current") + ", " +
         count(c.notComputable, "not computable") + reasons(c) + "; " + count(c.deleted, "records deleted") +
         "; " + count(c.aspectsWritten, "aspects written") + ", " + count(c.aspectsCurrent, "found current") +
         "; " + std::string(methodName(method)) + " ephemeris; " + timing + "; " + ending(walk);
}

std::string houseSystemChangeLine(const HouseSystemChange& change) {
  // A recorded system that changed is told even with nothing deleted; without a recorded one, only
  // deletions make a line.
  if (!change.changed || (!change.recorded && recordsDeleted(change) == 0)) return {};
  const std::string before = change.recorded ? "the stored cusps were of system " + std::to_string(change.from)
                                             : "no system was recorded for the stored cusps";
  return "house system " + std::to_string(change.to) + " (" + before + "): " +
         count(change.positionsDeleted, "cusp records") + " and " +
         count(change.aspectsDeleted, "aspects made from them") +
         " deleted; they are computed again when their bodies are next run";
}

std::string methodChangeLine(const MethodChange& change) {
  if (!change.changed || recordsDeleted(change) == 0) return {};
  // With `revised` set the revisions are compared, and `from` and `to` are not read.
  const std::string what =
      change.revised ? "modern ephemeris, revision " + std::to_string(kModernRevision) +
                           " (the stored results were of revision " + std::to_string(change.fromRevision) + ")"
                     : std::string(methodName(change.to)) + " ephemeris (the stored results were " +
                           std::string(methodName(change.from)) + ")";
  return what + ": " + count(change.positionsDeleted, "body, cusp and star records") +
         " and " + count(change.aspectsDeleted, "aspects made from them") +
         " deleted; they are computed again when their bodies are next run";
}

}  // namespace planets
