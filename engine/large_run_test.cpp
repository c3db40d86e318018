// A large run into a file that already holds records: the indexes no read
// needs are left out once the run has inserted many records, built again at
// the close, and built by the next writer when the run is killed while it
// builds them; every key then answers as in a file that kept its indexes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/failing_vfs.h"
#include "engine/front_end.h"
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

// The record of the i-th insert of event `event`: objects in order,
// longitudes in random order as a run writes them.
std::vector<std::uint8_t> recordOf(std::uint16_t event, std::int32_t i) {
  std::mt19937 random(static_cast<std::uint32_t>(event * 1000003 + i));
  const auto geo = static_cast<std::uint32_t>(random() % 360000);  // duplicates too
  return positionRecord(i, event, 262, geo, static_cast<std::uint32_t>(random()), i);
}

// Inserts records 1..count of `event`; false at the first refused insert.
bool insertRun(EngineFile& f, std::uint16_t event, std::int32_t count) {
  for (std::int32_t i = 1; i <= count; ++i)
    if (f.write(kOpInsert, recordOf(event, i)) != kStatusOk) return false;
  return true;
}

// A get-equal on key 0, as a run's look-up of a stored result before its insert.
bool lookUpKey0(EngineFile& f) {
  std::vector<std::uint8_t> r;
  f.setKey({1, 0, 0, 0, 2, 0, 6, 1});  // (object 1, event 2, body 262)
  return f.read(kOpGetEqual, 0, r) == kStatusKeyNotFound;
}

// Every key's records in key order, read through a read-only handle.
std::vector<std::vector<std::uint8_t>> keyOrders(const std::string& path) {
  SqliteRecordManager engine(fastOptions());
  EngineFile f{engine, path};
  std::vector<std::vector<std::uint8_t>> orders(4);
  if (f.open(engine::kOpenReadOnly) != kStatusOk) return {};
  std::vector<std::uint8_t> r;
  for (std::int16_t k = 0; k < 4; ++k)
    for (std::int16_t st = f.read(kOpGetFirst, k, r); st == kStatusOk; st = f.read(kOpGetNext, k, r))
      orders[static_cast<std::size_t>(k)].insert(orders[static_cast<std::size_t>(k)].end(), r.begin(), r.end());
  f.close();
  return orders;
}

class LargeRunTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string path = dir.file("PLANETS.TMP");
  std::string reference = dir.file("REFERENCE.TMP");

  static SqliteEngineOptions runOptions() {
    SqliteEngineOptions o = fastOptions();
    o.commitOperations = 200;
    o.deferAfterInserts = 500;
    o.deferAfterShare = 8;
    return o;
  }

  // `held` records of event 1 in a file of their own, closed with every index.
  void fileHolding(const std::string& name, std::int32_t held) {
    SqliteRecordManager engine(fastOptions());
    EngineFile f{engine, name};
    ASSERT_EQ(f.create(fileSpec(44, 4, positionsSegments())), kStatusOk);
    ASSERT_EQ(f.open(), kStatusOk);
    ASSERT_TRUE(insertRun(f, 1, held));
    ASSERT_EQ(f.close(), kStatusOk);
    ASSERT_EQ(indexesOf(name), kAllIndexes);
  }

  // The same file after a run of `inserted` records of event 2, written by
  // an engine that never leaves an index out.
  void referenceFile(std::int32_t held, std::int32_t inserted) {
    fileHolding(reference, held);
    SqliteEngineOptions o = fastOptions();
    o.deferIndexes = false;
    SqliteRecordManager engine(o);
    EngineFile f{engine, reference};
    ASSERT_EQ(f.open(), kStatusOk);
    ASSERT_TRUE(insertRun(f, 2, inserted));
    ASSERT_EQ(f.close(), kStatusOk);
  }
};

TEST_F(LargeRunTest, ARunOfManyRecordsLeavesOutTheUnreadIndexesUntilTheClose) {
  struct Case {
    const char* what;
    std::int32_t held;
    std::int32_t inserted;
    Names duringRun;
  };
  const Case cases[] = {
      // Key 0 is read (the look-up before the insert): its index stays.
      {"many records into a file that held fewer", 1000, 3000, {"rf_key0"}},
      {"fewer records than the run minimum", 1000, 400, kAllIndexes},
      {"fewer records than a share of those held", 8000, 900, kAllIndexes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(path.c_str());
    std::remove(reference.c_str());
    fileHolding(path, c.held);
    referenceFile(c.held, c.inserted);

    SqliteRecordManager engine(runOptions());
    EngineFile f{engine, path};
    ASSERT_EQ(f.open(), kStatusOk);
    ASSERT_TRUE(lookUpKey0(f));
    ASSERT_TRUE(insertRun(f, 2, c.inserted));
    ASSERT_EQ(engine.commitAll(), kStatusOk);
    EXPECT_EQ(indexesOf(path), c.duringRun);
    ASSERT_EQ(f.close(), kStatusOk);

    std::string integrity;
    EXPECT_EQ(countRecords(path, &integrity), c.held + c.inserted);
    EXPECT_EQ(integrity, "ok");
    EXPECT_EQ(indexesOf(path), kAllIndexes);
    EXPECT_EQ(keyOrders(path), keyOrders(reference));
  }
}

TEST_F(LargeRunTest, AWriterKilledWhileItRebuildsLeavesAFileTheNextWriterCompletes) {
  constexpr std::int32_t kHeld = 2000;
  constexpr std::int32_t kInserted = 20000;
  fileHolding(path, kHeld);
  referenceFile(kHeld, kInserted);

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    testing::FailingVfs vfs;
    bool armed = false;
    int walWrites = 0;
    // Stops the close in the middle of its index build: some of the build's
    // pages are in the journal, its commit is not.
    vfs.beforeWrite([&](std::string_view name) {
      if (!armed || !name.ends_with("-wal") || ++walWrites < 3) return;
      const char c = 'x';
      if (::write(ready[1], &c, 1) != 1) ::_exit(5);
      ::sleep(30);  // killed here
      ::_exit(6);
    });
    SqliteEngineOptions o = runOptions();
    o.commitOperations = 1000;
    o.commitIntervalMs = 1000000;
    o.writeCacheKiB = 64;
    SqliteRecordManager writer(o);
    EngineFile f{writer, path};
    if (f.open() != kStatusOk || !lookUpKey0(f)) ::_exit(3);
    if (!insertRun(f, 2, kInserted) || writer.commitAll() != kStatusOk) ::_exit(4);
    armed = true;
    f.close();
    ::_exit(7);  // the close ended without being stopped
  }
  ::close(ready[1]);
  char c = 0;
  const bool stopped = ::read(ready[0], &c, 1) == 1;
  ::close(ready[0]);
  if (!stopped) ::kill(child, SIGKILL);
  ASSERT_TRUE(stopped);

  // Meanwhile a reader sees every committed record, and a key whose index is
  // left out still answers in its order (SQLite scans the table for it).
  std::string integrity;
  EXPECT_EQ(countRecords(path), kHeld + kInserted);
  EXPECT_EQ(indexesOf(path), Names{"rf_key0"});
  const auto whileBuilding = keyOrders(path);

  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  EXPECT_EQ(countRecords(path, &integrity), kHeld + kInserted);
  EXPECT_EQ(integrity, "ok");
  EXPECT_EQ(indexesOf(path), Names{"rf_key0"});

  // The next writer builds the indexes again, even one that writes nothing.
  {
    SqliteRecordManager next(fastOptions());
    EngineFile f{next, path};
    ASSERT_EQ(f.open(), kStatusOk);
    ASSERT_EQ(f.close(), kStatusOk);
  }
  EXPECT_EQ(indexesOf(path), kAllIndexes);
  EXPECT_EQ(countRecords(path, &integrity), kHeld + kInserted);
  EXPECT_EQ(integrity, "ok");
  const auto expected = keyOrders(reference);
  EXPECT_EQ(whileBuilding, expected);
  EXPECT_EQ(keyOrders(path), expected);
}

// A run looks up each body of an object before it inserts it: a look-up
// that misses tells which stretch of key 0 holds nothing, and the next ones
// in it need no seek while the write group lasts. Checked against a model of
// the file, with records already there, short groups, and another program
// that writes into a stretch seen empty between two groups.
TEST_F(LargeRunTest, LookUpsInAStretchSeenEmptyAnswerAsTheFileDoes) {
  SqliteRecordManager engine(fastOptions());
  EngineFile f{engine, path};
  ASSERT_EQ(f.create(fileSpec(44, 4, positionsSegments())), kStatusOk);
  std::set<std::tuple<std::int32_t, std::uint16_t, std::uint16_t>> model;  // key 0 of every record
  std::mt19937 random(20270103);
  std::int32_t id = 0;
  auto insert = [&](EngineFile& g, std::int32_t object, std::uint16_t event, std::uint16_t body) {
    ASSERT_EQ(g.write(kOpInsert, positionRecord(object, event, body, static_cast<std::uint32_t>(random()), 0, ++id)),
              kStatusOk);
    model.insert({object, event, body});
  };
  // Event 2 of every third object, some bodies of event 1 of others.
  ASSERT_EQ(f.open(), kStatusOk);
  for (std::int32_t object = 1; object <= 300; ++object)
    for (std::uint16_t body = 257; body < 267; ++body) {
      if (object % 3 == 0) insert(f, object, 2, body);
      if (random() % 7 == 0) insert(f, object, 1, body);
    }
  ASSERT_EQ(f.close(), kStatusOk);

  SqliteEngineOptions o = fastOptions();
  o.commitOperations = 23;  // groups end inside an object's bodies
  SqliteRecordManager run(o);
  EngineFile r{run, path};
  ASSERT_EQ(r.open(), kStatusOk);
  std::vector<std::uint8_t> rec;
  for (std::int32_t object = 1; object <= 300 && !HasFailure(); ++object) {
    if (object % 50 == 0) {
      // Between two groups another program stores what this one looks up next.
      ASSERT_EQ(run.commitAll(), kStatusOk);
      SqliteRecordManager other(fastOptions());
      EngineFile g{other, path};
      ASSERT_EQ(g.open(), kStatusOk);
      if (model.count({object, 1, 260}) == 0) insert(g, object, 1, 260);
      ASSERT_EQ(g.close(), kStatusOk);
      // This one's next group starts with a write, not with a look-up.
      insert(r, 100000 + object, 1, 257);
    }
    for (std::uint16_t body = 257; body < 267; ++body) {
      SCOPED_TRACE(::testing::Message() << "object " << object << ", body " << body);
      r.setKey({static_cast<std::uint8_t>(object), static_cast<std::uint8_t>(object >> 8), 0, 0, 1, 0,
                static_cast<std::uint8_t>(body), static_cast<std::uint8_t>(body >> 8)});
      const bool stored = model.count({object, 1, body}) != 0;
      const std::int16_t st = r.read(kOpGetEqual, 0, rec);
      ASSERT_EQ(st, stored ? kStatusOk : kStatusKeyNotFound);
      if (stored) {
        EXPECT_EQ(loadI32(rec.data()), object);
        // Now and then the stored result is stale: rewritten in place.
        if (random() % 4 == 0) {
          ASSERT_EQ(r.write(kOpUpdate, rec), kStatusOk);
        }
      } else if (random() % 5 != 0) {  // a body that cannot be computed stores nothing
        insert(r, object, 1, body);
      }
    }
  }
  ASSERT_EQ(r.close(), kStatusOk);
  EXPECT_EQ(countRecords(path), static_cast<std::int64_t>(model.size()));
}

// A run closes its result files one after the other: the first close builds
// what every open file left out, each file in a thread of its own, and a
// build that fails is the failure of its own file's close only.
TEST_F(LargeRunTest, TheFirstCloseBuildsEveryFilesLeftOutIndexesAndEachFailureIsItsFilesOwn) {
  struct Case {
    const char* what;
    const char* failing;  // the file whose journal cannot be written during the closes
    std::int16_t firstClose;
    Names otherBetween;  // the other file's indexes between the two closes
    std::int16_t otherClose;
  };
  const Case cases[] = {
      {"both builds succeed", nullptr, kStatusOk, kAllIndexes, kStatusOk},
      {"the build of the file closed first fails", "ASPECTS.TMP-wal", kStatusCloseError, kAllIndexes, kStatusOk},
      {"the build of the other file fails", "PLANETS.TMP-wal", kStatusOk, Names{}, kStatusCloseError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir here;
    const std::string positions = here.file("PLANETS.TMP"), aspects = here.file("ASPECTS.TMP");
    testing::FailingVfs vfs;
    SqliteRecordManager engine(runOptions());
    EngineFile p{engine, positions}, a{engine, aspects};
    ASSERT_EQ(p.create(fileSpec(44, 4, positionsSegments())), kStatusOk);
    ASSERT_EQ(a.create(fileSpec(44, 4, positionsSegments())), kStatusOk);
    ASSERT_EQ(p.open(), kStatusOk);
    ASSERT_EQ(a.open(), kStatusOk);
    ASSERT_TRUE(insertRun(p, 1, 3000));
    ASSERT_TRUE(insertRun(a, 1, 2000));
    ASSERT_EQ(engine.commitAll(), kStatusOk);
    ASSERT_EQ(indexesOf(positions), Names{});
    ASSERT_EQ(indexesOf(aspects), Names{});

    if (c.failing != nullptr) vfs.failWrites(c.failing);
    EXPECT_EQ(a.close(), c.firstClose);  // the file opened last closes first
    EXPECT_EQ(indexesOf(positions), c.otherBetween);
    EXPECT_EQ(p.close(), c.otherClose);
    vfs.heal();

    // Every record is stored whatever failed; the next writer builds the rest.
    EXPECT_EQ(countRecords(positions), 3000);
    EXPECT_EQ(countRecords(aspects), 2000);
    for (const std::string& name : {positions, aspects}) {
      SqliteRecordManager next(fastOptions());
      EngineFile f{next, name};
      ASSERT_EQ(f.open(), kStatusOk);
      ASSERT_EQ(f.close(), kStatusOk);
      EXPECT_EQ(indexesOf(name), kAllIndexes);
    }
  }
}

}  // namespace
}  // namespace planets
