// Helpers for tests of the record manager and the layers above it: the
// tests' temporary directory, and file-specification blocks.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/record_manager.h"
#include "tests/support/temp_dir.h"
#include "records/bytes.h"

namespace planets::testing {

using ::planets::test::TempDir;

inline bool fileExists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

struct SegmentSpec {
  std::uint16_t position;
  std::uint16_t length;
  std::uint16_t flags;
  std::uint8_t extendedType = 0;
};

// File-specification block for create: the segments of all keys in order.
inline std::vector<std::uint8_t> fileSpec(std::uint16_t recordLength, std::uint16_t keyCount,
                                          const std::vector<SegmentSpec>& segments,
                                          std::uint16_t pageSize = 1024, std::uint16_t fileFlags = 0) {
  std::vector<std::uint8_t> fileSpec(kLayoutBlockHeaderSize + kLayoutBlockSegmentSize * segments.size(), 0);
  storeU16(fileSpec.data() + kLayoutBlockRecordLength, recordLength);
  storeU16(fileSpec.data() + kLayoutBlockPageSize, pageSize);
  storeU16(fileSpec.data() + kLayoutBlockKeyCount, keyCount);
  storeU16(fileSpec.data() + kLayoutBlockFileFlags, fileFlags);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    std::uint8_t* e = fileSpec.data() + kLayoutBlockHeaderSize + kLayoutBlockSegmentSize * i;
    storeU16(e + kSegPosition, segments[i].position);
    storeU16(e + kSegLength, segments[i].length);
    storeU16(e + kSegFlags, segments[i].flags);
    e[kSegExtendedType] = segments[i].extendedType;
  }
  return fileSpec;
}

// The twelve segments of the positions file: four keys of three segments,
// 17h on all but the last segment of a key, 07h on the last.
inline std::vector<SegmentSpec> positionsSegments() {
  return {{1, 4, 0x17},  {9, 2, 0x17}, {11, 2, 0x07},  // object, event number, body code
          {9, 2, 0x17},  {11, 2, 0x17}, {29, 4, 0x07}, // event number, body code, geoLongitude
          {9, 2, 0x17},  {11, 2, 0x17}, {37, 4, 0x07}, // event number, body code, helioLongitude
          {1, 4, 0x17},  {5, 4, 0x17}, {11, 2, 0x07}}; // object, eventId, body code
}

}  // namespace planets::testing
