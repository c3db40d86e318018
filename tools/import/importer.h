// Import of towns, objects and events from text rows into the input files.
// All of a file or none: the rows are read, checked and written one at a
// time inside one transaction of the record manager, which is committed only
// when every row was right and rolled back otherwise (a wrong row, a failed
// write, an interrupt). Nothing of the input is held in memory beyond the
// row at hand: keys repeated inside the input are found through a record
// file of the seen keys in a temporary directory.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/db_base.h"
#include "tools/import/event_time.h"
#include "tools/table_text.h"

namespace planets::tools {

enum class InputKind { Towns, Objects, Events };

// The columns of each kind's rows, in the order export writes them.
const std::vector<std::string>& inputColumns(InputKind kind);
// The input file each kind goes to.
const char* inputFileName(InputKind kind);

struct ImportOptions {
  // Events whose local time occurred twice (clocks put back): refused, or
  // taken as the earlier or the later of the two instants.
  AmbiguousChoice ambiguous = AmbiguousChoice::Refuse;
};

struct ImportSummary {
  int added = 0;
  int updated = 0;
  int unchanged = 0;
  // Events import: objects that the events named and OBJECTS.BTV lacked,
  // added with them so that the events are computed.
  int objectsAdded = 0;
  // Events: kept local times written or removed (tools/local_times.h); an
  // event can keep its UT and still change the zone it was entered in.
  int localTimesChanged = 0;
  // Objects: names written or removed (tools/object_names.h).
  int namesChanged = 0;
  // Towns import: events entered in local mean time (zone LMT) at the
  // imported towns whose UT was computed again at the town's longitude.
  int meanTimeEventsMoved = 0;
};

// Checks and writes the rows as one transaction. `source` names the input in
// messages ("events.csv: line 7: field \"date\": ..."). Fails (CommandError)
// listing the wrong rows (the first 20, then how many more), with nothing
// written; an interrupt (SIGINT, SIGTERM) fails with exit code 128 + the
// signal, with nothing written. A text that `rows` refuses fails the same
// way. Notes that do not stop the import (an event naming a town the
// dictionary lacks, a midnight or a zero coordinate nudged, names written
// with plain letters) go to `warnings`.
ImportSummary importRows(Base& base, InputKind kind, RowSource& rows, const std::string& source,
                         std::ostream& warnings, const ImportOptions& options = {});

}  // namespace planets::tools
