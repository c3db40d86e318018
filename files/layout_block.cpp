/*
 * Turns a raw statistics block into a FileLayout by fixed offsets, first the header fields and
 * then one entry per key segment, copying the values without judging them.
 */
#include "files/layout_block.h"

#include <algorithm>

#include "files/record_keys.h"
#include "records/bytes.h"

namespace planets {

std::optional<FileLayout> decodeLayoutBlock(std::span<const std::uint8_t> block) {
  // Also keeps the unsigned subtraction below from wrapping round.
  if (block.size() < kLayoutBlockHeaderSize) return std::nullopt;
  const std::uint8_t* b = block.data();
  FileLayout layout;
  layout.recordLength = loadU16(b + kLayoutBlockRecordLength);
  layout.pageSize = loadU16(b + kLayoutBlockPageSize);
  layout.fileFlags = loadU16(b + kLayoutBlockFileFlags);
  layout.preallocation = loadU16(b + kLayoutBlockPreallocation);
  layout.recordCount = loadU32(b + kLayoutBlockRecordCount);
  layout.keyCount = loadU16(b + kLayoutBlockKeyCount);
  // The smaller of the claimed count and the whole entries that fit: 5 claimed with bytes for two
  // and a half gives 2.
  const std::size_t segments = std::min<std::size_t>(loadU16(b + kLayoutBlockSegmentCount),
                                                     (block.size() - kLayoutBlockHeaderSize) / kLayoutBlockSegmentSize);
  for (std::size_t s = 0; s < segments; ++s) {
    const std::uint8_t* e = b + kLayoutBlockHeaderSize + s * kLayoutBlockSegmentSize;
    layout.segments.push_back({loadU16(e + kSegPosition), loadU16(e + kSegLength), loadU16(e + kSegFlags),
                               e[kSegExtendedType], e[kSegNullValue]});
  }
  return layout;
}

}  // namespace planets
