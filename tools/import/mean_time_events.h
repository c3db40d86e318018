// Events entered in the local mean time of their town (zone LMT) hold the UT
// that the town's longitude gave when they were imported: local mean time
// runs four minutes per degree ahead of UT east of Greenwich. A towns import
// that moves a town east or west brings those events along: each one's UT is
// computed again from the local date and time kept for it
// (tools/local_times.h) at the longitude the import gives the town, inside
// the import's transaction, so that the towns and their events are stored
// together or not at all.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "files/record_file.h"
#include "timezone/zones.h"
#include "tools/db_base.h"
#include "tools/local_times.h"

namespace planets::tools {

class MeanTimeEvents {
 public:
  // Opens EVENTS.BTV and LOCALTIM.BTV, in that order, when LOCALTIM.BTV
  // exists (else there is nothing to follow): the engine commits the files
  // of a transaction in the order they were opened, after the towns file
  // the caller opened first (docs/record-files.md, Imports).
  explicit MeanTimeEvents(Base& base);
  ~MeanTimeEvents();
  MeanTimeEvents(const MeanTimeEvents&) = delete;
  MeanTimeEvents& operator=(const MeanTimeEvents&) = delete;

  // What an event at one of the towns could not be given.
  struct Refusal {
    std::uint16_t town = 0;
    std::string message;
  };
  struct Moved {
    int events = 0;     // events whose UT was computed again and changed
    int keptTimes = 0;  // kept times brought back in line with their event
    std::bitset<65536> towns;  // the towns of those events
  };

  // For every event at a town of `towns` whose kept local time is in LMT:
  // its UT at the town's longitude as `longitudeOf` gives it (seconds of
  // arc, east positive), written to the event and its kept time when it
  // differs. An event whose UT a host changed since its local time was
  // kept is left as it is (its export gives that UT), unless its UT is the
  // one its kept time gives at the town now: then only the kept time is
  // brought in line (an import killed between the commits of EVENTS.BTV and
  // LOCALTIM.BTV leaves that state; importing the towns again mends it).
  // An event whose new UT cannot be stored adds a refusal and is not
  // written; warnings (a midnight UT nudged) go to `warnings`.
  Moved follow(const std::bitset<65536>& towns,
               const std::function<std::optional<std::int64_t>(std::uint16_t)>& longitudeOf,
               std::vector<Refusal>& refusals, std::vector<Refusal>& warnings);

  // Closes the files (committing what was written); fails on an error.
  void close();

  std::string eventsName() const;

 private:
  std::unique_ptr<RecordFile> events_;
  std::unique_ptr<LocalTimes> kept_;
  timezone::Converter converter_;
};

// Completes the moves of towns imports that ended before all their commits
// had landed (their marks, files/towns_move.h, are left in the base
// directory): the events entered in LMT at the towns a mark names follow
// the towns' longitudes as TOWNS.DSC holds them now, in one transaction,
// and the marks go. Said in one line on `err`; fails (CommandError) when a
// mark is not one planets-db wrote or an event cannot be moved, leaving the
// mark. Every command that writes the base's events or computes from them
// calls it first.
void completeLeftTownsMoves(Base& base, std::ostream& err);

}  // namespace planets::tools
