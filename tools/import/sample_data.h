// A deterministic generator of sample objects and events, any number of them:
// dates over several centuries on both sides of the calendar reform (and a
// few before Christ), some events without a time of day, some with their own
// coordinates instead of a town. The same seed gives the same rows on every
// machine (its own generator and arithmetic, nothing from <random>'s
// distributions).
#pragma once

#include <cstdint>
#include <string>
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

// The rows of objects 1 to options.objects, one at a time, with the import
// columns of objects; line numbers as if read from a CSV file with a header.
class SampleObjects : public RowSource {
 public:
  explicit SampleObjects(const SampleOptions& options) : options_(options) {}
  bool next(TableRow& row) override;
  const std::string& error() const override { return noError_; }

 private:
  SampleOptions options_;
  int object_ = 0;
  std::string noError_;
};

// The events of those objects, one at a time, with the import columns of
// events: events 1 to options.eventsPerObject of each object in turn.
class SampleEvents : public RowSource {
 public:
  explicit SampleEvents(const SampleOptions& options) : options_(options), state_(options.seed) {}
  bool next(TableRow& row) override;
  const std::string& error() const override { return noError_; }

 private:
  SampleOptions options_;
  std::uint64_t state_;  // of the generator
  int object_ = 1;
  int event_ = 0;
  int line_ = 1;
  std::string noError_;
};

}  // namespace planets::tools
