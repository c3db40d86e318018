// A first fill of an empty file: the indexes it is filled without (left out
// while it writes, built before they are read and at close, built again by
// the next writer after a kill, never left out of a file that held records)
// and the lookups it skips (sure to miss only while no other program wrote).
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/sqlite_engine.h"
#include "engine/test_support.h"
#include "records/bytes.h"

namespace planets {
namespace {

using testing::countRecords;
using testing::EngineFile;
using testing::fastOptions;
using testing::fileSpec;
using testing::positionRecord;
using testing::positionsSegments;
using testing::TempDir;

using Names = testing::IndexNames;
using testing::indexesOf;
const Names& kAllIndexes = testing::kAllKeyIndexes;

// Inserts `count` records of objects first.. in object order with
// longitudes in random order, as a first run does.
void fillObjects(EngineFile& f, std::int32_t first, int count, std::uint32_t seed) {
  std::mt19937 random(seed);
  for (int i = 0; i < count; ++i)
    ASSERT_EQ(f.write(kOpInsert, positionRecord(first + i, 1, 262, static_cast<std::uint32_t>(random()), static_cast<std::uint32_t>(random()), first + i)), kStatusOk);
}

// Walks key `keyNumber` (1: geoLongitude, 2: helioLongitude) and checks that
// the longitudes come in order; returns the number of records walked.
int walkInLongitudeOrder(EngineFile& f, std::int16_t keyNumber) {
  const std::size_t offset = keyNumber == 1 ? 28 : 36;
  std::vector<std::uint8_t> r;
  int n = 0;
  std::uint32_t last = 0;
  for (std::int16_t st = f.read(kOpGetFirst, keyNumber, r); st == kStatusOk; st = f.read(kOpGetNext, keyNumber, r)) {
    EXPECT_GE(loadU32(r.data() + offset), last);
    last = loadU32(r.data() + offset);
    ++n;
  }
  return n;
}

class FirstFillTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string path = dir.file("PLANETS.TMP");
  SqliteRecordManager engine{fastOptions()};

  void createEmpty() {
    EngineFile f{engine, path};
    ASSERT_EQ(f.create(fileSpec(44, 4, positionsSegments())), kStatusOk);
  }
  // A get-equal on key 0 that misses, as a run's lookup before its insert.
  void lookUpKey0(EngineFile& f) {
    std::vector<std::uint8_t> r;
    f.setKey({1, 0, 0, 0, 1, 0, 6, 1});
    ASSERT_EQ(f.read(kOpGetEqual, 0, r), kStatusKeyNotFound);
  }
};

TEST_F(FirstFillTest, AFirstFillLeavesOutTheUnreadKeysIndexesUntilTheyAreReadOrTheFileCloses) {
  createEmpty();
  EngineFile f{engine, path};
  ASSERT_EQ(f.open(), kStatusOk);
  lookUpKey0(f);
  fillObjects(f, 1, 3000, 1);
  ASSERT_EQ(engine.commitAll(), kStatusOk);
  // Key 0 was read before the first write: its index stays live.
  EXPECT_EQ(indexesOf(path), Names{"rf_key0"});
  EXPECT_EQ(countRecords(path), 3000);

  // A read on key 1 builds its index first, in the write group.
  EXPECT_EQ(walkInLongitudeOrder(f, 1), 3000);
  ASSERT_EQ(engine.commitAll(), kStatusOk);
  EXPECT_EQ(indexesOf(path), (Names{"rf_key0", "rf_key1"}));

  fillObjects(f, 3001, 500, 2);
  ASSERT_EQ(f.close(), kStatusOk);
  std::string integrity;
  EXPECT_EQ(countRecords(path, &integrity), 3500);
  EXPECT_EQ(integrity, "ok");
  EXPECT_EQ(indexesOf(path), kAllIndexes);
  ASSERT_EQ(f.open(), kStatusOk);
  EXPECT_EQ(walkInLongitudeOrder(f, 2), 3500);
  EXPECT_EQ(f.close(), kStatusOk);
}

TEST_F(FirstFillTest, AFileThatHeldRecordsOrWhoseDropWasUndoneKeepsEveryIndex) {
  createEmpty();
  EngineFile f{engine, path};
  // An abandoned transaction undoes the first group's drop with its writes.
  ASSERT_EQ(f.open(), kStatusOk);
  ASSERT_EQ(testing::transactionCall(engine, kOpBeginTransaction), kStatusOk);
  fillObjects(f, 1, 100, 3);
  ASSERT_EQ(testing::transactionCall(engine, kOpAbortTransaction), kStatusOk);
  EXPECT_EQ(indexesOf(path), kAllIndexes);
  EXPECT_EQ(countRecords(path), 0);
  ASSERT_EQ(f.close(), kStatusOk);

  // Records already in the file: later writes keep the indexes live.
  ASSERT_EQ(f.open(), kStatusOk);
  fillObjects(f, 1, 1, 4);
  ASSERT_EQ(f.close(), kStatusOk);
  ASSERT_EQ(f.open(), kStatusOk);
  fillObjects(f, 2, 1000, 5);
  ASSERT_EQ(engine.commitAll(), kStatusOk);
  EXPECT_EQ(indexesOf(path), kAllIndexes);
  EXPECT_EQ(f.close(), kStatusOk);
}

TEST_F(FirstFillTest, AWriterKilledDuringAFirstFillLeavesASoundFileThatTheNextWriterCompletes) {
  createEmpty();
  // Two groups committed, the last 500 inserts open; the indexes not yet built.
  testing::WriterToKill writer(path, 2500, [](std::int32_t i) {
    return positionRecord(i, 1, 262, static_cast<std::uint32_t>(i * 2654435761u));
  });
  ASSERT_TRUE(writer.written());
  ASSERT_TRUE(writer.kill());

  std::string integrity;
  EXPECT_EQ(countRecords(path, &integrity), 2000);
  EXPECT_EQ(integrity, "ok");
  EXPECT_TRUE(indexesOf(path).empty());

  EngineFile f{engine, path};
  ASSERT_EQ(f.open(), kStatusOk);
  EXPECT_EQ(walkInLongitudeOrder(f, 1), 2000);
  fillObjects(f, 2001, 10, 6);
  ASSERT_EQ(f.close(), kStatusOk);
  EXPECT_EQ(indexesOf(path), kAllIndexes);
  EXPECT_EQ(countRecords(path, &integrity), 2010);
  EXPECT_EQ(integrity, "ok");
}

TEST_F(FirstFillTest, LookupsAboveEverythingWrittenMissUntilAnotherProgramWrites) {
  createEmpty();
  EngineFile f{engine, path};
  ASSERT_EQ(f.open(), kStatusOk);
  std::vector<std::uint8_t> r;
  auto lookUp = [&](std::uint8_t object) {
    f.setKey({object, 0, 0, 0, 1, 0, 6, 1});  // (object, event 1, body 262)
    return f.read(kOpGetEqual, 0, r);
  };
  fillObjects(f, 1, 10, 7);
  EXPECT_EQ(lookUp(11), kStatusKeyNotFound);
  fillObjects(f, 11, 1, 8);
  EXPECT_EQ(lookUp(11), kStatusOk);  // written in this group: found
  EXPECT_EQ(lookUp(5), kStatusOk);
  ASSERT_EQ(engine.commitAll(), kStatusOk);

  // Another program adds object 100 between two groups of this writer.
  {
    SqliteRecordManager other(fastOptions());
    EngineFile g{other, path};
    ASSERT_EQ(g.open(), kStatusOk);
    ASSERT_EQ(g.write(kOpInsert, positionRecord(100, 1, 262, 5, 5, 100)), kStatusOk);
    ASSERT_EQ(g.close(), kStatusOk);
  }
  fillObjects(f, 12, 1, 9);  // a new group
  EXPECT_EQ(lookUp(100), kStatusOk);
  EXPECT_EQ(loadI32(r.data()), 100);
  EXPECT_EQ(lookUp(101), kStatusKeyNotFound);
  EXPECT_EQ(f.close(), kStatusOk);
}

}  // namespace
}  // namespace planets
