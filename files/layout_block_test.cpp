/*
 * Checks decodeLayoutBlock against blocks built in memory, with no engine involved. The helper
 * writes a header and entries at the offsets the decoder reads, and takes the claimed segment
 * count apart from the real room, so that the tests can make the two disagree.
 */
#include "files/layout_block.h"

#include <gtest/gtest.h>

#include <vector>

#include "files/record_keys.h"
#include "records/bytes.h"

namespace planets {
namespace {

// A block as the engine writes it: header, then `room` segment entries.
std::vector<std::uint8_t> block(std::uint16_t claimedSegments, std::size_t room) {
  std::vector<std::uint8_t> b(kLayoutBlockHeaderSize + room * kLayoutBlockSegmentSize, 0);
  storeU16(b.data() + kLayoutBlockRecordLength, 42);
  storeU16(b.data() + kLayoutBlockPageSize, 1024);
  storeU16(b.data() + kLayoutBlockKeyCount, 2);
  // Too large for 16 bits: cut to that width it would be 4464, so the comparison also covers the
  // width of the count.
  storeU32(b.data() + kLayoutBlockRecordCount, 70000);
  storeU16(b.data() + kLayoutBlockFileFlags, kFileVariableLength);
  storeU16(b.data() + kLayoutBlockSegmentCount, claimedSegments);
  storeU16(b.data() + kLayoutBlockPreallocation, 7);
  for (std::size_t s = 0; s < room; ++s) {
    std::uint8_t* e = b.data() + kLayoutBlockHeaderSize + s * kLayoutBlockSegmentSize;
    // Positions run 1, 5 and null values 0, 1, so entries read at a wrong stride or in a wrong
    // order show up.
    storeU16(e + kSegPosition, static_cast<std::uint16_t>(1 + 4 * s));
    storeU16(e + kSegLength, 4);
    storeU16(e + kSegFlags, s == 0 ? kKeySegmented | kKeyExtendedType : kKeyExtendedType);
    e[kSegExtendedType] = kTypeInteger;
    e[kSegNullValue] = static_cast<std::uint8_t>(s);
  }
  return b;
}

TEST(LayoutBlock, ReadsEveryFieldAndOnlyTheSegmentsTheBlockHolds) {
  struct Case {
    std::uint16_t claimed;
    std::size_t room;
    std::size_t read;
  };
  // In turn: an exact fit, more claimed than held, fewer claimed than held, and no segments.
  for (const Case c : {Case{2, 2, 2}, Case{5, 2, 2}, Case{1, 2, 1}, Case{0, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << "claimed " << c.claimed << ", room " << c.room);
    const auto layout = decodeLayoutBlock(block(c.claimed, c.room));
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->recordLength, 42);
    EXPECT_EQ(layout->pageSize, 1024);
    EXPECT_EQ(layout->keyCount, 2);
    EXPECT_EQ(layout->recordCount, 70000u);
    EXPECT_EQ(layout->fileFlags, kFileVariableLength);
    EXPECT_EQ(layout->preallocation, 7);
    ASSERT_EQ(layout->segments.size(), c.read);
    for (std::size_t s = 0; s < c.read; ++s) {
      EXPECT_EQ(layout->segments[s].position, 1 + 4 * s);
      EXPECT_EQ(layout->segments[s].length, 4);
      EXPECT_EQ(layout->segments[s].extendedType, kTypeInteger);
      EXPECT_EQ(layout->segments[s].nullValue, s);
    }
  }
}

TEST(LayoutBlock, ABlockShorterThanItsHeaderIsNone) {
  std::vector<std::uint8_t> b = block(1, 1);
  // One byte short is the longest block that has to be refused.
  b.resize(kLayoutBlockHeaderSize - 1);
  EXPECT_FALSE(decodeLayoutBlock(b));
  EXPECT_FALSE(decodeLayoutBlock({}));
}

}  // namespace
}  // namespace planets
