// The key vocabulary shared by the engines: a record file's layout (record
// length, key segments grouped into keys) and the stored form of a key
// value, whose plain byte order (memcmp, then length) is the key's order.
// docs/record-files.md describes the stored form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/record_manager.h"

namespace planets::engine {

struct Segment {
  std::uint16_t position = 0;
  std::uint16_t length = 0;
  std::uint16_t flags = 0;
  std::uint8_t extendedType = 0;
  std::uint8_t nullValue = 0;
};

struct Key {
  std::size_t firstSegment = 0;
  std::size_t segmentCount = 0;
  std::size_t length = 0;  // sum of the segment lengths
  bool duplicates = false;
  bool modifiable = false;
};

struct Layout {
  std::uint16_t recordLength = 0;
  std::uint16_t pageSize = 0;
  std::uint16_t fileFlags = 0;
  std::uint16_t preallocation = 0;
  std::vector<Segment> segments;
  std::vector<Key> keys;
  bool variableLength() const { return (fileFlags & kFileVariableLength) != 0; }
};

// Groups the segments into keys and checks that they fit the records.
// Returns 0 or the status that create gives for the fault.
std::int16_t buildKeys(Layout& layout, std::size_t keyCount);

// Reads the file-specification block of create (dataLength bytes at `block`)
// into `layout`, keys built and checked. Returns 0 or create's status.
std::int16_t parseFileSpec(const std::uint8_t* block, std::size_t dataLength, Layout& layout);

// Bytes of the statistics block of a layout.
std::size_t statBlockSize(const Layout& layout);
// Writes the statistics block (statBlockSize bytes) of a file with this
// layout and record count.
void writeStatBlock(const Layout& layout, std::int64_t recordCount, std::uint8_t* out);

// Writes one segment's bytes (as they stand in the record) into `out` so that
// memcmp of the results orders as the segment's type: binary and integer
// segments are turned most significant byte first, signed and floating ones
// get their sign bit adjusted, descending segments are complemented.
void encodeSegment(const Segment& s, const std::uint8_t* src, std::uint8_t* out);

// Key value as the caller's key buffer holds it (segments one after another)
// -> stored form. Returns key.length.
std::size_t encodeKeyBuffer(const Layout& layout, const Key& key, const std::uint8_t* keyBytes,
                            std::uint8_t* out);

// Key value taken from a record, as the caller's key buffer would hold it.
void extractKey(const Layout& layout, const Key& key, const std::uint8_t* record, std::uint8_t* out);

// Stored key column of a record: the encoded key value. Returns key.length.
std::size_t storedKey(const Layout& layout, const Key& key, const std::uint8_t* record, std::uint8_t* out);

// File name from a key buffer that holds it followed by a zero byte.
bool nameFromKey(const void* key, std::uint16_t keyLength, std::string& name);

}  // namespace planets::engine
