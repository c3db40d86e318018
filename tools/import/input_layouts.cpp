#include "tools/import/input_layouts.h"

#include <algorithm>
#include <cstring>

namespace planets::tools {

namespace {

// A signed 32-bit integer segment: ordered as a signed number, so negative
// object numbers and event ids walk before the positive ones.
constexpr std::uint16_t kSignedFlags = kKeyExtendedType;
constexpr std::uint16_t kUnsignedFlags = kKeyBinary;

}  // namespace

std::uint16_t defineInputKeys(std::string_view fileName, RecordFile& file) {
  if (fileName == kObjectsFileName) {
    file.addKeySegment(1, 4, kSignedFlags, kTypeInteger);
    return kObjectRecordLength;
  }
  if (fileName == kEventsFileName) {
    // key 0: eventId
    file.addKeySegment(1, 4, kSignedFlags, kTypeInteger);
    // key 1: object number, event number; an edited event may move to
    // another object or number, so both segments are modifiable
    file.addKeySegment(kEventObjectOffset + 1, 4, kSignedFlags | kKeyModifiable | kKeySegmented, kTypeInteger);
    file.addKeySegment(kEventNumberOffset + 1, 2, kUnsignedFlags | kKeyModifiable);
    return kEventRecordLength;
  }
  if (fileName == kTownsFileName) {
    file.addKeySegment(1, 2, kUnsignedFlags);
    return kTownRecordLength;
  }
  if (fileName == kBodiesFileName) {
    file.addKeySegment(1, 2, kUnsignedFlags);
    return kBodyRecordLength;
  }
  return 0;
}

std::string lengthPrefixedAt(const std::uint8_t* record, std::size_t recordLength, std::size_t offset,
                             std::size_t capacity) {
  if (offset >= recordLength) return {};
  const std::size_t available = std::min(capacity, recordLength - offset - 1);
  const std::size_t length = std::min<std::size_t>(record[offset], available);
  return std::string(reinterpret_cast<const char*>(record + offset + 1), length);
}

void setLengthPrefixedAt(std::uint8_t* record, std::size_t offset, std::string_view text) {
  record[offset] = static_cast<std::uint8_t>(text.size());
  std::memcpy(record + offset + 1, text.data(), text.size());
}

std::string townNameCp866(const TownRecord& t) {
  return lengthPrefixedAt(t.data(), TownRecord::kSize, kTownNameOffset, kTownNameMaxLength);
}

void setTownNameCp866(TownRecord& t, std::string_view cp866) {
  std::memset(t.data() + kTownNameOffset, 0, kTownNameMaxLength + 1);
  setLengthPrefixedAt(t.data(), kTownNameOffset, cp866.substr(0, kTownNameMaxLength));
}

}  // namespace planets::tools
