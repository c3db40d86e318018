// Export of the record files as text rows with decoded fields, one record a
// line, in the order of each file's key 0. The towns, objects and events
// exports use the import columns, so an export imports back to the same
// bytes. Events come out with the local date, time and zone as they were
// entered (see tools/local_times.h), followed by their UT as output only.
#pragma once

#include <ostream>
#include <string_view>

#include "tools/db_base.h"
#include "tools/table_text.h"

namespace planets::tools {

enum class ExportKind { Positions, Aspects, Events, Towns, Objects };

struct ExportOptions {
  TextFormat format = TextFormat::Csv;
  // Angles as D:MM:SS and longitudes as zodiac sign and degrees, instead of
  // decimal degrees.
  bool dms = false;
  // Where a warning goes (events whose kept local time no longer matches
  // their UT); nowhere when null.
  std::ostream* warnings = nullptr;
};

// Writes every record of the kind's file. Returns the number of records.
int exportRecords(Base& base, ExportKind kind, const ExportOptions& options, std::ostream& out);

}  // namespace planets::tools
