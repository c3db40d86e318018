/*
 * Drops stored positions and aspects computed under another house system or computation method,
 * and records the setting now in force. Each of the two public checks looks its item up in the
 * info file, compares, and returns early on a match. Otherwise it deletes by a predicate over
 * record bytes and writes the item inside one transaction, begun through the info file but
 * spanning the result files too, so all three must be open in the same record manager. Lookups and
 * writes share the info file's record buffer, so a value found there must be taken out before the
 * next lookup.
 */
#include "files/results_info.h"

#include <cstring>
#include <functional>

#include "engine/record_manager.h"
#include "records/bytes.h"
#include "records/layouts.h"

namespace planets {

namespace {

constexpr std::size_t kItemOffset = 0;
constexpr std::size_t kValueOffset = 2;

// Looks the item up; on status 0 the file's position and buffer are on it.
std::int16_t findItem(RecordFile& info, std::uint16_t item) {
  info.setKey(0);
  std::uint8_t key[kMaxKeyLength + 1] = {};
  storeU16(key, item);
  info.makeKey(key);
  return info.perform(kOpGetEqual);
}

// Deletes every record of `file` that `doomed` picks, walking key 0, and
// counts them in `deleted`. After a delete, get-next goes on with the record
// that followed it.
bool deleteWhere(RecordFile& file, const std::function<bool(const std::uint8_t*)>& doomed,
                 std::int64_t& deleted) {
  // An empty file answers end of file at once, so the loop is skipped and the result is true with
  // nothing counted.
  file.setKey(0);
  std::int16_t status = file.perform(kOpGetFirst);
  while (status == kStatusOk) {
    if (doomed(file.recordBuffer())) {
      if (file.deleteRecord() != kStatusOk) return false;
      ++deleted;
    }
    status = file.perform(kOpGetNext);
  }
  // Reaching the end is the one successful way out; another read status gives false, with earlier
  // deletes left for the caller to abort.
  return status == kStatusEndOfFile;
}

bool isCusp(std::uint16_t bodyCode) { return bodyKind(bodyCode) == kKindHouses; }

// Must run inside the caller's transaction: a false return can leave some records already deleted.
bool deleteCuspsAndRecord(RecordFile& positions, RecordFile& aspects, RecordFile& info,
                          std::int16_t houseSystem, bool recorded, HouseSystemChange& change) {
  // Positions: the body code at offset 10. Aspects: the two at 16 and 18.
  if (!deleteWhere(
          positions, [](const std::uint8_t* r) { return isCusp(loadU16(r + 10)); }, change.positionsDeleted)) {
    return false;
  }
  // One cusp among the two bodies is enough for the aspect to go.
  if (!deleteWhere(
          aspects, [](const std::uint8_t* r) { return isCusp(loadU16(r + 16)) || isCusp(loadU16(r + 18)); },
          change.aspectsDeleted)) {
    return false;
  }
  if (recorded && findItem(info, kInfoItemHouseSystem) != kStatusOk) return false;
  std::uint8_t* record = info.recordBuffer();
  std::memset(record, 0, info.bufferSize());
  storeU16(record + kItemOffset, kInfoItemHouseSystem);
  storeI32(record + kValueOffset, houseSystem);
  return (recorded ? info.update() : info.insert()) == kStatusOk;
}

bool madeByMethod(std::uint16_t bodyCode) {
  return bodyKind(bodyCode) == kKindBodies || bodyKind(bodyCode) == kKindHouses || bodyKind(bodyCode) == kKindStars;
}

// The deletion predicates read aspect bytes up to offset 19 without checking lengths, so this must
// hold before a walk starts.
bool layoutsOurs(RecordFile& positions, RecordFile& aspects, RecordFile& info) {
  return positions.recordLength() == PositionRecord::kSize && aspects.recordLength() == AspectRecord::kSize &&
         positions.bufferSize() >= PositionRecord::kSize && aspects.bufferSize() >= AspectRecord::kSize &&
         info.recordLength() == kResultsInfoRecordLength && info.bufferSize() >= kResultsInfoRecordLength;
}

bool writeItem(RecordFile& info, std::uint16_t item, std::int32_t value, bool recorded) {
  // An update rewrites the record at the current position, and looking up the revision moves that
  // position off the method item. Finding the item again keeps the update on the right record.
  if (recorded && findItem(info, item) != kStatusOk) return false;
  std::uint8_t* record = info.recordBuffer();
  // Clears what the last lookup left, so bytes 6 to 15 are stored as zero.
  std::memset(record, 0, info.bufferSize());
  storeU16(record + kItemOffset, item);
  storeI32(record + kValueOffset, value);
  return (recorded ? info.update() : info.insert()) == kStatusOk;
}

}  // namespace

// Positions count from 1, so this covers offsets 0 and 1. Without the duplicates flag, a second
// insert of an item gives status 5.
void addResultsInfoKeys(RecordFile& file) { file.addKeySegment(1, 2, kKeyBinary); }

bool keepCuspsOfHouseSystem(RecordFile& positions, RecordFile& aspects, RecordFile& info,
                            std::int16_t houseSystem, HouseSystemChange& change) {
  change = {};
  if (positions.recordLength() != PositionRecord::kSize || aspects.recordLength() != AspectRecord::kSize ||
      positions.bufferSize() < PositionRecord::kSize || aspects.bufferSize() < AspectRecord::kSize ||
      info.recordLength() != kResultsInfoRecordLength || info.bufferSize() < kResultsInfoRecordLength) {
    return true;
  }
  const std::int16_t found = findItem(info, kInfoItemHouseSystem);
  if (found != kStatusOk && found != kStatusKeyNotFound) return false;
  const bool recorded = found == kStatusOk;
  const std::int32_t before = recorded ? loadI32(info.recordBuffer() + kValueOffset) : 0;
  // The flag matters for system 0: with no item, the value is also 0, but the cusps must still go.
  if (recorded && before == houseSystem) return true;

  // One transaction: the old cusps go and the new system is recorded
  // together, or nothing changes. A process killed inside it leaves the
  // files as they were, and the next run does it again.
  if (info.beginTransaction() != kStatusOk) return false;
  // Counts gather in a local, so the caller's struct stays empty unless the commit succeeds.
  HouseSystemChange done;
  if (!deleteCuspsAndRecord(positions, aspects, info, houseSystem, recorded, done)) {
    info.abortTransaction();
    return false;
  }
  if (info.endTransaction() != kStatusOk) return false;
  done.changed = true;
  done.recorded = recorded;
  done.from = static_cast<std::int16_t>(before);
  done.to = houseSystem;
  change = done;
  return true;
}

bool keepResultsOfMethod(RecordFile& positions, RecordFile& aspects, RecordFile& info, Method method,
                         MethodChange& change) {
  change = {};
  if (!layoutsOurs(positions, aspects, info)) return true;
  const std::int16_t found = findItem(info, kInfoItemMethod);
  if (found != kStatusOk && found != kStatusKeyNotFound) return false;
  const bool recorded = found == kStatusOk;
  const std::int32_t value = recorded ? loadI32(info.recordBuffer() + kValueOffset) : 0;
  // A missing item reads as 0, which is classical; an unknown value matches neither method.
  const std::optional<Method> before = methodOfValue(value);
  std::int32_t revision = 0;
  bool revisionRecorded = false;
  if (method == Method::modern) {
    const std::int16_t foundRevision = findItem(info, kInfoItemModernRevision);
    if (foundRevision != kStatusOk && foundRevision != kStatusKeyNotFound) return false;
    revisionRecorded = foundRevision == kStatusOk;
    if (revisionRecorded) revision = loadI32(info.recordBuffer() + kValueOffset);
  }
  // A classical base never looks at the revision.
  if (before == method && (method != Method::modern || revision == kModernRevision)) return true;

  // One transaction, as for the house system: the old results go and the
  // method is recorded together, or nothing changes.
  if (info.beginTransaction() != kStatusOk) return false;
  MethodChange done;
  const bool ok =
      deleteWhere(
          positions, [](const std::uint8_t* r) { return madeByMethod(loadU16(r + 10)); }, done.positionsDeleted) &&
      deleteWhere(
          aspects,
          [](const std::uint8_t* r) { return madeByMethod(loadU16(r + 16)) || madeByMethod(loadU16(r + 18)); },
          done.aspectsDeleted) &&
      (before == method || writeItem(info, kInfoItemMethod, static_cast<std::int32_t>(method), recorded)) &&
      (method != Method::modern || writeItem(info, kInfoItemModernRevision, kModernRevision, revisionRecorded));
  if (!ok) {
    info.abortTransaction();
    return false;
  }
  if (info.endTransaction() != kStatusOk) return false;
  done.changed = true;
  // An unknown stored value has no method to report, so the opposite of the new one is given.
  done.from = before.value_or(method == Method::modern ? Method::classical : Method::modern);
  done.to = method;
  done.revised = before == method;
  done.fromRevision = revision;
  change = done;
  return true;
}

}  // namespace planets
