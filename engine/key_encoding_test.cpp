// Stored key values: each segment type turned into bytes whose plain order
// (memcmp) is the type's order, and a key's segments taken from a record.
#include "engine/key_encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/test_support.h"
#include "records/bytes.h"

namespace planets::engine {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The field must be exactly as long as the segment, since encodeSegment takes its length from the
// segment and writes that many bytes to `out`.
Bytes encoded(const Segment& s, const Bytes& field) {
  Bytes out(field.size());
  encodeSegment(s, field.data(), out.data());
  return out;
}

Bytes floatBytes(float v) {
  Bytes b(4);
  std::memcpy(b.data(), &v, 4);  // the host is little-endian, as the files are
  return b;
}

Bytes i32Bytes(std::int32_t v) {
  Bytes b(4);
  storeI32(b.data(), v);
  return b;
}

// Fields are given in record order, least significant byte first. For -1.0f that is 00 00 80 BF:
// reversed it is BF 80 00 00, and inverted 40 7F FF FF. The descending binary row shows both
// steps: 02 01 is reversed to 01 02, then complemented to FE FD.
TEST(KeyEncoding, EachSegmentTypeGivesItsStoredForm) {
  const struct {
    const char* name;
    Segment segment;
    Bytes field, stored;
  } cases[] = {
      {"string: as it stands", {1, 3, 0}, {'a', 'B', 0}, {'a', 'B', 0}},
      {"binary: most significant byte first", {1, 2, kKeyBinary}, {0x02, 0x01}, {0x01, 0x02}},
      {"unsigned extended type", {1, 3, kKeyExtendedType, kTypeUnsignedBinary}, {1, 2, 3}, {3, 2, 1}},
      {"logical: as unsigned", {1, 2, kKeyExtendedType, kTypeLogical}, {1, 0}, {0, 1}},
      {"signed: sign bit flipped", {1, 4, kKeyExtendedType, kTypeInteger}, i32Bytes(-1), {0x7F, 0xFF, 0xFF, 0xFF}},
      {"signed positive", {1, 4, kKeyExtendedType, kTypeInteger}, i32Bytes(1), {0x80, 0, 0, 1}},
      {"counter: as signed", {1, 4, kKeyExtendedType, kTypeAutoIncrement}, i32Bytes(-2), {0x7F, 0xFF, 0xFF, 0xFE}},
      {"float positive: sign bit set", {1, 4, kKeyExtendedType, kTypeFloat}, floatBytes(1.0f), {0xBF, 0x80, 0, 0}},
      {"float negative: all bits inverted", {1, 4, kKeyExtendedType, kTypeFloat}, floatBytes(-1.0f),
       {0x40, 0x7F, 0xFF, 0xFF}},
      {"float of an odd width: as it stands", {1, 3, kKeyExtendedType, kTypeFloat}, {1, 2, 3}, {1, 2, 3}},
      {"another extended type: as it stands", {1, 2, kKeyExtendedType, 9}, {1, 2}, {1, 2}},
      {"descending binary: complemented", {1, 2, kKeyBinary | kKeyDescending}, {0x02, 0x01}, {0xFE, 0xFD}},
      {"descending string", {1, 1, kKeyDescending}, {0x10}, {0xEF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encoded(c.segment, c.field), c.stored);
  }
}

// Values in ascending order of their type stay in that order as stored
// bytes; a descending segment reverses it.
TEST(KeyEncoding, StoredBytesOrderAsTheValues) {
  // Every segment can have position 1, because encodeSegment never reads the position; only
  // length, flags and type matter here.
  const Segment integer{1, 4, kKeyExtendedType, kTypeInteger};
  const Segment real{1, 4, kKeyExtendedType, kTypeFloat};
  const Segment descending{1, 4, kKeyExtendedType | kKeyDescending, kTypeInteger};
  const Segment unsignedBinary{1, 4, kKeyBinary};
  // The rows cross the points where raw bytes would sort wrongly. 255 is FF 00 00 00 in a record
  // and 256 is 00 01 00 00, so memcmp would put 256 first without the reversal. In the unsigned
  // row -1 stands last, as its bits are the largest unsigned value.
  const struct {
    const char* name;
    Segment segment;
    std::vector<Bytes> ascending;
    bool reversed;
  } cases[] = {
      {"signed", integer, {i32Bytes(INT32_MIN), i32Bytes(-300), i32Bytes(-1), i32Bytes(0), i32Bytes(1), i32Bytes(300),
                           i32Bytes(INT32_MAX)}, false},
      {"float", real, {floatBytes(-1e30f), floatBytes(-2.5f), floatBytes(-1e-3f), floatBytes(0.0f),
                       floatBytes(1e-3f), floatBytes(7.0f), floatBytes(1e30f)}, false},
      {"unsigned", unsignedBinary, {i32Bytes(0), i32Bytes(255), i32Bytes(256), i32Bytes(65536), i32Bytes(-1)}, false},
      {"descending signed", descending, {i32Bytes(-5), i32Bytes(0), i32Bytes(5)}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Bytes> stored;
    for (const Bytes& v : c.ascending) stored.push_back(encoded(c.segment, v));
    // Descending -5, 0, 5 are stored as 80 00 00 04, 7F FF FF FF and 7F FF FF FA, so turning the
    // list round must give ascending bytes.
    if (c.reversed) std::reverse(stored.begin(), stored.end());
    // Comparing vectors of unsigned bytes of equal length gives the same order as memcmp.
    EXPECT_TRUE(std::is_sorted(stored.begin(), stored.end())) << "memcmp order";
    // is_sorted accepts equal neighbours, so two values that collapsed into one stored form would
    // show up only here.
    EXPECT_EQ(std::adjacent_find(stored.begin(), stored.end()), stored.end()) << "distinct values stay distinct";
  }
}

// The example of docs/record-files.md: key 1 of the positions file.
TEST(KeyEncoding, AKeyIsItsSegmentsTakenFromTheRecordOneAfterAnother) {
  Layout layout;
  layout.recordLength = 44;
  layout.pageSize = 1024;
  // extendedType and nullValue stay zero, so the flags alone decide how each segment is encoded.
  for (const auto& s : testing::positionsSegments()) layout.segments.push_back({s.position, s.length, s.flags});
  // An assertion that stops the test, because the lines below index keys[1], which exists only if
  // the grouping succeeded.
  ASSERT_EQ(buildKeys(layout, 4), kStatusOk);
  ASSERT_EQ(layout.keys[1].length, 8u);
  Bytes record(44, 0);
  // Offsets count from 0 and segment positions from 1, so offset 8 is position 9. 258 is 0x0102,
  // stored as 02 01; its two bytes differ, so a missed reversal is seen.
  storeU16(record.data() + 8, 1);
  storeU16(record.data() + 10, 258);
  const Bytes geo = {0x10, 0x20, 0x30, 0x00};
  std::copy(geo.begin(), geo.end(), record.begin() + 28);

  Bytes keyBuffer(8), stored(8), fromBuffer(8);
  extractKey(layout, layout.keys[1], record.data(), keyBuffer.data());
  // Still in record byte order: extractKey only gathers the three pieces from offsets 8, 10 and
  // 28.
  EXPECT_EQ(keyBuffer, (Bytes{0x01, 0x00, 0x02, 0x01, 0x10, 0x20, 0x30, 0x00}));
  EXPECT_EQ(storedKey(layout, layout.keys[1], record.data(), stored.data()), 8u);
  // Each segment is reversed within its own bytes and the segments keep their order, so the first
  // one still decides the comparison first.
  EXPECT_EQ(stored, (Bytes{0x00, 0x01, 0x01, 0x02, 0x00, 0x30, 0x20, 0x10}));
  // Both routes must agree byte for byte, or a value given in a key buffer would not match the
  // same value stored from a record.
  EXPECT_EQ(encodeKeyBuffer(layout, layout.keys[1], keyBuffer.data(), fromBuffer.data()), 8u);
  EXPECT_EQ(fromBuffer, stored);
}

}  // namespace
}  // namespace planets::engine
