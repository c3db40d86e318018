/*
 * Checks the record layouts at the level of raw bytes. Records are filled through their setters,
 * and the buffer is then compared with literal offsets and values, because a getter and setter
 * that moved together would still agree with each other. Getters are read back afterwards to cover
 * the opposite direction. Further tests cover the packing of body codes and the copying of records
 * of another length.
 */
#include "records/layouts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace planets {
namespace {

// Four consecutive byte values, so mark(0x40) is 40 41 42 43. The result is a pattern, not a
// sensible angle. Start values used within one record lie at least 4 apart, so a swapped, shifted
// or reversed field shows up as a mismatch.
PackedAngle mark(std::uint8_t first) {
  return PackedAngle{{first, static_cast<std::uint8_t>(first + 1),
                      static_cast<std::uint8_t>(first + 2), static_cast<std::uint8_t>(first + 3)}};
}

// EXPECT rather than ASSERT lets one run report every differing offset. The index is not range
// checked, so offset plus the expected length must stay within the record.
template <class Record>
void expectBytesAt(const Record& r, std::size_t offset, std::vector<std::uint8_t> expected) {
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(r.bytes[offset + i], expected[i]) << "offset " << offset + i;
  }
}

TEST(LayoutsTest, BodyCodeSplitsIntoKindAndNumber) {
  EXPECT_EQ(makeBodyCode(1, 2), 258);
  EXPECT_EQ(bodyKind(258), 1);
  EXPECT_EQ(bodyNumber(258), 2);
  EXPECT_EQ(bodyKind(makeBodyCode(5, 124)), 5);
  EXPECT_EQ(bodyNumber(makeBodyCode(5, 124)), 124);
}

TEST(LayoutsTest, EventFieldsSitAtTheirOffsets) {
  EventRecord e;
  e.setEventId(0x04030201);
  e.setEventDate(PackedDate{{0x11, 0x12, 0x13, 0x14}});
  e.setEventTime(PackedTime{{0x21, 0x22, 0x23, 0x24}});
  e.setTownNumber(0x3231);
  e.setLatitude(mark(0x40));
  e.setLongitude(mark(0x50));
  expectBytesAt(e, 0, {0x01, 0x02, 0x03, 0x04});
  expectBytesAt(e, 8, {0x11, 0x12, 0x13, 0x14, 0x21, 0x22, 0x23, 0x24});
  expectBytesAt(e, 18, {0x31, 0x32});
  expectBytesAt(e, 36, {0x40, 0x41, 0x42, 0x43, 0x50, 0x51, 0x52, 0x53});
  EXPECT_EQ(e.eventId(), 0x04030201);
  EXPECT_EQ(e.townNumber(), 0x3231);
  EXPECT_EQ(e.latitude(), mark(0x40));
  EXPECT_EQ(e.longitude(), mark(0x50));

  TownRecord t;
  t.setLatitude(mark(0x60));
  t.setLongitude(mark(0x70));
  expectBytesAt(t, 48, {0x60, 0x61, 0x62, 0x63, 0x70, 0x71, 0x72, 0x73});
  // Longitude ends at byte 55, so the record length has to be checked separately from the field
  // offsets.
  EXPECT_EQ(sizeof(t.bytes), 57u);
}

TEST(LayoutsTest, PositionRecordPutsLongitudeBeforeLatitudeInItsSnapshot) {
  PlaceTimeSnapshot s;
  s.setEventDate(PackedDate{{1, 2, 3, 4}});
  s.setEventTime(PackedTime{{5, 6, 7, 8}});
  s.setLongitude(mark(0x10));
  s.setLatitude(mark(0x20));

  PositionRecord r;
  // A negative number shows that the sign survives the unsigned store: -2 becomes FE FF FF FF.
  r.setObjectNumber(-2);
  r.setEventId(7);
  r.setEventNumber(0x0102);
  r.setBodyCode(258);
  r.setSnapshot(s);
  r.setGeoLongitude(mark(0x30));
  r.setGeoLatitude(mark(0x34));
  r.setHelioLongitude(mark(0x38));
  r.setHelioLatitude(mark(0x3C));

  expectBytesAt(r, 0, {0xFE, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0, 0x02, 0x01});
  expectBytesAt(r, 10, {0x02, 0x01});  // bodyNumber at 10, bodyKind at 11
  expectBytesAt(r, 12, {1, 2, 3, 4, 5, 6, 7, 8, 0x10, 0x11, 0x12, 0x13, 0x20, 0x21, 0x22, 0x23});
  expectBytesAt(r, 28, {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37});
  expectBytesAt(r, 36, {0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F});
  EXPECT_EQ(r.objectNumber(), -2);
  EXPECT_EQ(r.bodyCode(), 258);
  EXPECT_EQ(r.snapshot().bytes, s.bytes);
  EXPECT_EQ(r.helioLatitude(), mark(0x3C));
}

TEST(LayoutsTest, AspectRecordFieldsSitAtTheirOffsets) {
  PlaceTimeSnapshot s1;
  s1.setLongitude(mark(0x10));
  PlaceTimeSnapshot s2;
  s2.setLatitude(mark(0x20));

  AspectRecord r;
  r.setObjectNumber(1);
  r.setEventId1(2);
  r.setEventId2(3);
  r.setEventNumber1(4);
  r.setEventNumber2(5);
  r.setBodyCode1(258);
  r.setBodyCode2(0x0203);
  r.setSnapshot1(s1);
  r.setSnapshot2(s2);
  r.setGeoAspect(mark(0x40));
  r.setHelioAspect(mark(0x50));

  expectBytesAt(r, 0, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 5, 0, 0x02, 0x01, 0x03, 0x02});
  // Longitude sits 8 bytes into a snapshot, so the first one, at 20, puts it at 28. Latitude sits
  // 12 bytes in, so the second one, at 36, puts it at 48.
  expectBytesAt(r, 28, {0x10, 0x11, 0x12, 0x13});
  expectBytesAt(r, 48, {0x20, 0x21, 0x22, 0x23});
  expectBytesAt(r, 52, {0x40, 0x41, 0x42, 0x43, 0x50, 0x51, 0x52, 0x53});
  EXPECT_EQ(r.snapshot1().bytes, s1.bytes);
  EXPECT_EQ(r.snapshot2().bytes, s2.bytes);
  EXPECT_EQ(r.bodyCode2(), 0x0203);
}

TEST(LayoutsTest, AssignCutsLongRecordsAndZeroFillsShortOnes) {
  std::vector<std::uint8_t> source(100);
  // Each byte is its index plus one, so no source byte is zero and a cleared byte cannot pass for
  // a copied one.
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i + 1);

  PositionRecord r;
  r.assign(source.data(), source.size());
  EXPECT_EQ(r.bytes[43], 44);  // cut to the 44-byte buffer, nothing written past it

  // The record is reused on purpose: bytes 10 to 43 still hold values from the longer copy.
  r.assign(source.data(), 10);  // a shorter record clears what it does not cover
  EXPECT_EQ(r.bytes[9], 10);
  for (std::size_t i = 10; i < PositionRecord::kSize; ++i) EXPECT_EQ(r.bytes[i], 0) << i;

  EventRecord e;
  e.assign(source.data(), 0);
  for (std::uint8_t b : e.bytes) EXPECT_EQ(b, 0);
}

}  // namespace
}  // namespace planets
