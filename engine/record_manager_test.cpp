// The behaviour every record manager shares, run on each engine: the
// SQLite engine, and the PostgreSQL engine on the throwaway server of
// scripts/with-postgres.sh (skipped, with a message, without one).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/test_support.h"
#include "records/bytes.h"

namespace planets {
namespace {

using testing::committedRecords;
using testing::EngineFile;
using testing::EngineKind;
using testing::fileSpec;
using testing::makeEngine;
using testing::positionRecord;
using testing::positionsSegments;
using testing::SegmentSpec;
using testing::TempDir;
using testing::transactionCall;

class RecordManagerTest : public ::testing::TestWithParam<EngineKind> {
 protected:
  void SetUp() override {
    PLANETS_SKIP_WITHOUT_SERVER_FOR(GetParam());
  }
  void TearDown() override {
    owned.reset();
    if (GetParam() == EngineKind::postgres) testing::dropTestSchema(dir.path());
  }

  TempDir dir;
  std::unique_ptr<RecordManager> owned = makeEngine(GetParam(), dir.path());
  RecordManager& engine = *owned;

  EngineFile positions() {
    EngineFile f{engine, dir.file("PLANETS.TMP")};
    EXPECT_EQ(f.create(fileSpec(44, 4, positionsSegments())), kStatusOk);
    EXPECT_EQ(f.open(), kStatusOk);
    return f;
  }
  std::int64_t committed(const std::string& name) { return committedRecords(GetParam(), dir.path(), name); }
};

INSTANTIATE_TEST_SUITE_P(Engines, RecordManagerTest, ::testing::Values(EngineKind::sqlite, EngineKind::postgres),
                         testing::engineName);

TEST_P(RecordManagerTest, StatReturnsTheLayoutAsCreatedAndTheRecordCount) {
  EngineFile f = positions();
  ASSERT_EQ(f.write(kOpInsert, positionRecord(1, 1, 258, 10)), kStatusOk);
  ASSERT_EQ(f.write(kOpInsert, positionRecord(2, 1, 258, 20)), kStatusOk);
  std::vector<std::uint8_t> s;
  ASSERT_EQ(f.stat(s), kStatusOk);
  ASSERT_EQ(s.size(), 16u + 16u * 12u);
  EXPECT_EQ(loadU16(&s[kLayoutBlockRecordLength]), 44);
  EXPECT_EQ(loadU16(&s[kLayoutBlockPageSize]), 1024);
  EXPECT_EQ(loadU16(&s[kLayoutBlockKeyCount]), 4);
  EXPECT_EQ(loadU32(&s[kLayoutBlockRecordCount]), 2u);
  EXPECT_EQ(loadU16(&s[kLayoutBlockFileFlags]), 0);
  EXPECT_EQ(loadU16(&s[kLayoutBlockSegmentCount]), 12);
  const auto expected = positionsSegments();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const std::uint8_t* e = &s[16 + 16 * i];
    EXPECT_EQ(loadU16(e + kSegPosition), expected[i].position);
    EXPECT_EQ(loadU16(e + kSegLength), expected[i].length);
    EXPECT_EQ(loadU16(e + kSegFlags), expected[i].flags);
  }
  // A data buffer too short for the statistics gets nothing.
  std::array<std::uint8_t, 32> small{};
  std::uint16_t length = small.size();
  EXPECT_EQ(engine.call(kOpStat, f.block.data(), small.data(), length, f.key.data(), 64, 0),
            kStatusDataBufferTooShort);
  EXPECT_EQ(small, (std::array<std::uint8_t, 32>{}));
}

// Key 1 of the positions file is event, body, geoLongitude: binary segments
// of 2, 2 and 4 bytes stored least significant byte first, so byte order and
// numeric order differ (0x0100 > 0x00FF although its first byte is smaller).
TEST_P(RecordManagerTest, WalksBinaryMultiSegmentKeysInNumericOrderAndDuplicatesInInsertionOrder) {
  EngineFile f = positions();
  struct Row {
    std::int32_t object;
    std::uint16_t event;
    std::uint16_t body;
    std::uint32_t geo;
  };
  // Inserted in this order; object numbers tell the records apart.
  const std::vector<Row> rows = {
      {1, 0x0100, 1, 5},      {2, 0x00FF, 1, 5},      {3, 1, 0x0101, 0},  {4, 1, 0x00FF, 0x01000000},
      {5, 1, 0x00FF, 0x000000FF}, {6, 1, 0x00FF, 0x00000100}, {7, 1, 0x00FF, 0x00000100},
      {8, 1, 0x00FF, 0x00000100}, {9, 0, 0, 0}};
  for (const Row& r : rows) ASSERT_EQ(f.write(kOpInsert, positionRecord(r.object, r.event, r.body, r.geo)), kStatusOk);
  // Event 0 < 1 < 0xFF < 0x100; within event 1 body 0xFF < 0x101; within
  // body 0xFF geo 0xFF < 0x100 (three equal, in insertion order) < 0x1000000.
  const std::vector<std::int32_t> forward = {9, 5, 6, 7, 8, 4, 3, 2, 1};

  std::vector<std::int32_t> seen;
  std::vector<std::uint8_t> rec;
  for (std::int16_t st = f.read(kOpGetFirst, 1, rec); st == kStatusOk; st = f.read(kOpGetNext, 1, rec))
    seen.push_back(loadI32(rec.data()));
  EXPECT_EQ(seen, forward);
  EXPECT_EQ(f.read(kOpGetNext, 1, rec), kStatusEndOfFile);

  seen.clear();
  for (std::int16_t st = f.read(kOpGetLast, 1, rec); st == kStatusOk; st = f.read(kOpGetPrevious, 1, rec))
    seen.push_back(loadI32(rec.data()));
  EXPECT_EQ(seen, std::vector<std::int32_t>(forward.rbegin(), forward.rend()));

  // Range reads around the three equal keys (event 1, body 0xFF, geo 0x100).
  struct RangeCase {
    std::uint16_t op;
    std::uint32_t geo;
    std::int16_t status;
    std::int32_t object;
  };
  const RangeCase cases[] = {
      {kOpGetEqual, 0x100, kStatusOk, 6},          {kOpGetEqual, 0x101, kStatusKeyNotFound, 0},
      {kOpGetGreaterOrEqual, 0x100, kStatusOk, 6}, {kOpGetGreaterOrEqual, 0x101, kStatusOk, 4},
      {kOpGetGreater, 0x100, kStatusOk, 4},        {kOpGetGreater, 0xFF, kStatusOk, 6},
      {kOpGetLess, 0x100, kStatusOk, 5},           {kOpGetLessOrEqual, 0x100, kStatusOk, 8},
      {kOpGetLessOrEqual, 0xFE, kStatusOk, 9},     {kOpGetLess, 0, kStatusOk, 9}};
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "op " << c.op << " geo " << c.geo);
    f.setKey({1, 0, 0xFF, 0, static_cast<std::uint8_t>(c.geo), static_cast<std::uint8_t>(c.geo >> 8),
              static_cast<std::uint8_t>(c.geo >> 16), static_cast<std::uint8_t>(c.geo >> 24)});
    ASSERT_EQ(f.read(c.op, 1, rec), c.status);
    if (c.status == kStatusOk) {
      EXPECT_EQ(loadI32(rec.data()), c.object);
    }
  }
  // A read hands the found key back in the key buffer.
  f.setKey({1, 0, 0xFF, 0, 0xFF, 0, 0, 0});
  ASSERT_EQ(f.read(kOpGetGreater, 1, rec), kStatusOk);
  EXPECT_EQ(std::vector<std::uint8_t>(f.key.begin(), f.key.begin() + 8),
            (std::vector<std::uint8_t>{1, 0, 0xFF, 0, 0, 1, 0, 0}));
}

TEST_P(RecordManagerTest, SignedAndDescendingSegmentsOrderByValue) {
  EngineFile f{engine, dir.file("TYPES.BTV")};
  // Key 0: signed 2-byte integer. Key 1: unsigned binary, descending.
  ASSERT_EQ(f.create(fileSpec(4, 2, {{1, 2, kKeyDuplicates | kKeyExtendedType, kTypeInteger},
                                     {3, 2, kKeyDuplicates | kKeyBinary | kKeyDescending}})),
            kStatusOk);
  ASSERT_EQ(f.open(), kStatusOk);
  const std::int16_t values[] = {1, -1, 300, -300, 0};
  for (std::int16_t v : values) {
    std::vector<std::uint8_t> r(4);
    storeI16(r.data(), v);
    storeU16(r.data() + 2, static_cast<std::uint16_t>(v + 1000));
    ASSERT_EQ(f.write(kOpInsert, r), kStatusOk);
  }
  const std::vector<std::int16_t> ascending = {-300, -1, 0, 1, 300};
  const std::vector<std::int16_t> descending = {300, 1, 0, -1, -300};
  for (std::int16_t k = 0; k < 2; ++k) {
    std::vector<std::int16_t> seen;
    std::vector<std::uint8_t> rec;
    for (std::int16_t st = f.read(kOpGetFirst, k, rec); st == kStatusOk; st = f.read(kOpGetNext, k, rec))
      seen.push_back(loadI16(rec.data()));
    EXPECT_EQ(seen, k == 0 ? ascending : descending);
  }
}

TEST_P(RecordManagerTest, UpdateAndDeleteActOnThePositionOfTheLastRead) {
  EngineFile f = positions();
  for (std::int32_t object = 1; object <= 4; ++object)
    ASSERT_EQ(f.write(kOpInsert, positionRecord(object, 1, 258, static_cast<std::uint32_t>(object * 10))), kStatusOk);
  std::vector<std::uint8_t> rec;

  // Without a read there is no position.
  EngineFile fresh{engine, f.name};
  ASSERT_EQ(fresh.open(), kStatusOk);
  EXPECT_EQ(fresh.write(kOpUpdate, positionRecord(9, 9, 9, 9)), kStatusInvalidPositioning);
  EXPECT_EQ(fresh.remove(), kStatusInvalidPositioning);
  EXPECT_EQ(fresh.read(kOpGetNext, 0, rec), kStatusInvalidPositioning);
  EXPECT_EQ(fresh.close(), kStatusOk);

  // get-equal on key 0 (object 2, event 1, body 258), then update its geoLongitude.
  f.setKey({2, 0, 0, 0, 1, 0, 2, 1});
  ASSERT_EQ(f.read(kOpGetEqual, 0, rec), kStatusOk);
  storeU32(rec.data() + 28, 999);
  ASSERT_EQ(f.write(kOpUpdate, rec), kStatusOk);
  // get-next continues from the updated record on key 0.
  ASSERT_EQ(f.read(kOpGetNext, 0, rec), kStatusOk);
  EXPECT_EQ(loadI32(rec.data()), 3);
  // Another key than the one of the position.
  EXPECT_EQ(f.read(kOpGetNext, 1, rec), kStatusDifferentKeyNumber);

  // Delete object 3; get-next then goes on with object 4; a second delete has no record.
  ASSERT_EQ(f.remove(), kStatusOk);
  EXPECT_EQ(f.remove(), kStatusInvalidPositioning);
  ASSERT_EQ(f.read(kOpGetNext, 0, rec), kStatusOk);
  EXPECT_EQ(loadI32(rec.data()), 4);

  // What is left, by key 1 (geoLongitude order): 1 (10), 4 (40), 2 (999).
  std::vector<std::int32_t> seen;
  for (std::int16_t st = f.read(kOpGetFirst, 1, rec); st == kStatusOk; st = f.read(kOpGetNext, 1, rec))
    seen.push_back(loadI32(rec.data()));
  EXPECT_EQ(seen, (std::vector<std::int32_t>{1, 4, 2}));
}

TEST_P(RecordManagerTest, KeysWithoutDuplicatesRefuseASecondEqualValue) {
  EngineFile f{engine, dir.file("TOWNS.DSC")};
  // Key 0 unique (town number), key 1 with duplicates; key 0 not modifiable.
  ASSERT_EQ(f.create(fileSpec(8, 2, {{1, 2, kKeyBinary}, {3, 2, kKeyBinary | kKeyDuplicates | kKeyModifiable}})),
            kStatusOk);
  ASSERT_EQ(f.open(), kStatusOk);
  ASSERT_EQ(f.write(kOpInsert, {1, 0, 7, 0, 0, 0, 0, 0}), kStatusOk);
  ASSERT_EQ(f.write(kOpInsert, {2, 0, 7, 0, 0, 0, 0, 0}), kStatusOk);
  EXPECT_EQ(f.write(kOpInsert, {1, 0, 8, 0, 0, 0, 0, 0}), kStatusDuplicateKey);
  std::vector<std::uint8_t> s;
  ASSERT_EQ(f.stat(s), kStatusOk);
  EXPECT_EQ(loadU32(&s[kLayoutBlockRecordCount]), 2u);

  std::vector<std::uint8_t> rec;
  f.setKey({2, 0});
  ASSERT_EQ(f.read(kOpGetEqual, 0, rec), kStatusOk);
  EXPECT_EQ(f.write(kOpUpdate, {1, 0, 7, 0, 0, 0, 0, 0}), kStatusKeyNotModifiable);
  rec[2] = 9;
  EXPECT_EQ(f.write(kOpUpdate, rec), kStatusOk);
  f.setKey({9, 0});
  ASSERT_EQ(f.read(kOpGetEqual, 1, rec), kStatusOk);
  EXPECT_EQ(rec[0], 2);
}

TEST_P(RecordManagerTest, ReadIntoAShortBufferGivesStatus22AndWritesNothingPastIt) {
  EngineFile f = positions();
  ASSERT_EQ(f.write(kOpInsert, positionRecord(7, 1, 258, 1)), kStatusOk);
  std::array<std::uint8_t, 64> buffer;
  buffer.fill(0xEE);
  std::uint16_t length = 20;
  EXPECT_EQ(engine.call(kOpGetFirst, f.block.data(), buffer.data(), length, f.key.data(), 64, 0),
            kStatusDataBufferTooShort);
  EXPECT_LE(length, 20);
  for (std::size_t i = 20; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << i;
}

TEST_P(RecordManagerTest, OpenOfAMissingFileGives12AndCreatesNothing) {
  EngineFile f{engine, dir.file("OBJECTS.BTV")};
  EXPECT_EQ(f.open(), kStatusFileNotFound);
  EXPECT_FALSE(testing::fileExists(f.name));
  EXPECT_FALSE(testing::fileExists(f.name + "-wal"));
  // Operations on a block that holds no open file.
  std::vector<std::uint8_t> rec;
  EXPECT_EQ(f.read(kOpGetFirst, 0, rec), kStatusFileNotOpen);
  EXPECT_EQ(f.close(), kStatusFileNotOpen);
}

TEST_P(RecordManagerTest, CreateChecksTheFileSpecification) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> fileSpec;
    std::int16_t status;
  };
  const Case cases[] = {
      {"record length 0", fileSpec(0, 1, {{1, 2, 0}}), kStatusInvalidRecordLength},
      {"page size 100", fileSpec(8, 1, {{1, 2, 0}}, 100), kStatusPageSizeError},
      {"segment past the record", fileSpec(8, 1, {{7, 4, 0}}), kStatusInvalidKeyPosition},
      {"segment at position 0", fileSpec(8, 1, {{0, 2, 0}}), kStatusInvalidKeyPosition},
      {"segment of length 0", fileSpec(8, 1, {{1, 0, 0}}), kStatusInvalidKeyLength},
      {"more keys than segments", fileSpec(8, 2, {{1, 2, 0}}), kStatusInvalidKeyCount},
      {"key left open", fileSpec(8, 1, {{1, 2, kKeySegmented}}), kStatusInvalidKeyCount},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineFile f{engine, dir.file("BAD.BTV")};
    EXPECT_EQ(f.create(c.fileSpec), c.status);
    EXPECT_FALSE(testing::fileExists(f.name));
    EXPECT_EQ(f.open(), kStatusFileNotFound);
  }
}

TEST_P(RecordManagerTest, WriteGroupsAreCommittedAfterTheIntervalAndWhenTheEngineEnds) {
  const std::string path = dir.file("PLANETS.TMP");
  { EngineFile f = positions(); ASSERT_EQ(f.close(), kStatusOk); }
  auto writer = makeEngine(GetParam(), dir.path(), {20, 30});
  EngineFile f{*writer, path};
  ASSERT_EQ(f.open(), kStatusOk);
  ASSERT_EQ(f.write(kOpInsert, positionRecord(1, 1, 1, 1)), kStatusOk);
  EXPECT_EQ(committed(path), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  std::vector<std::uint8_t> rec;
  ASSERT_EQ(f.read(kOpGetFirst, 0, rec), kStatusOk);  // any call commits an expired group
  EXPECT_EQ(committed(path), 1);
  ASSERT_EQ(f.write(kOpInsert, positionRecord(2, 1, 1, 1)), kStatusOk);
  writer.reset();  // the program ends without closing
  EXPECT_EQ(committed(path), 2);
}

// Reads share a snapshot for at most the commit interval: what another
// writer commits shows up once it has passed.
TEST_P(RecordManagerTest, ReadsSeeAnotherWritersCommitsWithinTheInterval) {
  auto reader = makeEngine(GetParam(), dir.path(), {20, 30});
  auto writer = makeEngine(GetParam(), dir.path(), {20, 30});
  { EngineFile f = positions(); ASSERT_EQ(f.close(), kStatusOk); }
  EngineFile r{*reader, dir.file("PLANETS.TMP")}, w{*writer, dir.file("PLANETS.TMP")};
  ASSERT_EQ(r.open(), kStatusOk);
  ASSERT_EQ(w.open(), kStatusOk);
  std::vector<std::uint8_t> rec;
  EXPECT_EQ(r.read(kOpGetFirst, 0, rec), kStatusEndOfFile);
  ASSERT_EQ(w.write(kOpInsert, positionRecord(5, 1, 1, 1)), kStatusOk);
  ASSERT_EQ(w.close(), kStatusOk);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  ASSERT_EQ(r.read(kOpGetFirst, 0, rec), kStatusOk);
  EXPECT_EQ(loadI32(rec.data()), 5);
  EXPECT_EQ(r.close(), kStatusOk);
}

// One writer of a file at a time: while another connection's write group
// on the file is open, an insert and an update of a record that group
// never touched come back with 84 after the short wait (not a lost group
// later), reads go on, and once the group is committed both land.
TEST_P(RecordManagerTest, AnotherConnectionsOpenWriteGroupMakesWritesOfTheFileGive84) {
  const std::string path = dir.file("PLANETS.TMP");
  {
    EngineFile f = positions();
    ASSERT_EQ(f.write(kOpInsert, positionRecord(1, 1, 258, 10)), kStatusOk);
    ASSERT_EQ(f.close(), kStatusOk);
  }
  auto first = makeEngine(GetParam(), dir.path(), {20, 1000000});
  auto second = makeEngine(GetParam(), dir.path(), {20, 1000000});
  EngineFile a{*first, path}, b{*second, path};
  ASSERT_EQ(a.open(), kStatusOk);
  ASSERT_EQ(b.open(), kStatusOk);
  ASSERT_EQ(a.write(kOpInsert, positionRecord(2, 1, 258, 20)), kStatusOk);  // a's group stays open

  std::vector<std::uint8_t> rec;
  ASSERT_EQ(b.read(kOpGetFirst, 1, rec), kStatusOk);  // readers are not blocked
  ASSERT_EQ(loadI32(rec.data()), 1);
  rec[16] = 7;  // no key covers this byte
  EXPECT_EQ(b.write(kOpUpdate, rec), kStatusRecordInUse);
  EXPECT_EQ(b.write(kOpInsert, positionRecord(3, 1, 258, 30)), kStatusRecordInUse);

  ASSERT_EQ(a.close(), kStatusOk);
  EXPECT_EQ(b.write(kOpUpdate, rec), kStatusOk);
  EXPECT_EQ(b.write(kOpInsert, positionRecord(3, 1, 258, 30)), kStatusOk);
  ASSERT_EQ(b.close(), kStatusOk);
  EXPECT_EQ(committed(path), 3);
  EngineFile f{engine, path};
  ASSERT_EQ(f.open(), kStatusOk);
  ASSERT_EQ(f.read(kOpGetFirst, 1, rec), kStatusOk);
  EXPECT_EQ(rec[16], 7);
  EXPECT_EQ(f.close(), kStatusOk);
}

TEST_P(RecordManagerTest, CreateOfAnExistingFileGives59UnlessItIsTheSameEmptyFile) {
  EngineFile f = positions();
  // Programs that find the file missing at once all create it: the same
  // layout on an empty file is no conflict, another layout is.
  EngineFile racer{engine, f.name};
  EXPECT_EQ(racer.create(fileSpec(44, 4, positionsSegments())), kStatusOk);
  EXPECT_EQ(racer.create(fileSpec(60, 4, positionsSegments())), kStatusFileExists);
  ASSERT_EQ(f.write(kOpInsert, positionRecord(1, 1, 1, 1)), kStatusOk);
  ASSERT_EQ(f.close(), kStatusOk);
  EngineFile again{engine, f.name};
  EXPECT_EQ(again.create(fileSpec(44, 4, positionsSegments())), kStatusFileExists);
  ASSERT_EQ(again.open(), kStatusOk);
  std::vector<std::uint8_t> s;
  ASSERT_EQ(again.stat(s), kStatusOk);
  EXPECT_EQ(loadU32(&s[kLayoutBlockRecordCount]), 1u);
}

// Transactions span every open file: end commits all of them, abort rolls
// all back, and nothing is committed on the engine's own occasions between.
TEST_P(RecordManagerTest, EndCommitsEveryFileOfATransactionAndAbortRollsEveryOneBack) {
  for (const std::uint16_t ending : {kOpEndTransaction, kOpAbortTransaction}) {
    SCOPED_TRACE(ending);
    TempDir caseDir;
    auto eager = makeEngine(GetParam(), caseDir.path(), {20, 5, 3});
    EngineFile a{*eager, caseDir.file("PLANETS.TMP")}, b{*eager, caseDir.file("ASPECTS.TMP")};
    for (EngineFile* f : {&a, &b}) {
      ASSERT_EQ(f->create(fileSpec(44, 4, positionsSegments())), kStatusOk);
      ASSERT_EQ(f->open(), kStatusOk);
      ASSERT_EQ(f->write(kOpInsert, positionRecord(0, 1, 1, 0)), kStatusOk);  // before begin
    }
    ASSERT_EQ(transactionCall(*eager, kOpBeginTransaction), kStatusOk);
    EXPECT_EQ(transactionCall(*eager, kOpBeginTransaction), kStatusTransactionActive);
    for (std::int32_t i = 1; i <= 12; ++i)
      for (EngineFile* f : {&a, &b}) ASSERT_EQ(f->write(kOpInsert, positionRecord(i, 1, 1, 0)), kStatusOk);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::uint8_t> rec;
    ASSERT_EQ(a.read(kOpGetFirst, 0, rec), kStatusOk);
    EXPECT_EQ(committedRecords(GetParam(), caseDir.path(), a.name), 1);
    EXPECT_EQ(committedRecords(GetParam(), caseDir.path(), b.name), 1);
    ASSERT_EQ(transactionCall(*eager, ending), kStatusOk);
    EXPECT_EQ(transactionCall(*eager, ending), kStatusNoTransaction);
    const std::int64_t expected = ending == kOpEndTransaction ? 13 : 1;
    EXPECT_EQ(committedRecords(GetParam(), caseDir.path(), a.name), expected);
    EXPECT_EQ(committedRecords(GetParam(), caseDir.path(), b.name), expected);
    // The engine's own view agrees: a walk finds what is stored.
    std::int64_t walked = 0;
    for (std::int16_t st = b.read(kOpGetFirst, 0, rec); st == kStatusOk; st = b.read(kOpGetNext, 0, rec)) ++walked;
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(a.close(), kStatusOk);
    EXPECT_EQ(b.close(), kStatusOk);
    eager.reset();
    if (GetParam() == EngineKind::postgres) testing::dropTestSchema(caseDir.path());
  }
}

// Reads in key order interleaved with writes at, before and after the
// position, checked step by step against a plain model of the file: what
// an engine keeps of earlier reads (a read snapshot, a read-ahead buffer)
// never shows a record as it was before the engine's own writes.
TEST_P(RecordManagerTest, ReadsInterleavedWithWritesAgreeWithAModelOfTheFile) {
  EngineFile f{engine, dir.file("WALK.TMP")};
  // Key 0: bytes 1-2, duplicates, modifiable. Bytes 3-6: the record's own number.
  ASSERT_EQ(f.create(fileSpec(6, 1, {{1, 2, kKeyBinary | kKeyDuplicates | kKeyModifiable}})), kStatusOk);
  ASSERT_EQ(f.open(), kStatusOk);
  // The model: (key value, insertion number) -> record number; insertion
  // number orders duplicates as the engine does.
  std::map<std::pair<std::uint16_t, int>, std::uint32_t> model;
  std::map<std::uint32_t, std::pair<std::uint16_t, int>> where;
  std::mt19937 random(20261223);
  std::uint32_t nextRecord = 1;
  int inserted = 0;
  bool positioned = false, onRecord = false;
  std::pair<std::uint16_t, int> position{};
  auto record = [](std::uint16_t value, std::uint32_t number) {
    std::vector<std::uint8_t> r(6);
    storeU16(r.data(), value);
    storeU32(r.data() + 2, number);
    return r;
  };
  auto check = [&](std::int16_t st, const std::vector<std::uint8_t>& rec,
                   std::map<std::pair<std::uint16_t, int>, std::uint32_t>::iterator expected) {
    if (expected == model.end()) {
      EXPECT_TRUE(st == kStatusEndOfFile || st == kStatusKeyNotFound) << st;
      return false;
    }
    EXPECT_EQ(st, kStatusOk);
    if (st != kStatusOk) return false;
    EXPECT_EQ(loadU32(rec.data() + 2), expected->second);
    positioned = onRecord = true;
    position = expected->first;
    return true;
  };
  std::vector<std::uint8_t> rec;
  for (int step = 0; step < 3000 && !HasFailure(); ++step) {
    SCOPED_TRACE(step);
    const int what = static_cast<int>(random() % 100);
    const auto value = static_cast<std::uint16_t>(random() % 300);
    if (what < 35) {  // insert: makes the new record current
      ASSERT_EQ(f.write(kOpInsert, record(value, nextRecord)), kStatusOk);
      model[{value, inserted}] = nextRecord;
      where[nextRecord++] = {value, inserted};
      position = {value, inserted++};
      positioned = onRecord = true;
    } else if (what < 60) {  // get-next
      const std::int16_t st = f.read(kOpGetNext, 0, rec);
      if (!positioned) {
        EXPECT_EQ(st, kStatusInvalidPositioning);
        continue;
      }
      check(st, rec, model.upper_bound(position));
    } else if (what < 75) {  // get-equal of a value
      f.setKey({static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
      const std::int16_t st = f.read(kOpGetEqual, 0, rec);
      auto it = model.lower_bound({value, -1});
      if (it != model.end() && it->first.first != value) it = model.end();
      check(st, rec, it);
    } else if (what < 80) {  // get-first
      check(f.read(kOpGetFirst, 0, rec), rec, model.begin());
    } else if (what < 90) {  // update of the current record to another value
      if (!onRecord) continue;
      const std::uint32_t number = model.at(position);
      ASSERT_EQ(f.write(kOpUpdate, record(value, number)), kStatusOk);
      model.erase(position);
      // An update keeps the record's place among equal values by its id.
      const std::pair<std::uint16_t, int> moved{value, where[number].second};
      model[moved] = number;
      where[number] = moved;
      position = moved;
    } else {  // delete of the current record
      if (!onRecord) continue;
      ASSERT_EQ(f.remove(), kStatusOk);
      where.erase(model.at(position));
      model.erase(position);
      onRecord = false;
    }
  }
  EXPECT_EQ(f.close(), kStatusOk);
  EXPECT_EQ(committed(f.name), static_cast<std::int64_t>(model.size()));
}

}  // namespace
}  // namespace planets
