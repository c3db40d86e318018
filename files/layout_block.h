// A file's statistics block (RecordFile::statistics) read into its fields:
// the record length, page size, file flags, record and key counts, and one
// entry per key segment. The block comes from the engine, but what it holds
// is the stored file's own description, so it is read within its bytes: a
// segment count larger than the block's room gives only the segments the
// block holds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace planets {

struct KeySegmentLayout {
  std::uint16_t position = 0;  // counted from 1
  std::uint16_t length = 0;
  std::uint16_t flags = 0;
  std::uint8_t extendedType = 0;
  std::uint8_t nullValue = 0;
};

struct FileLayout {
  std::uint16_t recordLength = 0;
  std::uint16_t pageSize = 0;
  std::uint16_t fileFlags = 0;
  std::uint16_t preallocation = 0;
  std::uint32_t recordCount = 0;
  std::uint16_t keyCount = 0;
  std::vector<KeySegmentLayout> segments;
};

// The block's fields; nullopt when it is shorter than its header.
std::optional<FileLayout> decodeLayoutBlock(std::span<const std::uint8_t> block);

}  // namespace planets
