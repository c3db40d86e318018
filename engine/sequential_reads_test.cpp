// Reads in key order on the cursor a file keeps open inside a snapshot:
// get-equal forward by a few records, by many, back again, onto duplicates
// and gaps, and get-next after them, give what a fresh seek gives, as do
// lookups in no order and reads back in key order after them; a write of
// the same handle in between is seen.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/sqlite_engine.h"
#include "engine/test_support.h"
#include "records/bytes.h"

namespace planets {
namespace {

using testing::EngineFile;
using testing::fastOptions;
using testing::fileSpec;
using testing::positionRecord;
using testing::positionsSegments;
using testing::TempDir;

// Key 0 of the positions file (object, event, body) for the key buffer.
void setKey0(EngineFile& f, std::int32_t object, std::uint16_t event, std::uint16_t body) {
  std::fill(f.key.begin(), f.key.end(), 0);
  storeI32(f.key.data(), object);
  storeU16(f.key.data() + 4, event);
  storeU16(f.key.data() + 6, body);
}

class SequentialReadTest : public ::testing::Test {
 protected:
  TempDir dir;
  SqliteRecordManager engine{fastOptions()};
  EngineFile f{engine, dir.file("PLANETS.TMP")};

  // Objects 1..100 with events 1 and 2 (body 1), but no object 50; object 30
  // has event 1 twice. The event id tells records apart: object * 10 +
  // event, and 999 for the second record of object 30.
  void SetUp() override {
    ASSERT_EQ(f.create(fileSpec(44, 4, positionsSegments())), kStatusOk);
    ASSERT_EQ(f.open(), kStatusOk);
    for (std::int32_t object = 1; object <= 100; ++object) {
      if (object == 50) continue;
      for (std::uint16_t event = 1; event <= 2; ++event) {
        ASSERT_EQ(f.write(kOpInsert, positionRecord(object, event, 1, 0, 0, object * 10 + event)), kStatusOk);
      }
      if (object == 30) {
        ASSERT_EQ(f.write(kOpInsert, positionRecord(30, 1, 1, 0, 0, 999)), kStatusOk);
      }
    }
    ASSERT_EQ(f.close(), kStatusOk);
    ASSERT_EQ(f.open(), kStatusOk);
  }

  // The event id of the record a read returned, or -status.
  std::int32_t getEqual(std::int32_t object, std::uint16_t event) {
    setKey0(f, object, event, 1);
    std::vector<std::uint8_t> r;
    const std::int16_t st = f.read(kOpGetEqual, 0, r);
    return st == kStatusOk ? loadI32(r.data() + 4) : -st;
  }
  std::int32_t getNext() {
    std::vector<std::uint8_t> r;
    const std::int16_t st = f.read(kOpGetNext, 0, r);
    return st == kStatusOk ? loadI32(r.data() + 4) : -st;
  }
};

TEST_F(SequentialReadTest, LookupsInKeyOrderGiveWhatAFreshSeekGives) {
  const std::int32_t notFound = -kStatusKeyNotFound;
  struct Case {
    std::int32_t object;
    std::uint16_t event;  // 0: get-next instead of get-equal
    std::int32_t expected;
  } cases[] = {
      {1, 1, 11},    {1, 2, 12},  {2, 2, 22},  {3, 1, 31},   // a step or two on
      {0, 0, 32},    {0, 0, 41},                             // get-next after them
      {29, 2, 292},  {30, 1, 301}, {0, 0, 999}, {0, 0, 302}, // far ahead; the first of two equal keys, then the second
      {30, 1, 301},                                          // the same key again: behind the cursor
      {49, 2, 492},  {50, 1, notFound}, {50, 2, notFound},   // a gap: misses that move nothing
      {0, 0, 511},                                           // get-next goes on from object 49
      {10, 1, 101},  {100, 2, 1002}, {0, 0, -kStatusEndOfFile}, {101, 1, notFound},
  };
  for (const Case& c : cases) {
    const std::int32_t got = c.event == 0 ? getNext() : getEqual(c.object, c.event);
    EXPECT_EQ(got, c.expected) << "object " << c.object << " event " << c.event;
  }
  EXPECT_EQ(f.close(), kStatusOk);
}

TEST_F(SequentialReadTest, LookupsInNoOrderThenInKeyOrderGiveWhatAFreshSeekGives) {
  // What a fresh seek gives for get-equal (object, event), and get-next after it.
  auto expected = [](std::int32_t object, std::uint16_t event) {
    if (object == 50 || object < 1 || object > 100) return -static_cast<std::int32_t>(kStatusKeyNotFound);
    return object * 10 + event;
  };
  auto expectedNext = [](std::int32_t object, std::uint16_t event) {
    if (object == 30 && event == 1) return 999;
    if (event == 1) return object * 10 + 2;
    if (object == 100) return -static_cast<std::int32_t>(kStatusEndOfFile);
    return (object == 49 ? 51 : object + 1) * 10 + 1;
  };
  std::uint32_t state = 12345;
  auto anyObject = [&state] {
    state = state * 1103515245u + 12345u;
    return static_cast<std::int32_t>(1 + (state >> 16) % 100);
  };
  // Lookups in no order (most ahead of the cursor, far beyond a few steps),
  // each followed now and then by get-next; then every record in key order;
  // then no order again.
  auto inNoOrder = [&] {
    for (int i = 0; i < 200; ++i) {
      const std::int32_t object = anyObject();
      const std::uint16_t event = static_cast<std::uint16_t>(1 + i % 2);
      ASSERT_EQ(getEqual(object, event), expected(object, event)) << "lookup " << i << ": object " << object;
      if (i % 5 == 0 && object != 50) {
        ASSERT_EQ(getNext(), expectedNext(object, event)) << "get-next after lookup " << i << ": object " << object;
      }
    }
  };
  inNoOrder();
  for (std::int32_t object = 1; object <= 100; ++object) {
    for (std::uint16_t event = 1; event <= 2; ++event) {
      ASSERT_EQ(getEqual(object, event), expected(object, event)) << "object " << object << " event " << event;
    }
  }
  EXPECT_EQ(getNext(), -kStatusEndOfFile);
  inNoOrder();
  EXPECT_EQ(f.close(), kStatusOk);
}

TEST_F(SequentialReadTest, AWriteOfTheSameHandleBetweenReadsIsSeen) {
  EXPECT_EQ(getEqual(20, 1), 201);
  EXPECT_EQ(getNext(), 202);
  // Another record with the key just read lands after it in key order; the
  // insert makes it the position.
  ASSERT_EQ(f.write(kOpInsert, positionRecord(20, 2, 1, 0, 0, 777)), kStatusOk);
  EXPECT_EQ(getEqual(20, 2), 202);
  EXPECT_EQ(getNext(), 777);
  EXPECT_EQ(getNext(), 211);
  // A delete of the record after the cursor's.
  EXPECT_EQ(getEqual(21, 2), 212);
  ASSERT_EQ(f.remove(), kStatusOk);
  EXPECT_EQ(getEqual(21, 1), 211);
  EXPECT_EQ(getNext(), 221);
  EXPECT_EQ(f.close(), kStatusOk);
}

}  // namespace
}  // namespace planets
