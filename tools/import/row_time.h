// The time step of an events import: one row's date, time and zone fields
// converted to the event's UT (tools/import/event_time.h), with the place's
// longitude found for zone LMT (the event's own, or its town's).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "files/record_file.h"
#include "timezone/zones.h"
#include "tools/db_base.h"
#include "tools/import/event_time.h"
#include "tools/table_text.h"

namespace planets::tools {

class RowTime {
 public:
  RowTime(Base& base, AmbiguousChoice ambiguous) : base_(base), ambiguous_(ambiguous) {}
  ~RowTime();
  RowTime(const RowTime&) = delete;
  RowTime& operator=(const RowTime&) = delete;

  // `town`: the row's town number (0: own place); `ownLongitude`: the
  // event's own longitude when it has its own place. Appends to `errors`
  // and returns nothing when the row's time cannot be stored.
  std::optional<EventTime> convert(const TableRow& row, std::optional<std::int64_t> town,
                                   std::optional<PackedAngle> ownLongitude, std::vector<FieldMessage>& errors);

 private:
  std::optional<std::int64_t> townLongitude(std::uint16_t town);

  Base& base_;
  AmbiguousChoice ambiguous_;
  timezone::Converter converter_;
  std::unique_ptr<RecordFile> towns_;
};

}  // namespace planets::tools
