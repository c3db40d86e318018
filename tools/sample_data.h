// A deterministic generator of sample objects and events, any number of them:
// dates over several centuries on both sides of the calendar reform (and a
// few before Christ), some events without a time of day, some with their own
// coordinates instead of a town. The same seed gives the same rows on every
// machine (its own generator and arithmetic, nothing from <random>'s
// distributions).
#pragma once

#include <cstdint>
#include <vector>

#include "tools/table_text.h"

namespace planets::tools {

struct SampleOptions {
  int objects = 100;
  int eventsPerObject = 2;  // events 1 to this number for each object
  std::uint64_t seed = 1;
  // Town numbers an event may name; empty: every event has its own place.
  std::vector<std::uint16_t> towns;
};

// Rows with the import columns of objects and of events.
std::vector<TableRow> sampleObjectRows(const SampleOptions& options);
std::vector<TableRow> sampleEventRows(const SampleOptions& options);

}  // namespace planets::tools
