// Import of towns, objects and events from text rows into the input files.
// All of a file or none: every row is read and checked first (fields, keys
// repeated inside the input, events that would collide with stored ones),
// and nothing is written while any row is wrong. Only then are the records
// written; should a write fail all the same (a full disk, a lock held past
// the retries), the records already written are put back as they were.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tools/db_base.h"
#include "tools/table_text.h"

namespace planets::tools {

enum class InputKind { Towns, Objects, Events };

// The columns of each kind's rows, in the order export writes them.
const std::vector<std::string>& inputColumns(InputKind kind);
// The input file each kind goes to.
const char* inputFileName(InputKind kind);

struct ImportSummary {
  int added = 0;
  int updated = 0;
  int unchanged = 0;
};

// Checks and writes the rows. `source` names the input in messages
// ("events.csv: line 7: field \"date\": ..."). Fails (CommandError) listing
// every wrong row, with nothing written. Warnings that do not stop the import
// (an event naming a town the dictionary lacks) go to `warnings`.
ImportSummary importRows(Base& base, InputKind kind, const std::vector<TableRow>& rows,
                         const std::string& source, std::ostream& warnings);

}  // namespace planets::tools
