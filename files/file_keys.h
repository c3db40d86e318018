// Key values for RecordFile::makeKey: a number in its little-endian bytes,
// handed over with its size. The key layouts of the input files come from
// the files themselves; makeKey puts a value into a segment of another size
// without reading past it (a narrower value is zero-extended, which keeps an
// unsigned number's value).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "files/record_keys.h"
#include "records/bytes.h"

namespace planets {

struct KeyValue {
  std::array<std::uint8_t, 4> bytes{};
  std::size_t size = 0;

  static KeyValue i32(std::int32_t v) {
    KeyValue k;
    storeI32(k.bytes.data(), v);
    k.size = 4;
    return k;
  }
  static KeyValue u16(std::uint16_t v) {
    KeyValue k;
    storeU16(k.bytes.data(), v);
    k.size = 2;
    return k;
  }
  operator KeyPart() const { return {bytes.data(), size}; }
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
