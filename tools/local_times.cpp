/*
 * Stores and looks up entered local times as fixed-length records, found by event id. The
 * constructor opens or creates the file and checks its layout; a null file_ afterwards means there
 * is none, and the other methods then act as on an empty file. Reads and writes share one record
 * buffer and one position in the file, so a lookup or put() made during a walk moves both.
 */
#include "tools/local_times.h"

#include <cstring>
#include <vector>

#include "tools/import/input_layouts.h"

namespace planets::tools {

namespace {

// The event id takes bytes 0 to 3 and each packed field 4 more. The zone's length byte at 20 and
// its 63 characters end the record at 84.
constexpr std::size_t kDateOffset = 4;
constexpr std::size_t kTimeOffset = 8;
constexpr std::size_t kUtDateOffset = 12;
constexpr std::size_t kUtTimeOffset = 16;
constexpr std::size_t kZoneOffset = 20;

template <typename Packed>
Packed packedAt(const std::uint8_t* record, std::size_t offset) {
  Packed p;
  std::memcpy(p.bytes.data(), record + offset, 4);
  return p;
}

// Unused bytes stay zero, so equal values give equal records, which the comparison in put() relies
// on. A zone longer than the field is cut.
std::vector<std::uint8_t> recordOf(std::int32_t eventId, const EnteredTime& e) {
  std::vector<std::uint8_t> r(kLocalTimeRecordLength, 0);
  storeI32(r.data(), eventId);
  std::memcpy(r.data() + kDateOffset, e.date.bytes.data(), 4);
  std::memcpy(r.data() + kTimeOffset, e.time.bytes.data(), 4);
  std::memcpy(r.data() + kUtDateOffset, e.utDate.bytes.data(), 4);
  std::memcpy(r.data() + kUtTimeOffset, e.utTime.bytes.data(), 4);
  setLengthPrefixedAt(r.data(), kZoneOffset, std::string_view(e.zone).substr(0, kZoneMaxLength));
  return r;
}

// Reads the full record length, so callers check dataLength() first.
EnteredTime enteredOf(const std::uint8_t* r) {
  EnteredTime e;
  e.date = packedAt<PackedDate>(r, kDateOffset);
  e.time = packedAt<PackedTime>(r, kTimeOffset);
  e.utDate = packedAt<PackedDate>(r, kUtDateOffset);
  e.utTime = packedAt<PackedTime>(r, kUtTimeOffset);
  e.zone = lengthPrefixedAt(r, kLocalTimeRecordLength, kZoneOffset, kZoneMaxLength);
  return e;
}

}  // namespace

LocalTimes::LocalTimes(Base& base, bool create) : path_(base.pathOf(kLocalTimesFileName)), policy_(base.policy()) {
  auto file = std::make_unique<RecordFile>(path_, base.engine().manager(), policy_);
  if (file->open() != kOk) {
    if (file->lastStatus() != kNoSuchFile) {
      fail(path_ + ": cannot be opened, " + describeStatus(file->lastStatus()));
    }
    if (!create) return;
    // Key positions count from 1, so this covers the event id at offset 0.
    file->addKeySegment(1, 4, kKeyExtendedType, kTypeInteger);
    if (file->create(0, kLocalTimeRecordLength, kInputPageSize) != kOk) {
      fail(path_ + ": cannot be created, " + describeStatus(file->lastStatus()));
    }
    openOrFail(*file);
  }
  if (file->recordLength() != kLocalTimeRecordLength || file->keyCount() < 1) {
    fail(path_ + ": records of " + std::to_string(file->recordLength()) +
         " bytes, not the kept local times planets-db writes (see docs/record-files.md)");
  }
  // Handed over last: file_ is set only once the file is open and its layout has passed.
  file_ = std::move(file);
}

// Closes what close() has not, without reporting a failure; call close() to learn of one.
LocalTimes::~LocalTimes() {
  if (file_ && file_->isOpen()) file_->close();
}

std::string LocalTimes::name() const { return path_; }

std::optional<EnteredTime> LocalTimes::find(std::int32_t eventId) {
  if (!file_) return std::nullopt;
  std::uint8_t key[4];
  storeI32(key, eventId);
  file_->setKey(0);
  file_->makeKey(key);
  const std::int16_t status = file_->getEqual();
  if (status == kNoSuchKey) return std::nullopt;
  if (status != kOk) fail(path_ + ": lookup failed, " + describeStatus(status));
  // A record too short to hold all fields counts as none kept.
  if (file_->dataLength() < kLocalTimeRecordLength) return std::nullopt;
  return enteredOf(file_->recordBuffer());
}

void LocalTimes::forEach(const std::function<void(std::int32_t eventId, const EnteredTime& entered)>& each) {
  if (!file_) return;
  forEachRecord(*file_, 0, [&] {
    if (file_->dataLength() >= kLocalTimeRecordLength) {
      const std::int32_t eventId = loadI32(file_->recordBuffer());
      each(eventId, enteredOf(file_->recordBuffer()));
      // A put() of `each` read the record again: the walk goes on from it.
      file_->setKey(0);
    }
  });
}

std::int16_t LocalTimes::put(std::int32_t eventId, const std::optional<EnteredTime>& entered, bool& changed) {
  changed = false;
  if (!file_) return entered ? kNoSuchFile : kOk;
  std::uint8_t key[4];
  storeI32(key, eventId);
  file_->setKey(0);
  file_->makeKey(key);
  // The lookup also makes the found record the current one, which deleteRecord() and update() then
  // act on.
  const std::int16_t found = file_->getEqual();
  if (found != kOk && found != kNoSuchKey) return found;
  if (!entered) {
    if (found == kNoSuchKey) return kOk;
    changed = true;
    return file_->deleteRecord();
  }
  const std::vector<std::uint8_t> bytes = recordOf(eventId, *entered);
  // An identical record is not written again, and `changed` stays false.
  if (found == kOk && file_->dataLength() == bytes.size() &&
      std::memcmp(file_->recordBuffer(), bytes.data(), bytes.size()) == 0) {
    return kOk;
  }
  // Set before the write, so it is true even when the returned status is an error.
  changed = true;
  std::memcpy(file_->recordBuffer(), bytes.data(), bytes.size());
  return found == kOk ? file_->update() : file_->insert();
}

void LocalTimes::close() {
  if (file_) closeOrFail(*file_);
}

}  // namespace planets::tools
