#include "tools/export/finder.h"

#include <cmath>

#include "tools/import/input_layouts.h"
#include "tools/text_fields.h"

namespace planets::tools {

namespace {

constexpr std::int64_t kFullCircle = 360 * 3600;

// Walks key `keyNumber` from the first record at or past (event, body,
// from) while the record has the same event and body and its longitude is
// at most `to`. Appends to `found`.
void walk(RecordFile& file, std::uint16_t keyNumber, std::uint16_t eventNumber, BodyCode bodyCode,
          std::int64_t fromSeconds, std::int64_t toSeconds, bool helio, std::vector<FoundPosition>& found) {
  std::uint8_t eventBytes[2];
  std::uint8_t bodyBytes[2];
  storeU16(eventBytes, eventNumber);
  storeU16(bodyBytes, bodyCode);
  const PackedAngle start = angleFromSeconds(fromSeconds);
  file.setKey(keyNumber);
  file.makeKey(eventBytes, bodyBytes, start.bytes);
  std::int16_t status = file.getGreaterOrEqual();
  while (status == kOk) {
    PositionRecord p;
    p.assign(file.recordBuffer(), file.dataLength());
    if (p.eventNumber() != eventNumber || p.bodyCode() != bodyCode) break;
    const PackedAngle longitude = helio ? p.helioLongitude() : p.geoLongitude();
    const std::int64_t seconds = angleSeconds(longitude);
    if (seconds > toSeconds) break;
    // Key order is the order of the packed word, which is the order of the
    // angle for the non-negative longitudes the program stores; the test
    // keeps anything else out.
    if (seconds >= fromSeconds) found.push_back({p.objectNumber(), p.eventId(), longitude});
    status = file.getNext();
  }
  if (status != kOk && status != kNoMoreRecords && status != kNoSuchKey) {
    fail(file.name() + ": reading failed, " + describeStatus(status));
  }
}

}  // namespace

LongitudeRange longitudeRange(double fromDegrees, double toDegrees) {
  // The bounds are read at the precision the exports print, six decimals:
  // half a millionth of a degree (0.0018 seconds) either way. So a
  // longitude copied from an export (109.441389 for 109°26'29", which is
  // 109.4413888...) finds its record, and 10.5 (exactly 37800 seconds, but
  // perhaps a rounding below in binary) is not pushed to the next second.
  // No other whole second lies that close to a bound.
  constexpr double kTolerance = 0.5e-6 * 3600.0;
  LongitudeRange r;
  r.fromSeconds = static_cast<std::int64_t>(std::ceil(fromDegrees * 3600.0 - kTolerance));
  r.toSeconds = static_cast<std::int64_t>(std::floor(toDegrees * 3600.0 + kTolerance));
  r.wraps = fromDegrees > toDegrees;
  return r;
}

std::vector<FoundPosition> findPositions(Base& base, std::uint16_t eventNumber, BodyCode bodyCode,
                                         const LongitudeRange& range, bool helio) {
  std::unique_ptr<RecordFile> file = base.open(kPositionsFileName);
  const std::uint16_t key = helio ? 2 : 1;
  if (file->keyCount() <= key) fail(file->name() + ": has no key " + std::to_string(key));
  std::vector<FoundPosition> found;
  if (!range.wraps) {
    if (range.fromSeconds <= range.toSeconds)
      walk(*file, key, eventNumber, bodyCode, range.fromSeconds, range.toSeconds, helio, found);
  } else {
    walk(*file, key, eventNumber, bodyCode, range.fromSeconds, kFullCircle, helio, found);
    walk(*file, key, eventNumber, bodyCode, 0, range.toSeconds, helio, found);
  }
  closeOrFail(*file);
  return found;
}

}  // namespace planets::tools
