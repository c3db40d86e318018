// Transactions of the SQLite engine: every file of the engine commits at end
// or rolls back at abort, nothing is committed on the engine's own occasions
// in between, and a process that dies inside one leaves the files as at begin.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/failing_vfs.h"
#include "engine/sqlite_engine.h"
#include "engine/test_support.h"

namespace planets {
namespace {

using testing::countRecords;
using testing::EngineFile;
using testing::fileSpec;
using testing::positionRecord;
using testing::positionsSegments;
using testing::TempDir;
using testing::transactionCall;

// Options under which a group outside a transaction would commit after a
// handful of writes or a few milliseconds.
SqliteEngineOptions eagerOptions() {
  SqliteEngineOptions o;
  o.busyTimeoutMs = 20;
  o.commitOperations = 5;
  o.commitIntervalMs = 10;
  return o;
}

class TransactionTest : public ::testing::Test {
 protected:
  TempDir dir;
  SqliteRecordManager engine{eagerOptions()};

  EngineFile file(const std::string& name) {
    EngineFile f{engine, dir.file(name)};
    EXPECT_EQ(f.create(fileSpec(44, 4, positionsSegments())), kStatusOk);
    EXPECT_EQ(f.open(), kStatusOk);
    return f;
  }
  static void insert(EngineFile& f, std::int32_t from, std::int32_t count) {
    for (std::int32_t i = from; i < from + count; ++i)
      ASSERT_EQ(f.write(kOpInsert, positionRecord(i, 1, 1, static_cast<std::uint32_t>(i))), kStatusOk);
  }
};

TEST_F(TransactionTest, EndCommitsEveryFileAndAbortRollsEveryOneBack) {
  const struct {
    const char* name;
    std::uint16_t ending;
    bool closeLaterFileInside;
    std::int64_t expected;  // records of each file afterwards
  } cases[] = {
      {"end", kOpEndTransaction, false, 13},
      {"end, the later file closed inside", kOpEndTransaction, true, 13},
      {"abort", kOpAbortTransaction, false, 1},
      {"abort, the later file closed inside", kOpAbortTransaction, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir caseDir;
    EngineFile a{engine, caseDir.file("PLANETS.TMP")}, b{engine, caseDir.file("ASPECTS.TMP")};
    for (EngineFile* f : {&a, &b}) {
      ASSERT_EQ(f->create(fileSpec(44, 4, positionsSegments())), kStatusOk);
      ASSERT_EQ(f->open(), kStatusOk);
      insert(*f, 0, 1);  // written before begin: not part of the transaction
    }
    ASSERT_EQ(transactionCall(engine, kOpBeginTransaction), kStatusOk);
    EXPECT_EQ(countRecords(a.name), 1);
    EXPECT_EQ(countRecords(b.name), 1);
    insert(a, 1, 12);  // past the write count of a group
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past its age
    std::vector<std::uint8_t> rec;
    ASSERT_EQ(a.read(kOpGetFirst, 0, rec), kStatusOk);
    insert(b, 1, 12);
    if (c.closeLaterFileInside) {
      ASSERT_EQ(b.close(), kStatusOk);
    }
    EXPECT_EQ(countRecords(a.name), 1) << "nothing commits inside the transaction";
    EXPECT_EQ(countRecords(b.name), 1);
    ASSERT_EQ(transactionCall(engine, c.ending), kStatusOk);
    EXPECT_EQ(countRecords(a.name), c.expected);
    EXPECT_EQ(countRecords(b.name), c.expected);
    EXPECT_EQ(engine.openFileCount(), c.closeLaterFileInside ? 1 : 2);
    // The files go on as before: a group commits on its own again.
    insert(a, 100, 5);
    EXPECT_EQ(countRecords(a.name), c.expected + 5);
    ASSERT_EQ(a.close(), kStatusOk);
    if (!c.closeLaterFileInside) {
      ASSERT_EQ(b.close(), kStatusOk);
    }
    EXPECT_EQ(engine.openFileCount(), 0);
  }
}

TEST_F(TransactionTest, BeginInsideOneGives37AndEndOrAbortWithoutOneGive39) {
  EngineFile a = file("PLANETS.TMP");
  EXPECT_EQ(transactionCall(engine, kOpEndTransaction), kStatusNoTransaction);
  EXPECT_EQ(transactionCall(engine, kOpAbortTransaction), kStatusNoTransaction);
  ASSERT_EQ(transactionCall(engine, kOpBeginTransaction), kStatusOk);
  insert(a, 0, 2);
  EXPECT_EQ(transactionCall(engine, kOpBeginTransaction), kStatusTransactionActive);
  EXPECT_EQ(engine.commitAll(), kStatusTransactionActive);
  EXPECT_EQ(countRecords(a.name), 0) << "the transaction goes on";
  EXPECT_EQ(transactionCall(engine, kOpEndTransaction), kStatusOk);
  EXPECT_EQ(countRecords(a.name), 2);
  EXPECT_EQ(transactionCall(engine, kOpEndTransaction), kStatusNoTransaction);
  EXPECT_EQ(a.close(), kStatusOk);
}

// A writer killed inside a transaction, after more writes and more time than
// a group holds and with one file closed, leaves both files as at begin; an
// engine that ends without end or abort does the same.
TEST_F(TransactionTest, AProgramThatDiesInsideOneLeavesEveryFileAsAtBegin) {
  for (const bool killed : {true, false}) {
    SCOPED_TRACE(killed ? "killed" : "engine destroyed");
    TempDir caseDir;
    const std::string aPath = caseDir.file("PLANETS.TMP"), bPath = caseDir.file("ASPECTS.TMP");
    for (const std::string& path : {aPath, bPath}) {
      EngineFile f{engine, path};
      ASSERT_EQ(f.create(fileSpec(44, 4, positionsSegments())), kStatusOk);
    }
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto writer = std::make_unique<SqliteRecordManager>(eagerOptions());
      EngineFile a{*writer, aPath}, b{*writer, bPath};
      if (a.open() != kStatusOk || b.open() != kStatusOk) ::_exit(3);
      auto put = [](EngineFile& f, std::int32_t i) {
        if (f.write(kOpInsert, positionRecord(i, 1, 1, static_cast<std::uint32_t>(i))) != kStatusOk) ::_exit(4);
      };
      for (std::int32_t i = 0; i < 3; ++i) put(a, i), put(b, i);
      if (transactionCall(*writer, kOpBeginTransaction) != kStatusOk) ::_exit(5);
      for (std::int32_t i = 3; i < 40; ++i) put(a, i), put(b, i);
      ::usleep(30 * 1000);
      for (std::int32_t i = 40; i < 50; ++i) put(b, i);
      if (b.close() != kStatusOk) ::_exit(6);
      if (!killed) {
        writer.reset();
        ::_exit(0);
      }
      const char c = 'x';
      if (::write(ready[1], &c, 1) != 1) ::_exit(7);
      ::sleep(30);  // killed here
      ::_exit(8);
    }
    ::close(ready[1]);
    char c = 0;
    if (killed) {
      ASSERT_EQ(::read(ready[0], &c, 1), 1);
      ::kill(child, SIGKILL);
    }
    ::close(ready[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (killed) {
      ASSERT_TRUE(WIFSIGNALED(status));
    } else {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    for (const std::string& path : {aPath, bPath}) {
      std::string integrity;
      EXPECT_EQ(countRecords(path, &integrity), 3) << path;
      EXPECT_EQ(integrity, "ok");
    }
  }
}

// End commits the files in the order they were opened. When one cannot be
// committed, it and every file after it keep nothing of the transaction and
// answer 74 until they are closed; the files before it are committed.
TEST_F(TransactionTest, AnEndThatCannotCommitIsAHardFailure) {
  const struct {
    const char* name;
    const char* failing;  // journal whose writes fail
    std::int64_t earlierRecords, laterRecords;
  } cases[] = {
      {"the later file fails", "ASPECTS.TMP-wal", 3, 0},
      {"the earlier file fails", "PLANETS.TMP-wal", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FailingVfs vfs;
    TempDir caseDir;
    SqliteRecordManager writer(eagerOptions());
    EngineFile a{writer, caseDir.file("PLANETS.TMP")}, b{writer, caseDir.file("ASPECTS.TMP")};
    for (EngineFile* f : {&a, &b}) {
      ASSERT_EQ(f->create(fileSpec(44, 4, positionsSegments())), kStatusOk);
      ASSERT_EQ(f->open(), kStatusOk);
    }
    ASSERT_EQ(transactionCall(writer, kOpBeginTransaction), kStatusOk);
    for (std::int32_t i = 0; i < 3; ++i) {
      ASSERT_EQ(a.write(kOpInsert, positionRecord(i, 1, 1, 1)), kStatusOk);
      ASSERT_EQ(b.write(kOpInsert, positionRecord(i, 1, 1, 1)), kStatusOk);
    }
    vfs.failWrites(c.failing);
    EXPECT_EQ(transactionCall(writer, kOpEndTransaction), kStatusWritesLost);
    vfs.heal();
    EXPECT_GT(vfs.failures(), 0);
    std::vector<std::uint8_t> rec;
    const bool earlierLost = c.earlierRecords == 0;
    EXPECT_EQ(a.read(kOpGetFirst, 0, rec), earlierLost ? kStatusWritesLost : kStatusOk);
    EXPECT_EQ(b.read(kOpGetFirst, 0, rec), kStatusWritesLost);
    EXPECT_EQ(b.write(kOpInsert, positionRecord(9, 1, 1, 1)), kStatusWritesLost) << "sticky";
    EXPECT_EQ(a.close(), earlierLost ? kStatusWritesLost : kStatusOk);
    EXPECT_EQ(b.close(), kStatusWritesLost);
    EXPECT_EQ(countRecords(a.name), c.earlierRecords);
    EXPECT_EQ(countRecords(b.name), c.laterRecords);
    ASSERT_EQ(b.open(), kStatusOk) << "a reopened file is usable again";
    EXPECT_EQ(b.close(), kStatusOk);
  }
}

}  // namespace
}  // namespace planets
