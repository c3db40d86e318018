/*
 * Turns the text fields of an event row into the time the import stores. A longitude is looked up
 * only when the zone needs one: from the towns file for a numbered town, from the row's own
 * coordinates for town 0. The towns file is opened at the first lookup, reused by later rows and
 * closed by the destructor.
 */
#include "tools/import/row_time.h"

#include "tools/import/input_layouts.h"
#include "tools/text_fields.h"

namespace planets::tools {

RowTime::~RowTime() {
  if (towns_ && towns_->isOpen()) towns_->close();
}

std::optional<std::int64_t> RowTime::townLongitude(std::uint16_t town) {
  if (!towns_) towns_ = base_.open(kTownsFileName);
  std::uint8_t key[2];
  storeU16(key, town);
  towns_->setKey(0);
  towns_->makeKey(key);
  const std::int16_t status = towns_->getEqual();
  if (status == kNoSuchKey) return std::nullopt;
  if (status != kOk) fail(towns_->name() + ": lookup failed, " + describeStatus(status));
  TownRecord t;
  t.assign(towns_->recordBuffer(), towns_->dataLength());
  return angleSeconds(t.longitude());
}

std::optional<EventTime> RowTime::convert(const TableRow& row, std::optional<std::int64_t> town,
                                          std::optional<PackedAngle> ownLongitude,
                                          std::vector<FieldMessage>& errors) {
  EventTimeFields fields;
  fields.date = row.field("date");
  fields.time = row.field("time");
  fields.zone = row.field("zone");
  fields.utDate = row.field("ut_date");
  fields.utTime = row.field("ut_time");
  if (needsLongitude(fields.zone) && town) {
    // The program takes the town's place when the event names a town.
    if (*town != 0) {
      // A town the file lacks leaves the longitude empty, and convertEventTime then gets the
      // fields without one.
      fields.longitudeArcseconds = townLongitude(static_cast<std::uint16_t>(*town));
    } else if (ownLongitude) {
      fields.longitudeArcseconds = angleSeconds(*ownLongitude);
    }
  }
  return convertEventTime(converter_, fields, ambiguous_, errors);
}

}  // namespace planets::tools
