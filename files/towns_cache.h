// The towns a run has read from TOWNS.DSC, kept in memory for the rest of
// the run: a run meets the same few thousand towns again and again, in no
// order, and a lookup in memory costs a fraction of one in the file. What is
// kept is dropped as soon as the engine's change counter of the file moves
// (RecordFile::changeCounter), so a town another program changes while the
// run goes on is seen as soon as a read of the file would show it. An
// engine that cannot say keeps nothing: every lookup reads the file.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "files/record_file.h"
#include "records/layouts.h"

namespace planets {

class TownsCache {
 public:
  // The file must stay open for as long as the cache is used.
  explicit TownsCache(RecordFile& towns) : towns_(towns) {}
  TownsCache(const TownsCache&) = delete;
  TownsCache& operator=(const TownsCache&) = delete;

  // The town's record by key 0, as a get-equal gives it: kOk with the
  // record in `town`, kNoSuchKey with `town` all zero, or a failure's status
  // (not kept; the error policy has reported it) with `town` all zero.
  std::int16_t find(std::uint16_t townNumber, TownRecord& town);

  RecordFile& file() { return towns_; }

 private:
  struct Kept {
    std::int16_t status = 0;
    TownRecord town;
  };

  RecordFile& towns_;
  bool counting_ = false;  // the engine gave a counter at the last lookup
  std::uint64_t counter_ = 0;
  std::unordered_map<std::uint16_t, Kept> kept_;
};

}  // namespace planets
