#include "engine/sqlite_engine.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/test_support.h"
#include "records/bytes.h"

namespace planets {
namespace {

using testing::fileSpec;
using testing::positionsSegments;
using testing::SegmentSpec;
using testing::TempDir;

// One record file reached through the engine's call, as the layer above does.
struct EngineFile {
  SqliteRecordManager& engine;
  std::string name;
  std::array<std::uint8_t, kPositionBlockSize> block{};
  std::vector<std::uint8_t> key = std::vector<std::uint8_t>(64, 0);

  std::int16_t create(std::vector<std::uint8_t> fileSpec, std::int16_t mode = 0) {
    std::string n = name + '\0';
    auto length = static_cast<std::uint16_t>(fileSpec.size());
    return engine.call(kOpCreate, block.data(), fileSpec.data(), length, n.data(), static_cast<std::uint16_t>(n.size()),
                       mode);
  }
  std::int16_t open() {
    std::string n = name + '\0';
    std::uint16_t length = 0;
    return engine.call(kOpOpen, block.data(), nullptr, length, n.data(), static_cast<std::uint16_t>(n.size()), 0);
  }
  std::int16_t close() {
    std::uint16_t length = 0;
    return engine.call(kOpClose, block.data(), nullptr, length, nullptr, 0, 0);
  }
  std::int16_t write(std::uint16_t op, std::vector<std::uint8_t> record, std::int16_t keyNumber = 0) {
    auto length = static_cast<std::uint16_t>(record.size());
    return engine.call(op, block.data(), record.data(), length, key.data(), static_cast<std::uint16_t>(key.size()),
                       keyNumber);
  }
  std::int16_t remove() {
    std::uint16_t length = 0;
    return engine.call(kOpDelete, block.data(), nullptr, length, nullptr, 0, 0);
  }
  // A read; `record` receives what the engine returned.
  std::int16_t read(std::uint16_t op, std::int16_t keyNumber, std::vector<std::uint8_t>& record,
                    std::uint16_t capacity = 256) {
    record.assign(capacity, 0xEE);
    std::uint16_t length = capacity;
    const std::int16_t st = engine.call(op, block.data(), record.data(), length, key.data(),
                                        static_cast<std::uint16_t>(key.size()), keyNumber);
    if (st == kStatusOk) record.resize(length);
    return st;
  }
  std::int16_t stat(std::vector<std::uint8_t>& out) {
    out.assign(665, 0);
    auto length = static_cast<std::uint16_t>(out.size());
    const std::int16_t st = engine.call(kOpStat, block.data(), out.data(), length, key.data(), 64, 0);
    out.resize(length);
    return st;
  }
  void setKey(std::initializer_list<std::uint8_t> bytes) {
    std::fill(key.begin(), key.end(), 0);
    std::copy(bytes.begin(), bytes.end(), key.begin());
  }
};

// A positions record with the fields the keys read.
std::vector<std::uint8_t> positionRecord(std::int32_t object, std::uint16_t event, std::uint16_t body,
                                         std::uint32_t geo, std::uint32_t helio = 0, std::int32_t eventId = 0) {
  std::vector<std::uint8_t> r(44, 0);
  storeI32(r.data() + 0, object);
  storeI32(r.data() + 4, eventId);
  storeU16(r.data() + 8, event);
  storeU16(r.data() + 10, body);
  storeU32(r.data() + 28, geo);
  storeU32(r.data() + 36, helio);
  return r;
}

SqliteEngineOptions fastOptions() {
  SqliteEngineOptions o;
  o.busyTimeoutMs = 20;
  return o;
}

class EngineTest : public ::testing::Test {
 protected:
  TempDir dir;
  SqliteRecordManager engine{fastOptions()};

  EngineFile positions() {
    EngineFile f{engine, dir.file("PLANETS.TMP")};
    EXPECT_EQ(f.create(fileSpec(44, 4, positionsSegments())), kStatusOk);
    EXPECT_EQ(f.open(), kStatusOk);
    return f;
  }
};

TEST_F(EngineTest, StatReturnsTheLayoutAsCreatedAndTheRecordCount) {
  EngineFile f = positions();
  ASSERT_EQ(f.write(kOpInsert, positionRecord(1, 1, 258, 10)), kStatusOk);
  ASSERT_EQ(f.write(kOpInsert, positionRecord(2, 1, 258, 20)), kStatusOk);
  std::vector<std::uint8_t> s;
  ASSERT_EQ(f.stat(s), kStatusOk);
  ASSERT_EQ(s.size(), 16u + 16u * 12u);
  EXPECT_EQ(loadU16(&s[kSpecRecordLength]), 44);
  EXPECT_EQ(loadU16(&s[kSpecPageSize]), 1024);
  EXPECT_EQ(loadU16(&s[kSpecKeyCount]), 4);
  EXPECT_EQ(loadU32(&s[kSpecRecordCount]), 2u);
  EXPECT_EQ(loadU16(&s[kSpecFileFlags]), 0);
  EXPECT_EQ(loadU16(&s[kSpecSegmentCount]), 12);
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
TEST_F(EngineTest, WalksBinaryMultiSegmentKeysInNumericOrderAndDuplicatesInInsertionOrder) {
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

TEST_F(EngineTest, SignedAndDescendingSegmentsOrderByValue) {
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

// A long run of equal values: get-next and get-previous seek on the pair
// (value, id), so each step costs the same wherever it is in the run. A seek
// on the value alone would step over every earlier duplicate, and walking
// the run would take time growing with its square.
TEST_F(EngineTest, WalksALongRunOfEqualValuesInInsertionOrderInLinearTime) {
  constexpr int kRun = 4000;
  EngineFile f{engine, dir.file("RUN.TMP")};
  // Key 0: bytes 1-2 with duplicates; the record number in bytes 3-4.
  ASSERT_EQ(f.create(fileSpec(4, 1, {{1, 2, kKeyBinary | kKeyDuplicates}})), kStatusOk);
  ASSERT_EQ(f.open(), kStatusOk);
  for (int i = 0; i < 2 * kRun; ++i) {
    std::vector<std::uint8_t> r(4);
    // The first half all share value 7; the second half has distinct values from 8 on.
    storeU16(r.data(), static_cast<std::uint16_t>(i < kRun ? 7 : 8 + (i - kRun)));
    storeU16(r.data() + 2, static_cast<std::uint16_t>(i));
    ASSERT_EQ(f.write(kOpInsert, r), kStatusOk);
  }
  std::vector<std::uint8_t> rec;
  using Clock = std::chrono::steady_clock;
  // Walks kRun records from the record that `start` finds; true when they
  // come in record-number order, forwards or backwards.
  auto walk = [&](std::uint16_t start, std::uint16_t step, Clock::duration& took) {
    const auto t0 = Clock::now();
    bool inOrder = f.read(start, 0, rec) == kStatusOk;
    int expected = loadU16(rec.data() + 2);
    for (int n = 1; inOrder && n < kRun; ++n) {
      inOrder = f.read(step, 0, rec) == kStatusOk;
      expected += step == kOpGetNext ? 1 : -1;
      inOrder = inOrder && loadU16(rec.data() + 2) == expected;
    }
    took = Clock::now() - t0;
    return inOrder;
  };
  Clock::duration equalBest = Clock::duration::max(), distinctBest = equalBest;
  for (int round = 0; round < 3; ++round) {
    Clock::duration t{};
    f.setKey({7, 0});
    ASSERT_TRUE(walk(kOpGetEqual, kOpGetNext, t));
    equalBest = std::min(equalBest, t);
    f.setKey({7, 0});
    ASSERT_TRUE(walk(kOpGetLessOrEqual, kOpGetPrevious, t));
    equalBest = std::min(equalBest, t);
    f.setKey({8, 0});
    ASSERT_TRUE(walk(kOpGetEqual, kOpGetNext, t));
    distinctBest = std::min(distinctBest, t);
  }
  using Ms = std::chrono::duration<double, std::milli>;
  EXPECT_LT(equalBest, 5 * distinctBest) << "equal run " << Ms(equalBest).count() << " ms, distinct "
                                         << Ms(distinctBest).count() << " ms";

  // Another program reads the same order with ORDER BY the key column, then id.
  ASSERT_EQ(f.close(), kStatusOk);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(f.name.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT data FROM rf_record ORDER BY k0, id", -1, &s, nullptr), SQLITE_OK);
  int n = 0;
  bool inOrder = true;
  while (sqlite3_step(s) == SQLITE_ROW)
    inOrder = inOrder && loadU16(static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 0)) + 2) == n++;
  sqlite3_finalize(s);
  sqlite3_close(db);
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(n, 2 * kRun);
}

// Files of the first format stored the record id after the value of a key
// with duplicates; such a file is refused rather than misread. Without such
// keys both formats are the same and the file opens.
TEST_F(EngineTest, FirstFormatFilesOpenUnlessTheyHaveKeysWithDuplicates) {
  struct Case {
    const char* name;
    std::uint16_t flags;
    std::int16_t status;
  };
  for (const Case& c : {Case{"UNIQUE.BTV", kKeyBinary, kStatusOk},
                        Case{"DUPLICATES.TMP", kKeyBinary | kKeyDuplicates, kStatusNotRecordFile}}) {
    SCOPED_TRACE(c.name);
    EngineFile f{engine, dir.file(c.name)};
    ASSERT_EQ(f.create(fileSpec(4, 1, {{1, 2, c.flags}})), kStatusOk);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(f.name.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "UPDATE rf_file SET version = 1", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(f.open(), c.status);
    if (c.status == kStatusOk) {
      EXPECT_EQ(f.close(), kStatusOk);
    }
  }
}

TEST_F(EngineTest, UpdateAndDeleteActOnThePositionOfTheLastRead) {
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

TEST_F(EngineTest, KeysWithoutDuplicatesRefuseASecondEqualValue) {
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
  EXPECT_EQ(loadU32(&s[kSpecRecordCount]), 2u);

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

TEST_F(EngineTest, ReadIntoAShortBufferGivesStatus22AndWritesNothingPastIt) {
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

TEST_F(EngineTest, OpenOfAMissingFileGives12AndCreatesNothing) {
  EngineFile f{engine, dir.file("OBJECTS.BTV")};
  EXPECT_EQ(f.open(), kStatusFileNotFound);
  EXPECT_FALSE(testing::fileExists(f.name));
  EXPECT_FALSE(testing::fileExists(f.name + "-wal"));
  // Operations on a block that holds no open file.
  std::vector<std::uint8_t> rec;
  EXPECT_EQ(f.read(kOpGetFirst, 0, rec), kStatusFileNotOpen);
  EXPECT_EQ(f.close(), kStatusFileNotOpen);
}

TEST_F(EngineTest, FilesThatAreNotRecordFilesGive30AndDamagedOnesAStatus) {
  // A SQLite database without our schema.
  const std::string foreign = dir.file("FOREIGN.DB");
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  std::string random(4096, '\0');
  for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 2654435761u) >> 13);
  testing::writeFile(dir.file("RANDOM.BTV"), random);
  testing::writeFile(dir.file("EMPTY.BTV"), "");
  testing::writeFile(dir.file("TEXT.BTV"), "object;event;date\n1;1;1990-01-01\n");
  for (const char* name : {"FOREIGN.DB", "RANDOM.BTV", "EMPTY.BTV", "TEXT.BTV"}) {
    SCOPED_TRACE(name);
    EngineFile f{engine, dir.file(name)};
    EXPECT_EQ(f.open(), kStatusNotRecordFile);
    EXPECT_EQ(engine.openFileCount(), 0);
  }
  EXPECT_EQ(std::filesystem::file_size(dir.file("EMPTY.BTV")), 0u);  // opened, never written

  // A record file of ours with its pages overwritten after the header.
  {
    EngineFile f = positions();
    for (std::int32_t i = 0; i < 300; ++i) ASSERT_EQ(f.write(kOpInsert, positionRecord(i, 1, 1, 1)), kStatusOk);
    ASSERT_EQ(f.close(), kStatusOk);
  }
  {
    std::FILE* out = std::fopen(dir.file("PLANETS.TMP").c_str(), "r+b");
    ASSERT_NE(out, nullptr);
    std::fseek(out, 4096, SEEK_SET);
    const std::string junk(8192, '\x5A');
    std::fwrite(junk.data(), 1, junk.size(), out);
    std::fclose(out);
  }
  EngineFile damaged{engine, dir.file("PLANETS.TMP")};
  const std::int16_t st = damaged.open();
  if (st == kStatusOk) {
    std::vector<std::uint8_t> rec;
    std::int16_t walk = damaged.read(kOpGetFirst, 0, rec);
    for (int n = 0; walk == kStatusOk && n < 1000; ++n) walk = damaged.read(kOpGetNext, 0, rec);
    EXPECT_TRUE(walk == kStatusIoError || walk == kStatusNotRecordFile) << walk;
    damaged.close();
  } else {
    EXPECT_TRUE(st == kStatusIoError || st == kStatusNotRecordFile) << st;
  }
}

TEST_F(EngineTest, CreateNeverReplacesAnExistingFile) {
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
  testing::writeFile(dir.file("OTHER"), "x");
  EngineFile other{engine, dir.file("OTHER")};
  EXPECT_EQ(other.create(fileSpec(44, 4, positionsSegments())), kStatusFileExists);
  // The records are still there and no temporary is left behind.
  ASSERT_EQ(again.open(), kStatusOk);
  std::vector<std::uint8_t> s;
  ASSERT_EQ(again.stat(s), kStatusOk);
  EXPECT_EQ(loadU32(&s[kSpecRecordCount]), 1u);
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_LE(entries, 4);  // PLANETS.TMP (+ -wal, -shm while open), OTHER
}

TEST_F(EngineTest, CreateChecksTheFileSpecification) {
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
  }
}

TEST_F(EngineTest, UriLikeNamesAreOrdinaryFileNames) {
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  EngineFile f{engine, "file:x?mode=memory"};
  ASSERT_EQ(f.create(fileSpec(44, 4, positionsSegments())), kStatusOk);
  EXPECT_TRUE(testing::fileExists(dir.file("file:x?mode=memory")));
  ASSERT_EQ(f.open(), kStatusOk);
  ASSERT_EQ(f.write(kOpInsert, positionRecord(1, 1, 1, 1)), kStatusOk);
  ASSERT_EQ(f.close(), kStatusOk);
  ASSERT_EQ(::chdir("/"), 0);
}

// A second connection holds the write lock: the write comes back with 84
// after the short busy wait instead of blocking; once the lock goes, it works.
TEST_F(EngineTest, LockHeldByAnotherConnectionGivesRecordInUse) {
  EngineFile f = positions();
  std::vector<std::uint8_t> rec;
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(f.name.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(f.write(kOpInsert, positionRecord(1, 1, 1, 1)), kStatusRecordInUse);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(f.read(kOpGetFirst, 0, rec), kStatusEndOfFile);  // readers are not blocked
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(f.write(kOpInsert, positionRecord(1, 1, 1, 1)), kStatusOk);

  // Our write group holds the lock until it is committed; another writer is busy meanwhile.
  EXPECT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_BUSY);
  ASSERT_EQ(f.close(), kStatusOk);
  EXPECT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
}

std::int64_t countRecords(const std::string& path, std::string* integrity = nullptr) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  std::int64_t n = -1;
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM rf_record", -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW)
    n = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  s = nullptr;
  if (integrity != nullptr && sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW)
    *integrity = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  sqlite3_finalize(s);
  sqlite3_close(db);
  return n;
}

// Writes are committed in groups; a process killed in the middle of a group
// loses that group only, and the file stays consistent. Other processes see
// the committed groups while the writer runs.
TEST_F(EngineTest, KilledWriterLosesOnlyItsOpenGroup) {
  { EngineFile f = positions(); ASSERT_EQ(f.close(), kStatusOk); }
  const std::string path = dir.file("PLANETS.TMP");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SqliteEngineOptions o;
    o.commitOperations = 1000;
    o.commitIntervalMs = 1000000;
    SqliteRecordManager writer(o);
    EngineFile f{writer, path};
    if (f.open() != kStatusOk) ::_exit(3);
    for (std::int32_t i = 0; i < 2500; ++i)
      if (f.write(kOpInsert, positionRecord(i, 1, 1, static_cast<std::uint32_t>(i))) != kStatusOk) ::_exit(4);
    const char c = 'x';
    if (::write(ready[1], &c, 1) != 1) ::_exit(5);
    ::sleep(30);  // killed here, with 500 writes in the open group
    ::_exit(6);
  }
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(countRecords(path), 2000);  // committed groups are visible to others
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));

  std::string integrity;
  EXPECT_EQ(countRecords(path, &integrity), 2000);
  EXPECT_EQ(integrity, "ok");
  EngineFile f{engine, path};
  ASSERT_EQ(f.open(), kStatusOk);
  ASSERT_EQ(f.write(kOpInsert, positionRecord(1, 1, 1, 1)), kStatusOk);
  ASSERT_EQ(f.close(), kStatusOk);
  EXPECT_EQ(countRecords(path), 2001);
}

// The groups of all files of one engine commit together. A writer fills
// positions and aspects (opened in that order) in one span of work, then does
// what on its own would commit just one file's group, and is killed: either
// both files keep the span's writes or neither does. Aspects committed
// without the positions they came from would look current to a rerun that
// then never stores those positions.
TEST_F(EngineTest, AKillLeavesTheWritesOfBothFilesOrOfNeither) {
  enum class Trigger { CountOfLaterFile, CountOfEarlierFile, Interval, CloseOfLaterFile, LockConflict };
  const struct {
    const char* name;
    Trigger trigger;
  } cases[] = {
      {"the later file reaches the write count", Trigger::CountOfLaterFile},
      {"the earlier file reaches the write count", Trigger::CountOfEarlierFile},
      {"the later file's group comes of age, a read of the earlier file", Trigger::Interval},
      {"the later file is closed first", Trigger::CloseOfLaterFile},
      {"a third file reports a lock conflict", Trigger::LockConflict},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir caseDir;
    const std::string positionsPath = caseDir.file("PLANETS.TMP");
    const std::string aspectsPath = caseDir.file("ASPECTS.TMP");
    const std::string thirdPath = caseDir.file("THIRD.TMP");
    for (const std::string& path : {positionsPath, aspectsPath, thirdPath}) {
      EngineFile f{engine, path};
      ASSERT_EQ(f.create(fileSpec(44, 4, positionsSegments())), kStatusOk);
    }
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SqliteEngineOptions o;
      o.busyTimeoutMs = 20;
      o.commitOperations = 10;
      o.commitIntervalMs = c.trigger == Trigger::Interval ? 2000 : 1000000;
      SqliteRecordManager writer(o);
      EngineFile positionsFile{writer, positionsPath}, aspectsFile{writer, aspectsPath}, third{writer, thirdPath};
      if (positionsFile.open() != kStatusOk || aspectsFile.open() != kStatusOk || third.open() != kStatusOk)
        ::_exit(3);
      auto insert = [](EngineFile& f, std::int32_t i) {
        if (f.write(kOpInsert, positionRecord(i, 1, 1, static_cast<std::uint32_t>(i))) != kStatusOk) ::_exit(4);
      };
      if (c.trigger == Trigger::Interval) {
        // The aspects group starts first, so it comes of age alone.
        for (std::int32_t i = 0; i < 9; ++i) insert(aspectsFile, i);
        ::usleep(1200 * 1000);
        for (std::int32_t i = 0; i < 9; ++i) insert(positionsFile, i);
      } else {
        for (std::int32_t i = 0; i < 9; ++i) insert(positionsFile, i);
        for (std::int32_t i = 0; i < 9; ++i) insert(aspectsFile, i);
      }
      char go = 'a';
      if (::write(toParent[1], &go, 1) != 1 || ::read(toChild[0], &go, 1) != 1) ::_exit(5);
      std::vector<std::uint8_t> rec;
      switch (c.trigger) {
        case Trigger::CountOfLaterFile: insert(aspectsFile, 9); break;
        case Trigger::CountOfEarlierFile: insert(positionsFile, 9); break;
        case Trigger::Interval:
          ::usleep(1000 * 1000);  // aspects past the interval, positions not yet
          if (positionsFile.read(kOpGetFirst, 0, rec) != kStatusOk) ::_exit(6);
          break;
        case Trigger::CloseOfLaterFile:
          if (aspectsFile.close() != kStatusOk) ::_exit(6);
          break;
        case Trigger::LockConflict: {
          sqlite3* other = nullptr;
          if (sqlite3_open_v2(thirdPath.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
              sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            ::_exit(6);
          if (third.write(kOpInsert, positionRecord(1, 1, 1, 1)) != kStatusRecordInUse) ::_exit(7);
          break;
        }
      }
      if (::write(toParent[1], &go, 1) != 1) ::_exit(8);
      ::sleep(30);  // killed here
      ::_exit(9);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    char step = 0;
    ASSERT_EQ(::read(toParent[0], &step, 1), 1);
    // Both groups open: a kill now would leave neither file's writes.
    EXPECT_EQ(countRecords(positionsPath), 0);
    EXPECT_EQ(countRecords(aspectsPath), 0);
    ASSERT_EQ(::write(toChild[1], &step, 1), 1);
    const bool triggered = ::read(toParent[0], &step, 1) == 1;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(toParent[0]);
    ::close(toChild[1]);
    ASSERT_TRUE(triggered) << "writer ended with " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    ASSERT_TRUE(WIFSIGNALED(status));

    const std::int64_t extra = c.trigger == Trigger::CountOfEarlierFile ? 1 : 0;
    std::string integrity;
    EXPECT_EQ(countRecords(positionsPath, &integrity), 9 + extra);
    EXPECT_EQ(integrity, "ok");
    EXPECT_EQ(countRecords(aspectsPath, &integrity), c.trigger == Trigger::CountOfLaterFile ? 10 : 9);
    EXPECT_EQ(integrity, "ok");
  }
}

TEST_F(EngineTest, WriteGroupsAreCommittedAfterTheIntervalAndWhenTheEngineEnds) {
  const std::string path = dir.file("PLANETS.TMP");
  { EngineFile f = positions(); ASSERT_EQ(f.close(), kStatusOk); }
  SqliteEngineOptions o;
  o.commitIntervalMs = 30;
  auto writer = std::make_unique<SqliteRecordManager>(o);
  EngineFile f{*writer, path};
  ASSERT_EQ(f.open(), kStatusOk);
  ASSERT_EQ(f.write(kOpInsert, positionRecord(1, 1, 1, 1)), kStatusOk);
  EXPECT_EQ(countRecords(path), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  std::vector<std::uint8_t> rec;
  ASSERT_EQ(f.read(kOpGetFirst, 0, rec), kStatusOk);  // any call commits an expired group
  EXPECT_EQ(countRecords(path), 1);
  ASSERT_EQ(f.write(kOpInsert, positionRecord(2, 1, 1, 1)), kStatusOk);
  writer.reset();  // the program ends without closing
  EXPECT_EQ(countRecords(path), 2);
}

// Reads share a snapshot for at most the commit interval: what another
// writer commits shows up once it has passed.
TEST_F(EngineTest, ReadsSeeAnotherWritersCommitsWithinTheInterval) {
  SqliteEngineOptions o;
  o.commitIntervalMs = 30;
  SqliteRecordManager reader(o), writer(o);
  { EngineFile f = positions(); ASSERT_EQ(f.close(), kStatusOk); }
  EngineFile r{reader, dir.file("PLANETS.TMP")}, w{writer, dir.file("PLANETS.TMP")};
  ASSERT_EQ(r.open(), kStatusOk);
  ASSERT_EQ(w.open(), kStatusOk);
  std::vector<std::uint8_t> rec;
  EXPECT_EQ(r.read(kOpGetFirst, 0, rec), kStatusEndOfFile);
  ASSERT_EQ(w.write(kOpInsert, positionRecord(5, 1, 1, 1)), kStatusOk);
  ASSERT_EQ(writer.commitAll(), kStatusOk);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  ASSERT_EQ(r.read(kOpGetFirst, 0, rec), kStatusOk);
  EXPECT_EQ(loadI32(rec.data()), 5);
  EXPECT_EQ(w.close(), kStatusOk);
  EXPECT_EQ(r.close(), kStatusOk);
}

}  // namespace
}  // namespace planets
