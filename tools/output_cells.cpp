/*
 * Turns a packed angle into a table cell: formatted text with `dms`, otherwise decimal degrees
 * marked as a number.
 */
#include "tools/output_cells.h"

#include "tools/text_fields.h"

namespace planets::tools {

OutputValue coordinateCell(PackedAngle a, bool dms) {
  return dms ? textCell(formatDms(a)) : OutputValue{formatDegrees(a), true};
}

OutputValue longitudeCell(PackedAngle a, bool dms) {
  return dms ? textCell(formatZodiac(a)) : OutputValue{formatDegrees(a), true};
}

}  // namespace planets::tools
