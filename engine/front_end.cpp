/*
 * Holds the engine-independent steps of a call, working only on the layout, position and buffers
 * passed in and answering with a status word. The order matters: checkWrite and checkRead test
 * lengths and key numbers that changedKeys and readBound then rely on without testing again.
 * FrontEnd::call wraps both decoding and the engine's run(), so a throw in either ends as a
 * status.
 */
#include "engine/front_end.h"

#include <cerrno>
#include <cstdio>

namespace planets::engine {

std::int16_t checkWrite(const Layout& layout, bool insert, const std::uint8_t* record, std::uint16_t length,
                        std::int16_t keyNumber, const Position& position) {
  const std::size_t keyCount = layout.keys.size();
  if (record == nullptr || length < layout.recordLength) return kStatusDataBufferTooShort;
  if (!layout.variableLength() && length > layout.recordLength) return kStatusInvalidRecordLength;
  // A file without keys skips this test, so an insert into it may carry any key number.
  if (insert && keyCount > 0 && (keyNumber < 0 || static_cast<std::size_t>(keyNumber) >= keyCount))
    return kStatusInvalidKeyNumber;
  if (!insert && !(position.hasPosition && position.onRecord)) return kStatusInvalidPositioning;
  return kStatusOk;
}

std::int16_t checkRead(const Layout& layout, std::int16_t keyNumber, const std::uint8_t* key, std::uint16_t keyLength) {
  if (keyNumber < 0 || static_cast<std::size_t>(keyNumber) >= layout.keys.size()) return kStatusInvalidKeyNumber;
  if (key == nullptr || keyLength < layout.keys[static_cast<std::size_t>(keyNumber)].length)
    return kStatusKeyBufferTooShort;
  return kStatusOk;
}

std::int16_t readBound(const Layout& layout, std::size_t k, std::uint16_t op, const Position& position,
                       const std::uint8_t* key, std::array<std::uint8_t, kMaxKeyLength>& bound,
                       std::size_t& boundLength) {
  boundLength = 0;
  if (op == kOpGetNext || op == kOpGetPrevious) {
    // onRecord is not asked for here: after a delete the kept key value still marks the place to
    // go on from.
    if (!position.hasPosition) return kStatusInvalidPositioning;
    if (position.key != k) return kStatusDifferentKeyNumber;
    // The position already holds the stored form; encoding it again would spoil its byte order.
    boundLength = position.length;
    std::memcpy(bound.data(), position.value.data(), boundLength);
  } else if (op != kOpGetFirst && op != kOpGetLast) {
    boundLength = encodeKeyBuffer(layout, layout.keys[k], key, bound.data());
  }
  return kStatusOk;
}

std::int16_t changedKeys(const Layout& layout, const std::uint8_t* old, const std::uint8_t* record,
                         std::uint32_t& changed) {
  changed = 0;
  for (std::size_t k = 0; k < layout.keys.size(); ++k) {
    const Key& kd = layout.keys[k];
    bool differs = false;
    for (std::size_t i = 0; i < kd.segmentCount && !differs; ++i) {
      // Segment positions count from 1: position 5 with length 2 compares bytes 4 and 5 of both
      // records.
      const Segment& seg = layout.segments[kd.firstSegment + i];
      differs = std::memcmp(old + seg.position - 1, record + seg.position - 1, seg.length) != 0;
    }
    if (differs && !kd.modifiable) return kStatusKeyNotModifiable;
    // Changes to keys 0 and 2 give 1 | 4 = 5.
    if (differs) changed |= 1u << k;
  }
  return kStatusOk;
}

std::int16_t copyRow(const std::uint8_t* record, std::size_t size, std::uint8_t* data, std::uint16_t& dataLength) {
  // Taken before dataLength is overwritten below. With room for 20 bytes, a 44-byte record has 20
  // copied, dataLength stays 20 and the status tells of the cut.
  const std::size_t capacity = data != nullptr ? dataLength : 0;
  const std::size_t copy = std::min(size, capacity);
  if (copy > 0) std::memcpy(data, record, copy);
  dataLength = static_cast<std::uint16_t>(copy);
  return size > copy ? kStatusDataBufferTooShort : kStatusOk;
}

std::int16_t FrontEnd::call(std::uint16_t operation, std::uint8_t* positionBlock, void* data,
                            std::uint16_t& dataLength, void* key, std::uint16_t keyLength, std::int16_t keyNumber) {
  return guarded([&] {
    Call c = decodeCall(operation, positionBlock, data, dataLength, key, keyLength, keyNumber);
    return run(c);
  });
}

void reportFailure(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.c_str());
}

}  // namespace planets::engine
