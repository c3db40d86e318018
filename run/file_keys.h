// Key values for RecordFile::makeKey. makeKey copies as many bytes from each
// value as the file's key segment is long, and the key layouts of the input
// files come from the files themselves; each value therefore sits in a
// zero-padded area as long as the longest possible key, so that a file with
// an unexpected layout gives a lookup that finds nothing, never a read past
// the value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/record_manager.h"
#include "records/bytes.h"

namespace planets {

struct KeyValue {
  std::array<std::uint8_t, kMaxKeyLength + 1> bytes{};

  static KeyValue i32(std::int32_t v) {
    KeyValue k;
    storeI32(k.bytes.data(), v);
    return k;
  }
  static KeyValue u16(std::uint16_t v) {
    KeyValue k;
    storeU16(k.bytes.data(), v);
    return k;
  }
  const std::uint8_t* data() const { return bytes.data(); }
};

// Copies a record into a file's record buffer for insert or update: the
// record's bytes, and zeros for whatever the buffer holds beyond them.
inline void putRecord(std::uint8_t* buffer, std::size_t bufferSize, const std::uint8_t* record,
                      std::size_t length) {
  const std::size_t n = length < bufferSize ? length : bufferSize;
  std::memcpy(buffer, record, n);
  if (bufferSize > n) std::memset(buffer + n, 0, bufferSize - n);
}

}  // namespace planets
