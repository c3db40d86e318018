// Test support for the engines' tests: a record file reached through the
// engine's call as the layer above reaches it, a positions record, a count
// of the records another connection sees, and the engines under test (the
// behaviour every engine shares runs on each: engine/record_manager_test.cpp).
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/pg_engine.h"
#include "engine/sqlite_engine.h"
#include "records/bytes.h"
#include "tests/support/server.h"

namespace planets::testing {

// One record file reached through the engine's call, as the layer above does.
struct EngineFile {
  RecordManager& engine;
  std::string name;
  std::array<std::uint8_t, kPositionBlockSize> block{};
  std::vector<std::uint8_t> key = std::vector<std::uint8_t>(64, 0);

  std::int16_t create(std::vector<std::uint8_t> fileSpec, std::int16_t mode = 0) {
    std::string n = name + '\0';
    auto length = static_cast<std::uint16_t>(fileSpec.size());
    return engine.call(kOpCreate, block.data(), fileSpec.data(), length, n.data(), static_cast<std::uint16_t>(n.size()),
                       mode);
  }
  std::int16_t open(std::int16_t mode = 0) {
    std::string n = name + '\0';
    std::uint16_t length = 0;
    return engine.call(kOpOpen, block.data(), nullptr, length, n.data(), static_cast<std::uint16_t>(n.size()), mode);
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
inline std::vector<std::uint8_t> positionRecord(std::int32_t object, std::uint16_t event, std::uint16_t body,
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

inline SqliteEngineOptions fastOptions() {
  SqliteEngineOptions o;
  o.busyTimeoutMs = 20;
  return o;
}

inline std::int64_t countRecords(const std::string& path, std::string* integrity = nullptr) {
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

// The names of a file's indexes as another connection sees them, and those
// of a positions file whose four key indexes are all there.
using IndexNames = std::set<std::string>;
inline const IndexNames kAllKeyIndexes = {"rf_key0", "rf_key1", "rf_key2", "rf_key3"};

inline IndexNames indexesOf(const std::string& path) {
  sqlite3* db = nullptr;
  IndexNames names;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'index'", -1, &s, nullptr) == SQLITE_OK)
      while (sqlite3_step(s) == SQLITE_ROW) names.insert(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return names;
}

// Begin, end or abort of a transaction (they name no file).
inline std::int16_t transactionCall(RecordManager& engine, std::uint16_t operation) {
  std::array<std::uint8_t, kPositionBlockSize> block{};
  std::uint16_t length = 0;
  return engine.call(operation, block.data(), nullptr, length, nullptr, 0, 0);
}

// ---- The engines under test.

using ::planets::test::EngineKind;
using ::planets::test::engineName;
using ::planets::test::kNoServerMessage;
using ::planets::test::testServer;

struct EngineTimings {
  int lockWaitMs = 20;
  int commitIntervalMs = 250;
  int commitOperations = 50000;
};

// PostgreSQL options of a base in `baseDirectory` on the test server: the
// base's schema is derived from the directory, so every test has its own.
inline PgEngineOptions testPgOptions(const std::string& baseDirectory, EngineTimings t = {}) {
  PgEngineOptions o;
  o.conninfo = testServer();
  o.schema = pgSchemaForBase(baseDirectory);
  o.baseDirectory = baseDirectory;
  o.lockTimeoutMs = t.lockWaitMs;
  o.commitIntervalMs = t.commitIntervalMs;
  o.commitOperations = t.commitOperations;
  return o;
}

// A new engine of `kind` for record files in `baseDirectory`.
inline std::unique_ptr<RecordManager> makeEngine(EngineKind kind, const std::string& baseDirectory,
                                                 EngineTimings t = {}) {
  if (kind == EngineKind::postgres) return std::make_unique<PgRecordManager>(testPgOptions(baseDirectory, t));
  SqliteEngineOptions o;
  o.busyTimeoutMs = t.lockWaitMs;
  o.commitIntervalMs = t.commitIntervalMs;
  o.commitOperations = t.commitOperations;
  return std::make_unique<SqliteRecordManager>(o);
}

// Removes the schema of a PostgreSQL test base with everything in it.
inline void dropTestSchema(const std::string& baseDirectory) {
  ::planets::test::dropServerSchema(pgSchemaForBase(baseDirectory));
}

// Records of a file as a new connection of the same engine sees them
// (committed ones only); -1 when the file cannot be opened.
inline std::int64_t committedRecords(EngineKind kind, const std::string& baseDirectory, const std::string& name) {
  auto reader = makeEngine(kind, baseDirectory);
  EngineFile f{*reader, name};
  if (f.open() != kStatusOk) return -1;
  std::vector<std::uint8_t> s(665, 0);
  auto length = static_cast<std::uint16_t>(s.size());
  const std::int16_t st = reader->call(kOpStat, f.block.data(), s.data(), length, f.key.data(), 64, 0);
  f.close();
  return st == kStatusOk ? loadU32(s.data() + kLayoutBlockRecordCount) : -1;
}

// A writer in a child process that is killed in the middle of its work: it
// inserts the records `record(1)` … `record(count)` into the file at `path`
// in write groups of 1,000 (so the last count % 1000 stay uncommitted),
// tells the parent when the last insert has returned, and waits there to be
// killed. Status codes of a child that fails: 3 open, 4 insert, 5 pipe.
class WriterToKill {
 public:
  template <typename Record>
  WriterToKill(const std::string& path, std::int32_t count, Record record) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      SqliteEngineOptions o;
      o.commitOperations = 1000;
      o.commitIntervalMs = 1000000;
      SqliteRecordManager writer(o);
      EngineFile f{writer, path};
      if (f.open() != kStatusOk) ::_exit(3);
      for (std::int32_t i = 1; i <= count; ++i)
        if (f.write(kOpInsert, record(i)) != kStatusOk) ::_exit(4);
      const char c = 'x';
      if (::write(ready[1], &c, 1) != 1) ::_exit(5);
      ::sleep(30);  // killed here, with its last group open
      ::_exit(6);
    }
    ::close(ready[1]);
    readyFd_ = ready[0];
  }
  ~WriterToKill() {
    if (child_ > 0 && !reaped_) kill();
    if (readyFd_ >= 0) ::close(readyFd_);
  }
  WriterToKill(const WriterToKill&) = delete;
  WriterToKill& operator=(const WriterToKill&) = delete;

  // True once the child has made every insert (false when it could not start
  // or failed on the way).
  bool written() {
    char c = 0;
    return child_ > 0 && readyFd_ >= 0 && ::read(readyFd_, &c, 1) == 1;
  }
  // Kills the child and reaps it; true when SIGKILL is what ended it.
  bool kill() {
    if (child_ <= 0) return false;
    ::kill(child_, SIGKILL);
    int status = 0;
    ::waitpid(child_, &status, 0);
    reaped_ = true;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

 private:
  pid_t child_ = -1;
  int readyFd_ = -1;
  bool reaped_ = false;
};

}  // namespace planets::testing
