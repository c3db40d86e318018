// The compiled tables of the theories (see series/table_format.h): reading
// a table file's bytes and evaluating its segments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "astro/modern/series/theory_types.h"

namespace planets::modern {

// One theory's table inside a table file's bytes.
struct TheoryTable {
  std::uint32_t theory = 0;
  int components = 0;
  int coefficients = 0;
  int segments = 0;
  double firstJd = 0.0;
  double segmentDays = 0.0;
  double quantum = 0.0;
  const std::uint8_t* offsets = nullptr;  // segments + 1 little-endian u32
  const std::uint8_t* stream = nullptr;
  std::size_t streamBytes = 0;

  // Whether a segment covers this Julian Date (both ends of the table
  // included).
  bool covers(double jdTT) const;

  // The components (and, if rates is not null, their rates a day) at a
  // covered Julian Date. False if the segment's bytes do not decode to the
  // expected number of coefficients.
  bool evaluate(double jdTT, double* values, double* rates) const;
};

// The tables of every theory in a table file's bytes; each is empty
// (segments == 0) when the file has none for it.
struct TableSet {
  TheoryTable theories[kTheoryCount];
  TheoryTable nutation;
};

// Checks the layout of a table file's bytes (magic, version, directory,
// offsets inside the file, increasing) and gives its tables, or an empty
// set and the reason in error.
TableSet readTables(std::span<const std::uint8_t> bytes, std::string& error);

// The table file compiled into the program (astro/modern/tables/), checked
// once on first use; an empty set if it failed the check.
const TableSet& compiledTables();

}  // namespace planets::modern
