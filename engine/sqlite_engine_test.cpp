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

#include "engine/engine_test_support.h"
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
using testing::SegmentSpec;
using testing::TempDir;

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

// Beside what both engines answer for a create over an existing record file
// (record_manager_test.cpp): a file beside the program that is no record
// file at all is not replaced either, and a create leaves no temporary.
TEST_F(EngineTest, CreateNeverReplacesAFileThatIsNotOursAndLeavesNoTemporary) {
  EngineFile f = positions();
  ASSERT_EQ(f.write(kOpInsert, positionRecord(1, 1, 1, 1)), kStatusOk);
  ASSERT_EQ(f.close(), kStatusOk);
  EngineFile again{engine, f.name};
  EXPECT_EQ(again.create(fileSpec(44, 4, positionsSegments())), kStatusFileExists);
  testing::writeFile(dir.file("OTHER"), "x");
  EngineFile other{engine, dir.file("OTHER")};
  EXPECT_EQ(other.create(fileSpec(44, 4, positionsSegments())), kStatusFileExists);
  EXPECT_EQ(std::filesystem::file_size(dir.file("OTHER")), 1u);
  ASSERT_EQ(again.open(), kStatusOk);
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_LE(entries, 4);  // PLANETS.TMP (+ -wal, -shm while open), OTHER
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

// Writes are committed in groups; a process killed in the middle of a group
// loses that group only, and the file stays consistent. Other processes see
// the committed groups while the writer runs.
TEST_F(EngineTest, KilledWriterLosesOnlyItsOpenGroup) {
  { EngineFile f = positions(); ASSERT_EQ(f.close(), kStatusOk); }
  const std::string path = dir.file("PLANETS.TMP");
  testing::WriterToKill writer(path, 2500, [](std::int32_t i) {
    return positionRecord(i, 1, 1, static_cast<std::uint32_t>(i));
  });
  ASSERT_TRUE(writer.written());
  EXPECT_EQ(countRecords(path), 2000);  // committed groups are visible to others
  ASSERT_TRUE(writer.kill());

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

}  // namespace
}  // namespace planets
