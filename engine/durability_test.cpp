// What the engine does when a write cannot land: a file another tool left in
// rollback-journal mode under a busy reader, a group that cannot be
// committed, a create that runs out of space or is killed, two creators of
// one name at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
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
using testing::fastOptions;
using testing::fileExists;
using testing::fileSpec;
using testing::positionRecord;
using testing::positionsSegments;
using testing::TempDir;

std::string pragmaText(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* s = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
    out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  sqlite3_finalize(s);
  sqlite3_close(db);
  return out;
}

std::vector<std::string> directoryEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class DurabilityTest : public ::testing::Test {
 protected:
  TempDir dir;
  SqliteRecordManager engine{fastOptions()};

  std::string created(const std::string& name) {
    EngineFile f{engine, dir.file(name)};
    EXPECT_EQ(f.create(fileSpec(44, 4, positionsSegments())), kStatusOk);
    return f.name;
  }
};

// A result file another tool left in rollback-journal mode, and a host that
// reads it in long read transactions one after another: our COMMIT must wait
// for the readers (never drop its group), and the file ends in WAL mode.
TEST_F(DurabilityTest, AFileInRollbackJournalModeUnderABusyReaderStoresEveryWrite) {
  const std::string path = created("PLANETS.TMP");
  ASSERT_EQ(pragmaText(path, "PRAGMA journal_mode = DELETE"), "delete");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) ::_exit(3);
    sqlite3_busy_timeout(db, 10000);
    bool told = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < end) {
      // Read transactions of 100 ms, back to back.
      sqlite3_exec(db, "BEGIN; SELECT count(*) FROM rf_record;", nullptr, nullptr, nullptr);
      if (!told) {
        const char c = 'r';
        if (::write(ready[1], &c, 1) != 1) ::_exit(4);
        told = true;
      }
      ::usleep(100 * 1000);
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    ::_exit(0);
  }
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);

  SqliteEngineOptions o = fastOptions();
  o.commitOperations = 100;
  o.commitIntervalMs = 20;
  SqliteRecordManager writer(o);
  EngineFile f{writer, path};
  ASSERT_EQ(f.open(), kStatusOk);
  constexpr std::int32_t kRecords = 1500;
  for (std::int32_t i = 0; i < kRecords; ++i) {
    // As the error policy does: a lock conflict is waited out and the call made again.
    std::int16_t st = kStatusRecordInUse;
    for (int attempt = 0; attempt < 200 && (st == kStatusRecordInUse || st == kStatusFileInUse); ++attempt) {
      st = f.write(kOpInsert, positionRecord(i, 1, 1, static_cast<std::uint32_t>(i)));
      if (st == kStatusRecordInUse) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(st, kStatusOk) << "record " << i;
  }
  ASSERT_EQ(f.close(), kStatusOk);
  int status = 0;
  ::waitpid(reader, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(countRecords(path), kRecords);
  EXPECT_EQ(pragmaText(path, "PRAGMA journal_mode"), "wal");
}

// A group that cannot be committed is lost for good: its file, and the later
// file whose group went with it, answer 74 to every call until closed; the
// earlier file goes on. Nothing of the lost groups is reported as stored.
TEST_F(DurabilityTest, AGroupThatCannotBeCommittedLeavesItsFilesFailingUntilClosed) {
  testing::FailingVfs vfs;
  SqliteEngineOptions o = fastOptions();
  o.commitOperations = 4;
  o.commitIntervalMs = 1000000;
  SqliteRecordManager writer(o);
  const std::string names[] = {created("OBJECTS.TMP"), created("PLANETS.TMP"), created("ASPECTS.TMP")};
  EngineFile first{writer, names[0]}, failing{writer, names[1]}, later{writer, names[2]};
  for (EngineFile* f : {&first, &failing, &later}) ASSERT_EQ(f->open(), kStatusOk);
  for (std::int32_t i = 0; i < 3; ++i)
    for (EngineFile* f : {&first, &failing, &later})
      ASSERT_EQ(f->write(kOpInsert, positionRecord(i, 1, 1, 1)), kStatusOk);
  vfs.failWrites("PLANETS.TMP-wal");
  // The fourth write of the first file makes every group due.
  EXPECT_EQ(first.write(kOpInsert, positionRecord(3, 1, 1, 1)), kStatusOk);
  vfs.heal();
  ASSERT_GT(vfs.failures(), 0);
  std::vector<std::uint8_t> rec, stat;
  for (EngineFile* f : {&failing, &later}) {
    SCOPED_TRACE(f->name);
    EXPECT_EQ(f->read(kOpGetFirst, 0, rec), kStatusWritesLost);
    EXPECT_EQ(f->write(kOpInsert, positionRecord(9, 1, 1, 1)), kStatusWritesLost);
    EXPECT_EQ(f->stat(stat), kStatusWritesLost);
    EXPECT_EQ(f->close(), kStatusWritesLost);
    EXPECT_EQ(countRecords(f->name), 0);
    ASSERT_EQ(f->open(), kStatusOk) << "reopened, the file is usable";
    EXPECT_EQ(f->write(kOpInsert, positionRecord(9, 1, 1, 1)), kStatusOk);
    EXPECT_EQ(f->close(), kStatusOk);
    EXPECT_EQ(countRecords(f->name), 1);
  }
  EXPECT_EQ(first.read(kOpGetFirst, 0, rec), kStatusOk);
  EXPECT_EQ(first.close(), kStatusOk);
  EXPECT_EQ(countRecords(names[0]), 4);
}

// Where the file system cannot hold a WAL (no shared memory), a file in
// rollback-journal mode is read but never written half-safe: every write is
// refused with 41 and the file stays as it was; a create fails so too and
// leaves the name free. Reading alone converts nothing.
TEST_F(DurabilityTest, AFileThatCannotHoldAWalIsReadButNeverWritten) {
  const std::string path = created("PLANETS.TMP");
  std::vector<std::uint8_t> rec;
  {
    EngineFile f{engine, path};
    ASSERT_EQ(f.open(), kStatusOk);
    ASSERT_EQ(f.write(kOpInsert, positionRecord(1, 1, 1, 1)), kStatusOk);
    ASSERT_EQ(f.close(), kStatusOk);
  }
  ASSERT_EQ(pragmaText(path, "PRAGMA journal_mode = DELETE"), "delete");
  {
    SqliteRecordManager reader(fastOptions());
    EngineFile f{reader, path};
    ASSERT_EQ(f.open(), kStatusOk);
    EXPECT_EQ(f.read(kOpGetFirst, 0, rec), kStatusOk);
    EXPECT_EQ(f.close(), kStatusOk);
    EXPECT_EQ(pragmaText(path, "PRAGMA journal_mode"), "delete") << "a file only read keeps its mode";
  }

  testing::FailingVfs vfs;
  vfs.withoutSharedMemory(".TMP");
  SqliteRecordManager writer(fastOptions());
  EngineFile f{writer, path};
  ASSERT_EQ(f.open(), kStatusOk);
  EXPECT_EQ(f.read(kOpGetFirst, 0, rec), kStatusOk);
  EXPECT_EQ(f.write(kOpInsert, positionRecord(2, 1, 1, 1)), kStatusOperationNotAllowed);
  EXPECT_EQ(f.write(kOpInsert, positionRecord(3, 1, 1, 1)), kStatusOperationNotAllowed) << "refused every time";
  EXPECT_EQ(f.close(), kStatusOk);
  EXPECT_EQ(countRecords(path), 1);
  EXPECT_EQ(pragmaText(path, "PRAGMA journal_mode"), "delete");

  TempDir other;
  EngineFile made{writer, other.file("ASPECTS.TMP")};
  EXPECT_EQ(made.create(fileSpec(44, 4, positionsSegments())), kStatusOperationNotAllowed);
  EXPECT_EQ(directoryEntries(other.path()), std::vector<std::string>{});
}

bool isJournal(std::string_view name) {
  for (std::string_view suffix : {"-wal", "-shm", "-journal"})
    if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix) return true;
  return false;
}

// A create that cannot write or sync its file (a full disk) leaves the name
// free and nothing behind, and a create once there is room again succeeds.
TEST_F(DurabilityTest, ACreateThatCannotCompleteLeavesTheNameFreeAndARetrySucceeds) {
  const struct {
    const char* name;
    std::function<bool(std::string_view)> which;
    int code;
  } cases[] = {
      {"the temporary file itself is full",
       [](std::string_view n) { return n.find("PLANETS.TMP.") != std::string_view::npos && !isJournal(n); },
       SQLITE_FULL},
      {"its journal is full", [](std::string_view n) { return n.find("PLANETS.TMP.") != std::string_view::npos && isJournal(n); },
       SQLITE_FULL},
      {"the device fails", [](std::string_view n) { return n.find("PLANETS.TMP.") != std::string_view::npos; },
       SQLITE_IOERR_WRITE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir caseDir;
    testing::FailingVfs vfs;
    EngineFile f{engine, caseDir.file("PLANETS.TMP")};
    vfs.failWrites(c.which, c.code);
    EXPECT_NE(f.create(fileSpec(44, 4, positionsSegments())), kStatusOk);
    vfs.heal();
    EXPECT_GT(vfs.failures(), 0);
    EXPECT_EQ(directoryEntries(caseDir.path()), std::vector<std::string>{});
    EXPECT_EQ(f.open(), kStatusFileNotFound);
    ASSERT_EQ(f.create(fileSpec(44, 4, positionsSegments())), kStatusOk);
    ASSERT_EQ(f.open(), kStatusOk);
    EXPECT_EQ(f.write(kOpInsert, positionRecord(1, 1, 1, 1)), kStatusOk);
    EXPECT_EQ(f.close(), kStatusOk);
    std::string integrity;
    EXPECT_EQ(countRecords(f.name, &integrity), 1);
    EXPECT_EQ(integrity, "ok");
  }
}

// A creator killed while it works leaves its temporary; the next create
// removes such temporaries, and only those: not one a live creator holds,
// nor files of other names.
TEST_F(DurabilityTest, CreateRemovesTemporariesNoCreatorHolds) {
  const std::string abandoned = dir.file("PLANETS.TMP.creating.a1B2c3"), held = dir.file("PLANETS.TMP.creating.zZ9yY8");
  for (const std::string& path : {abandoned, abandoned + "-journal", held, dir.file("PLANETS.TMP.creating.old"),
                                  dir.file("PLANETS.TMP.backup"), dir.file("ASPECTS.TMP.creating.a1B2c3")})
    testing::writeFile(path, "left behind");
  const int holder = ::open(held.c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  created("PLANETS.TMP");
  ::close(holder);
  EXPECT_EQ(directoryEntries(dir.path()),
            (std::vector<std::string>{"ASPECTS.TMP.creating.a1B2c3", "PLANETS.TMP", "PLANETS.TMP.backup",
                                      "PLANETS.TMP.creating.old", "PLANETS.TMP.creating.zZ9yY8"}));
}

// Two programs create the same file at once. The one that finds the file
// missing removes stale journals beside the name; it must not do so once
// the other has made the file and written to its WAL. Creates in one
// directory therefore follow one another: here the second create waits
// while the directory is locked, during which the other program puts its
// file in place and commits a record into the WAL.
TEST_F(DurabilityTest, ASecondCreatorNeverRemovesTheFirstOnesJournal) {
  const std::string path = dir.file("PLANETS.TMP");
  TempDir elsewhere;
  EngineFile made{engine, elsewhere.file("PLANETS.TMP")};
  ASSERT_EQ(made.create(fileSpec(44, 4, positionsSegments())), kStatusOk);

  const int dirLock = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dirLock, 0);
  ASSERT_EQ(::flock(dirLock, LOCK_EX), 0);
  std::atomic<bool> done{false};
  std::int16_t second = -1;
  std::thread racer([&] {
    SqliteRecordManager other(fastOptions());
    EngineFile f{other, path};
    second = f.create(fileSpec(44, 4, positionsSegments()));
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done) << "a create runs while another holds the directory";

  // The first program's file appears, with a commit in its WAL.
  ASSERT_EQ(std::rename(made.name.c_str(), path.c_str()), 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "PRAGMA wal_autocheckpoint = 0; "
                         "INSERT INTO rf_record VALUES(1, zeroblob(44), x'00', x'01', x'02', x'03')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  ::flock(dirLock, LOCK_UN);
  ::close(dirLock);
  racer.join();
  EXPECT_EQ(second, kStatusFileExists);
  EXPECT_TRUE(fileExists(path + "-wal"));
  EXPECT_EQ(countRecords(path), 1);
  sqlite3_close(db);
}

}  // namespace
}  // namespace planets
