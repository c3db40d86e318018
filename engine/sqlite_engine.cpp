#include "engine/sqlite_engine.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "engine/deferred_indexes.h"
#include "engine/file_schema.h"
#include "engine/front_end.h"
#include "engine/key_encoding.h"
#include "engine/sqlite_support.h"
#include "records/bytes.h"

namespace planets {

namespace {

using Clock = std::chrono::steady_clock;
using engine::extractKey;
using engine::Key;
using engine::keyColumn;
using engine::Layout;
using engine::mapError;
using engine::prepare;
using engine::Segment;
using engine::Statement;
using engine::StepGuard;
using engine::storedKey;

using engine::Call;
using engine::kOpenReadOnly;

// The magic of this engine's position blocks (engine::HandleTable). The
// current position itself is kept with the handle.
constexpr std::array<std::uint8_t, 4> kBlockMagic = {'P', 'R', 'M', '1'};

// A key column holds the bare key value. Every index entry of SQLite ends
// with the record id, so the index orders equal values by id, which is
// insertion order, and a position (value, id) is one seek away.
// kAfter and kBefore seek from a position, the pair (stored value, id).
// kScanFrom and kScanAfter are kGreaterOrEqual and kAfter without the limit
// of one row: a cursor that later reads of the same key may step on.
enum KeyQuery {
  kFirst, kLast, kGreater, kGreaterOrEqual, kLess, kLessOrEqual, kAfter, kBefore, kScanFrom, kScanAfter,
  kKeyQueryCount
};

// How many rows a get-equal steps a kept cursor forward before it seeks
// afresh instead.
constexpr int kScanSteps = 8;
// Lookups in no order (the towns of the objects walked) find the value
// sought ahead of the cursor but rarely within those steps, and pay the
// steps on top of the seek. After this many get-equals in a row whose steps
// did not reach it, the cursor is stepped only on every kScanRetry-th
// get-equal ahead of it, so that reads back in key order are soon stepped
// again.
constexpr int kFruitlessScans = 2;
constexpr int kScanRetry = 16;

}  // namespace

// ---------------------------------------------------------------------------

struct SqliteRecordManager::OpenFile {
  // The connection outlives the statements below (members end in reverse).
  engine::Database db;
  std::string path;
  Layout layout;
  std::uint32_t generation = 0;
  const SqliteEngineOptions* options = nullptr;

  Statement insertStmt, deleteStmt, byIdStmt, maxIdStmt, countStmt;
  Statement beginStmt, beginReadStmt, commitStmt, rollbackStmt, dataVersionStmt;
  std::map<std::uint32_t, Statement> updateStmts;  // by the set of keys whose value changes
  std::vector<std::array<Statement, kKeyQueryCount>> keyStmts;

  // Write group, or read snapshot: consecutive reads share one read
  // transaction (one lock round instead of one per read), ended like a
  // write group after the interval, before a write, on a lock conflict and
  // at close.
  bool inTransaction = false;
  bool inReadTransaction = false;
  int groupOperations = 0;
  Clock::time_point groupStart{};
  std::int64_t nextId = 1;
  // The file has been seen in WAL mode (checked before its first write).
  bool walChecked = false;
  // kStatusWritesLost once a write group of the file was rolled back; every
  // later call returns it until close.
  std::int16_t lostStatus = 0;
  // Closed inside a transaction after being written: no position block
  // refers to it any more; end or abort commits or rolls it back and frees it.
  bool detached = false;
  // How long a COMMIT that finds the file locked is tried again, and how
  // long the switch to WAL waits for readers.
  std::chrono::milliseconds commitWait{0};
  int busyTimeoutMs = 0;

  engine::Position position;

  // Scratch for stored key columns of one record.
  std::vector<std::array<std::uint8_t, kMaxKeyLength>> columns;
  std::vector<std::size_t> columnLengths;

  // Opened for writing (not read-only).
  bool writable = false;
  // The page cache and checkpoint policy of a written file are in force.
  bool writeTuned = false;
  // The first write group has looked whether the file was empty.
  bool emptyChecked = false;
  std::uint32_t keysRead = 0;  // bit k: key k was read since open
  std::uint32_t deferred = 0;  // bit k: the index of key k is not in the file

  // Every record of the file was written through this handle since it was
  // empty, and no other connection has committed since (checked at the
  // start of each write group through SQLite's data version). Inside a
  // write group, which no other connection can change, the file then holds
  // no value of key k above highest[k]: a get-equal above it is sure to miss
  // and needs no lookup. (A group rolled back only removes records, which
  // leaves the bound true.)
  bool knowsAll = false;
  std::int64_t dataVersion = 0;
  std::vector<std::array<std::uint8_t, kMaxKeyLength>> highest;
  std::uint32_t hasHighest = 0;  // bit k: highest[k] holds a value

  // A cursor on key scanKey kept open between get-next and get-equal calls
  // inside one snapshot: the run walks the objects and looks up their events
  // in key order, and the next record is then one step on, not a new descent
  // from the root. It sees what a fresh seek in the same snapshot would see,
  // as long as this handle writes nothing: every write, commit and rollback
  // closes it. scanId and scanValue are the row it is on.
  sqlite3_stmt* scan = nullptr;  // one of keyStmts
  std::size_t scanKey = 0;
  std::int64_t scanId = 0;
  std::array<std::uint8_t, kMaxKeyLength> scanValue{};
  std::size_t scanLength = 0;

  // Get-equals in a row whose steps on the kept cursor fell short, and the
  // get-equals ahead of it since one was last stepped (kFruitlessScans).
  int fruitlessScans = 0;
  int unsteppedScans = 0;

  void endScan() {
    if (scan != nullptr) sqlite3_reset(scan);
    scan = nullptr;
  }

  // Whether a get-equal ahead of the kept cursor steps it (else it seeks).
  bool stepWorthTrying() {
    if (fruitlessScans < kFruitlessScans || ++unsteppedScans >= kScanRetry) {
      unsteppedScans = 0;
      return true;
    }
    return false;
  }

  int prepareRecordStatements() {
    const std::size_t n = layout.keys.size();
    std::string cols, params;
    for (std::size_t k = 0; k < n; ++k) {
      cols += ", " + keyColumn(k);
      params += ", ?" + std::to_string(k + 3);
    }
    sqlite3* d = db.get();
    const std::pair<Statement*, std::string> all[] = {
        {&insertStmt, "INSERT INTO rf_record(id, data" + cols + ") VALUES(?1, ?2" + params + ")"},
        {&deleteStmt, "DELETE FROM rf_record WHERE id = ?1"},
        {&byIdStmt, "SELECT data FROM rf_record WHERE id = ?1"},
        {&maxIdStmt, "SELECT max(id) FROM rf_record"},
        {&countStmt, "SELECT count(*) FROM rf_record"},
        {&beginStmt, "BEGIN IMMEDIATE"},
        {&beginReadStmt, "BEGIN"},
        {&commitStmt, "COMMIT"},
        {&rollbackStmt, "ROLLBACK"},
        {&dataVersionStmt, "PRAGMA data_version"},
    };
    for (const auto& [stmt, sql] : all)
      if (const int rc = prepare(d, sql, *stmt, true); rc != SQLITE_OK) return rc;
    keyStmts.clear();
    keyStmts.resize(n);
    columns.assign(n, {});
    columnLengths.assign(n, 0);
    highest.assign(n, {});
    return SQLITE_OK;
  }

  // The update that rewrites the record and the key columns in `changed`
  // (bit k = key k), prepared on first use. Parameters as the insert.
  int updateStatement(std::uint32_t changed, sqlite3_stmt** out) {
    Statement& s = updateStmts[changed];
    if (!s) {
      std::string sql = "UPDATE rf_record SET data = ?2";
      for (std::size_t k = 0; k < layout.keys.size(); ++k)
        if (changed & (1u << k)) sql += ", " + keyColumn(k) + " = ?" + std::to_string(k + 3);
      sql += " WHERE id = ?1";
      if (const int rc = prepare(db.get(), sql, s, true); rc != SQLITE_OK) {
        updateStmts.erase(changed);
        return rc;
      }
    }
    *out = s.get();
    return SQLITE_OK;
  }

  // The statement of one key query, prepared on first use.
  int keyStatement(std::size_t k, KeyQuery q, sqlite3_stmt** out) {
    Statement& s = keyStmts[k][q];
    if (!s) {
      const std::string c = keyColumn(k);
      // The index on the key column ends with the id, so it gives both the
      // range and the order (value, id) without a sort. The collation named
      // on the id's bound changes no integer comparison; it lets SQLite's
      // planner seek on the pair instead of on the value alone, which would
      // step over every earlier duplicate of the value.
      std::string where;
      switch (q) {
        case kGreater: where = c + " > ?1"; break;
        case kGreaterOrEqual:
        case kScanFrom: where = c + " >= ?1"; break;
        case kLess: where = c + " < ?1"; break;
        case kLessOrEqual: where = c + " <= ?1"; break;
        case kAfter:
        case kScanAfter: where = "(" + c + ", id) > (?1, ?2 COLLATE BINARY)"; break;
        case kBefore: where = "(" + c + ", id) < (?1, ?2 COLLATE BINARY)"; break;
        default: break;
      }
      const char* order = q == kLast || q == kLess || q == kLessOrEqual || q == kBefore ? " DESC" : "";
      std::string sql = "SELECT id, data, " + c + " FROM rf_record";
      if (!where.empty()) sql += " WHERE " + where;
      sql += " ORDER BY " + c + order + ", id" + order;
      if (q != kScanFrom && q != kScanAfter) sql += " LIMIT 1";
      if (const int rc = prepare(db.get(), sql, s, true); rc != SQLITE_OK) return rc;
    }
    *out = s.get();
    return SQLITE_OK;
  }

  bool transactionOpen() const { return inTransaction || inReadTransaction; }
  // The open write group holds records written through this handle; one
  // without holds at most the building of deferred indexes, and losing it
  // loses no record.
  bool groupHoldsRecords() const { return inTransaction && groupOperations > 0; }

  // Steps a statement that returns no row and resets it.
  static int run(const Statement& s) {
    const int rc = sqlite3_step(s.get());
    sqlite3_reset(s.get());
    return rc;
  }

  // Reads run inside the write group when one is open, else inside a read snapshot.
  void beginRead() {
    if (transactionOpen()) return;
    // Without a snapshot each read runs on its own, which is as correct.
    if (run(beginReadStmt) != SQLITE_DONE) return;
    inReadTransaction = true;
    groupStart = Clock::now();
  }

  // A read failed: start the next one from a fresh snapshot.
  void endRead() {
    if (inReadTransaction) commit();
  }

  // Starts the write group if none is open. 84 when another program holds the lock.
  std::int16_t beginWrite() {
    endScan();
    if (inTransaction) return kStatusOk;
    if (inReadTransaction) commit();  // a read snapshot cannot become a write
    if (!walChecked) {
      const std::int16_t st = engine::switchToWal(db.get(), busyTimeoutMs);
      if (st != kStatusOk && st != kStatusRecordInUse) return st;
      walChecked = st == kStatusOk;
    }
    int rc = run(beginStmt);
    if (rc != SQLITE_DONE) return mapError(rc, true);
    {
      StepGuard g{maxIdStmt.get()};
      rc = sqlite3_step(maxIdStmt.get());
      if (rc != SQLITE_ROW) {
        const std::int16_t st = mapError(rc, true);
        sqlite3_reset(maxIdStmt.get());
        rollback();
        return st;
      }
      nextId = sqlite3_column_int64(maxIdStmt.get(), 0) + 1;
    }
    inTransaction = true;
    groupOperations = 0;
    groupStart = Clock::now();
    tuneForWriting();
    return kStatusOk;
  }

  // A file that is written gets the larger page cache (files that are only
  // read get by with the upper levels of their indexes and memory-mapped
  // reads) and checkpoints less often, so that a page written in several
  // groups is copied into the database once rather than once a group. The
  // first write group into an empty file leaves out the indexes that can be
  // built after the records are in (engine/deferred_indexes.h).
  void tuneForWriting() {
    if (!writeTuned) {
      writeTuned = true;
      // Pragmas take no bound values; the texts hold only our own integers.
      // A pragma that fails leaves SQLite's default, which is as safe: they
      // change speed and memory, not what is stored or when it is durable.
      const std::string cache = "PRAGMA cache_size = " + std::to_string(-std::max(options->writeCacheKiB, 64));
      engine::exec(db.get(), cache.c_str());
      const std::string checkpoint =
          "PRAGMA wal_autocheckpoint = " + std::to_string(std::max(options->walCheckpointPages, 1));
      engine::exec(db.get(), checkpoint.c_str());
    }
    trackHighestKeys();
    if (!emptyChecked) {
      emptyChecked = true;
      const std::uint32_t keys = engine::deferrableKeys(layout, keysRead, deferred);
      if (options->deferIndexes && nextId == 1 && keys != 0) {
        if (engine::dropIndexes(db.get(), keys) == SQLITE_OK) {
          deferred |= keys;
        } else {
          refreshDeferred();
        }
      }
    }
  }

  // At the start of a write group: begins knowing every record when the
  // file is empty, stops when another connection has committed since.
  void trackHighestKeys() {
    std::int64_t version = -1;
    if (sqlite3_step(dataVersionStmt.get()) == SQLITE_ROW) version = sqlite3_column_int64(dataVersionStmt.get(), 0);
    sqlite3_reset(dataVersionStmt.get());
    if (version < 0) {
      knowsAll = false;
    } else if (!emptyChecked && nextId == 1) {
      knowsAll = true;
      hasHighest = 0;
    } else if (version != dataVersion) {
      knowsAll = false;
    }
    dataVersion = version;
  }

  // After a write of the record whose stored keys are in `columns`.
  void noteWrittenKeys() {
    if (!knowsAll) return;
    for (std::size_t k = 0; k < layout.keys.size(); ++k) {
      const std::size_t n = columnLengths[k];
      if ((hasHighest & (1u << k)) == 0 || std::memcmp(columns[k].data(), highest[k].data(), n) > 0) {
        std::memcpy(highest[k].data(), columns[k].data(), n);
        hasHighest |= 1u << k;
      }
    }
  }

  // A get-equal of this stored value of key k cannot find a record.
  bool surelyMissing(std::size_t k, const std::uint8_t* value, std::size_t length) const {
    if (!inTransaction || !knowsAll) return false;
    return (hasHighest & (1u << k)) == 0 || std::memcmp(value, highest[k].data(), length) > 0;
  }

  // Reads which indexes the file is without (after a rollback, which undoes
  // a drop). When the file cannot be read now, the next build finds out.
  void refreshDeferred() {
    std::uint32_t missing = 0;
    if (engine::missingIndexes(db.get(), layout, missing) == SQLITE_OK) deferred = missing;
  }

  void rollback() {
    endScan();
    const bool wrote = inTransaction;
    // A ROLLBACK that fails leaves nothing to keep: SQLite rolls the
    // transaction back when it cannot go on, and the connection is then in
    // autocommit again.
    if (!sqlite3_get_autocommit(db.get())) run(rollbackStmt);
    inTransaction = false;
    inReadTransaction = false;
    if (wrote && writable) refreshDeferred();
  }

  std::int16_t commit() {
    endScan();
    if (!transactionOpen()) return kStatusOk;
    int rc = run(commitStmt);
    // A COMMIT that finds the file locked (a reader of a file in rollback
    // journal mode) leaves the transaction open: try it again, each step
    // waiting out SQLite's busy timeout, rather than lose the group.
    const auto deadline = Clock::now() + commitWait;
    while (inTransaction && (rc & 0xFF) == SQLITE_BUSY && !sqlite3_get_autocommit(db.get()) &&
           Clock::now() < deadline)
      rc = run(commitStmt);
    if (rc == SQLITE_DONE || inReadTransaction) {
      if (rc != SQLITE_DONE) rollback();  // a snapshot holds nothing to lose
      inTransaction = false;
      inReadTransaction = false;
      return kStatusOk;
    }
    const std::int16_t st = mapError(rc, true);
    rollback();
    return st;
  }

  // After a write statement failed: SQLite may have rolled the whole group
  // back (disk full, I/O error). true when the group was lost so.
  bool noteFailedWrite() {
    if (inTransaction && sqlite3_get_autocommit(db.get())) {
      inTransaction = false;
      if (writable) refreshDeferred();
      return true;
    }
    return false;
  }

  // Stored key columns of a record into `columns`.
  void computeColumns(const std::uint8_t* record) {
    for (std::size_t k = 0; k < layout.keys.size(); ++k)
      columnLengths[k] = storedKey(layout, layout.keys[k], record, columns[k].data());
  }

  // Binds id, record and key columns; the first SQLite failure (a record too
  // big for SQLite, no memory), or SQLITE_OK.
  int bindRecord(sqlite3_stmt* s, std::int64_t id, const std::uint8_t* record, std::uint16_t length) {
    int rc = sqlite3_bind_int64(s, 1, id);
    if (rc == SQLITE_OK) rc = sqlite3_bind_blob(s, 2, record, length, SQLITE_STATIC);
    // An update names only the key columns it changes: ?3.. up to the last of them.
    const auto keys = std::min<std::size_t>(layout.keys.size(),
                                            static_cast<std::size_t>(std::max(sqlite3_bind_parameter_count(s) - 2, 0)));
    for (std::size_t k = 0; k < keys && rc == SQLITE_OK; ++k)
      rc = sqlite3_bind_blob(s, static_cast<int>(k + 3), columns[k].data(), static_cast<int>(columnLengths[k]),
                             SQLITE_STATIC);
    return rc;
  }
};

// ---------------------------------------------------------------------------

SqliteRecordManager::SqliteRecordManager(SqliteEngineOptions options)
    : options_(options), handles_(std::make_unique<Handles>(kBlockMagic)) {}

SqliteRecordManager::~SqliteRecordManager() {
  // A transaction that was never ended is abandoned: its files stay as they
  // were at begin, as if the process had died.
  if (transaction_) abortTransaction();
  // The records first, then the indexes left out while they were filled,
  // as a close does.
  commitGroups(nullptr, true);
  for (OpenFile* f : inOpeningOrder())
    if (f->lostStatus == kStatusOk) buildDeferredIndexes(f, f->deferred);
  commitGroups(nullptr, true);
  handles_->slots().clear();
}

int SqliteRecordManager::openFileCount() const {
  return static_cast<int>(
      std::count_if(handles_->slots().begin(), handles_->slots().end(), [](const auto& f) { return f != nullptr && !f->detached; }));
}

std::int16_t SqliteRecordManager::commitAll() {
  if (transaction_) return kStatusTransactionActive;
  return commitGroups(nullptr, true).first;
}

SqliteRecordManager::OpenFile* SqliteRecordManager::lookup(const std::uint8_t* block) {
  OpenFile* f = handles_->lookup(block);
  return f == nullptr || f->detached ? nullptr : f;
}

std::vector<SqliteRecordManager::OpenFile*> SqliteRecordManager::inOpeningOrder() const {
  std::vector<OpenFile*> order;
  order.reserve(handles_->slots().size());
  for (const auto& f : handles_->slots())
    if (f) order.push_back(f.get());
  // Slots are reused, the generation only grows: it is the order of opening.
  std::sort(order.begin(), order.end(),
            [](const OpenFile* a, const OpenFile* b) { return a->generation < b->generation; });
  return order;
}

// ---- write groups

SqliteRecordManager::GroupCommit SqliteRecordManager::commitGroups(const OpenFile* caller, bool endReads) {
  GroupCommit result;
  bool lost = false;  // a write group of a file opened earlier could not be committed
  for (OpenFile* f : inOpeningOrder()) {
    const bool writing = f->inTransaction;
    if (!writing && !(f->inReadTransaction && (endReads || f == caller))) continue;
    const bool records = f->groupHoldsRecords();
    std::int16_t st = kStatusOk;
    if (writing && lost && records) {
      // A file opened earlier lost its group: this one may hold what was
      // derived from those writes, and must not outlive them.
      f->rollback();
      st = kStatusWritesLost;
    } else if (const std::int16_t committed = f->commit(); committed != kStatusOk && writing) {
      if (!records) {
        // Only an index build was lost: every record stays as committed and
        // the index is missed again (the rollback read which), to be built
        // by the next writer. The caller learns it; nothing is sticky.
        if (f == caller) result.caller = committed;
        continue;
      }
      st = kStatusWritesLost;
      lost = true;
    }
    if (st != kStatusOk) {
      f->lostStatus = st;
      if (result.first == kStatusOk) result.first = st;
    }
    if (f == caller) result.caller = st;
  }
  return result;
}

void SqliteRecordManager::dropGroupsAfter(const OpenFile* lostFile) {
  for (OpenFile* f : inOpeningOrder()) {
    // Inside a transaction every file goes with the one that lost its writes.
    if (f == lostFile || !f->inTransaction || (!transaction_ && f->generation <= lostFile->generation)) continue;
    f->rollback();
    f->lostStatus = kStatusWritesLost;
  }
  if (transaction_) transactionLost_ = true;
}

std::int16_t SqliteRecordManager::failedWrite(OpenFile* f, int rc) {
  const bool records = f->groupHoldsRecords();
  if (!f->noteFailedWrite() || !records) return mapError(rc, true);
  // SQLite rolled the file's whole group back (disk full, I/O error).
  f->lostStatus = kStatusWritesLost;
  dropGroupsAfter(f);
  return kStatusWritesLost;
}

std::int16_t SqliteRecordManager::buildDeferredIndexes(OpenFile* f, std::uint32_t keys) {
  keys &= f->deferred;
  if (!f->writable || keys == 0) return kStatusOk;
  if (const std::int16_t st = f->beginWrite(); st != kStatusOk) return st;
  if (const int rc = engine::buildIndexes(f->db.get(), f->layout, keys); rc != SQLITE_OK) return failedWrite(f, rc);
  f->deferred &= ~keys;
  return kStatusOk;
}

std::int16_t SqliteRecordManager::endWrite(OpenFile* f) {
  if (++f->groupOperations < options_.commitOperations || transaction_) return kStatusOk;
  return commitGroups(f, false).caller;
}

void SqliteRecordManager::commitExpired() {
  const auto now = Clock::now();
  const auto interval = std::chrono::milliseconds(options_.commitIntervalMs);
  bool groupExpired = false;
  for (auto& f : handles_->slots()) {
    if (!f || now - f->groupStart < interval) continue;
    if (f->inTransaction) {
      groupExpired = true;
    } else if (f->inReadTransaction) {
      f->commit();  // a read snapshot ends alone: it holds no writes
    }
  }
  if (groupExpired && !transaction_) commitGroups(nullptr, false);
}

void SqliteRecordManager::endReadSnapshots() {
  for (auto& f : handles_->slots())
    if (f && f->inReadTransaction) f->commit();
}

// ---- the call

std::int16_t SqliteRecordManager::run(Call& c) {
  commitExpired();
  const std::int16_t st = engine::dispatch(*this, c);
  if (st == kStatusRecordInUse || st == kStatusFileInUse) {
    // The caller is going to wait: hold no lock and no snapshot meanwhile.
    // A transaction keeps its write locks: its groups are not ours to commit.
    if (transaction_) {
      endReadSnapshots();
    } else {
      commitGroups(lookup(c.positionBlock), true);
    }
  }
  return st;
}

std::int16_t SqliteRecordManager::refused(OpenFile&, Call& c) const {
  return engine::isWrite(c.op) && transaction_ && transactionLost_ ? kStatusWritesLost : kStatusOk;
}

std::int16_t SqliteRecordManager::operate(OpenFile& f, Call& c) { return engine::dispatchOperation(*this, f, c); }

// ---- operations

std::int16_t SqliteRecordManager::open(std::uint8_t* positionBlock, const std::string& name, std::int16_t mode) {
  if (OpenFile* old = lookup(positionBlock)) close(positionBlock, old);
  struct stat st{};
  if (::stat(name.c_str(), &st) != 0) return engine::errnoStatus(errno, kStatusFileNotFound);
  if (!S_ISREG(st.st_mode)) return kStatusInvalidFileName;

  auto f = std::make_unique<OpenFile>();
  f->path = name;
  f->options = &options_;
  f->writable = mode != kOpenReadOnly;
  f->commitWait = std::chrono::milliseconds(options_.commitWaitMs);
  f->busyTimeoutMs = options_.busyTimeoutMs;
  const int flags = (mode == kOpenReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(engine::plainPath(name).c_str(), &raw, flags, nullptr);
  f->db.reset(raw);
  if (rc != SQLITE_OK) return mapError(rc, false, raw);
  sqlite3_busy_timeout(raw, options_.busyTimeoutMs);
  // A pragma takes no bound values; the text holds only our own integer.
  const std::string cache = "PRAGMA cache_size = " + std::to_string(-std::max(options_.cacheKiB, 64));
  // Reads through memory-mapped pages need no system call a page, and the
  // pages are the operating system's own cache, not this process's memory.
  const std::string mmap = "PRAGMA mmap_size = " + std::to_string(std::max<std::int64_t>(options_.mmapBytes, 0));
  rc = engine::exec(raw, "PRAGMA synchronous = NORMAL");
  if (rc == SQLITE_OK) rc = engine::exec(raw, cache.c_str());
  if (rc == SQLITE_OK) rc = engine::exec(raw, mmap.c_str());
  if (rc != SQLITE_OK) return mapError(rc, false, raw);

  if (const std::int16_t layoutStatus = engine::readLayout(raw, f->layout); layoutStatus != kStatusOk)
    return layoutStatus;
  rc = f->prepareRecordStatements();
  if (rc != SQLITE_OK) return (rc & 0xFF) == SQLITE_BUSY ? kStatusFileInUse : kStatusNotRecordFile;
  // A file left without some of its indexes (a program killed while filling
  // it) gets them again from this writer: before a read on their key, at close.
  if (f->writable) {
    rc = engine::missingIndexes(raw, f->layout, f->deferred);
    if (rc != SQLITE_OK) return mapError(rc, false, raw);
  }

  handles_->add(positionBlock, std::move(f));
  return kStatusOk;
}

std::int16_t SqliteRecordManager::create(const std::string& name, Call& c) {
  if (c.data == nullptr || c.dataLength < kLayoutBlockHeaderSize) return kStatusDataBufferTooShort;
  Layout layout;
  if (const std::int16_t st = engine::parseFileSpec(c.data, c.dataLength, layout); st != kStatusOk) return st;
  return engine::createRecordFile(name, layout, options_.busyTimeoutMs);
}

std::int16_t SqliteRecordManager::close(std::uint8_t* positionBlock, OpenFile* f) {
  std::unique_ptr<OpenFile>& slot = handles_->slotOf(positionBlock);
  std::memset(positionBlock, 0, kPositionBlockSize);
  std::int16_t st = f->lostStatus;
  if (transaction_) {
    // The indexes left out while the file was filled are built inside the
    // transaction, which settles them with the records.
    const std::int16_t built = st == kStatusOk ? buildDeferredIndexes(f, f->deferred) : kStatusOk;
    if (f->inTransaction) {
      // Its writes belong to the transaction: end or abort settles them.
      f->detached = true;
      return st != kStatusOk ? st : built;
    }
    f->rollback();  // a read snapshot at most
    slot.reset();
    return st != kStatusOk ? st : built;
  }
  // The records first, in a commit of their own: an index that cannot be
  // built at the end (a full disk) must not take the file's last records
  // with it.
  if (const std::int16_t committed = commitGroups(f, false).caller; st == kStatusOk) st = committed;
  if (st == kStatusOk && f->deferred != 0) {
    // Then the indexes left out while the file was filled. Where they cannot
    // be built or committed, every record is stored all the same and the
    // next writer builds them: the close says that it did not finish (17),
    // not that writes were lost.
    std::int16_t built = buildDeferredIndexes(f, f->deferred);
    if (const std::int16_t committed = commitGroups(f, false).caller; built == kStatusOk) built = committed;
    if (built != kStatusOk) st = kStatusCloseError;
  }
  slot.reset();
  return st;
}

std::int16_t SqliteRecordManager::stat(OpenFile& f, Call& c) {
  const std::size_t need = engine::statBlockSize(f.layout);
  if (c.data == nullptr || c.dataLength < need) return kStatusDataBufferTooShort;
  f.beginRead();
  std::int64_t count = 0;
  {
    StepGuard g{f.countStmt.get()};
    const int rc = sqlite3_step(f.countStmt.get());
    if (rc != SQLITE_ROW) {
      sqlite3_reset(f.countStmt.get());
      f.endRead();
      return mapError(rc, false);
    }
    count = sqlite3_column_int64(f.countStmt.get(), 0);
  }
  engine::writeStatBlock(f.layout, count, c.data);
  c.dataLength = static_cast<std::uint16_t>(need);
  return kStatusOk;
}

std::int16_t SqliteRecordManager::write(OpenFile& f, Call& c) {
  const Layout& layout = f.layout;
  const std::size_t keyCount = layout.keys.size();
  const bool insert = c.op == kOpInsert;
  if (const std::int16_t st = engine::checkWrite(layout, insert, c.data, c.dataLength, c.keyNumber, f.position);
      st != kStatusOk)
    return st;
  if (const std::int16_t st = f.beginWrite(); st != kStatusOk) return st;
  const std::int64_t id = insert ? f.nextId : f.position.id;
  sqlite3_stmt* s = f.insertStmt.get();
  if (!insert) {
    std::uint32_t changedKeys = 0;
    if (const std::int16_t st = changedKeysOf(f, id, c.data, changedKeys); st != kStatusOk) return st;
    if (const int rc = f.updateStatement(changedKeys, &s); rc != SQLITE_OK) return mapError(rc, true);
  }
  f.computeColumns(c.data);
  {
    StepGuard g{s};
    if (const int rc = f.bindRecord(s, id, c.data, c.dataLength); rc != SQLITE_OK) return mapError(rc, true);
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE) return failedWrite(&f, rc);
  }
  f.noteWrittenKeys();
  if (insert) {
    ++f.nextId;
    if (keyCount > 0) {
      const auto k = static_cast<std::size_t>(c.keyNumber);
      f.position.set(k, id, f.columns[k].data(), f.columnLengths[k]);
      if (c.key != nullptr && c.keyLength >= layout.keys[k].length) extractKey(layout, layout.keys[k], c.data, c.key);
    }
  } else if (keyCount > 0) {
    f.position.set(f.position.key, id, f.columns[f.position.key].data(), f.columnLengths[f.position.key]);
  }
  return endWrite(&f);
}

std::int16_t SqliteRecordManager::changedKeysOf(OpenFile& f, std::int64_t id, const std::uint8_t* record,
                                                std::uint32_t& changed) {
  // Compare with the stored record: keys without the modifiable flag must
  // keep their value, and only the index entries of keys whose value
  // changes are rewritten.
  const Layout& layout = f.layout;
  sqlite3_stmt* s = f.byIdStmt.get();
  StepGuard g{s};
  if (const int rc = sqlite3_bind_int64(s, 1, id); rc != SQLITE_OK) return mapError(rc, true);
  const int rc = sqlite3_step(s);
  if (rc == SQLITE_DONE) return kStatusInvalidPositioning;  // deleted by another program
  if (rc != SQLITE_ROW) return mapError(rc, true);
  const auto* old = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 0));
  const auto oldLength = static_cast<std::size_t>(sqlite3_column_bytes(s, 0));
  if (old == nullptr || oldLength < layout.recordLength) return kStatusIoError;
  return engine::changedKeys(layout, old, record, changed);
}

std::int16_t SqliteRecordManager::remove(OpenFile& f) {
  if (!(f.position.hasPosition && f.position.onRecord)) return kStatusInvalidPositioning;
  if (const std::int16_t st = f.beginWrite(); st != kStatusOk) return st;
  {
    sqlite3_stmt* s = f.deleteStmt.get();
    StepGuard g{s};
    if (const int rc = sqlite3_bind_int64(s, 1, f.position.id); rc != SQLITE_OK) return mapError(rc, true);
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE) return failedWrite(&f, rc);
  }
  if (sqlite3_changes(f.db.get()) == 0) return kStatusInvalidPositioning;
  f.position.onRecord = false;  // get-next goes on from the deleted record's place
  return endWrite(&f);
}

std::int16_t SqliteRecordManager::read(OpenFile& f, Call& c) {
  const Layout& layout = f.layout;
  if (const std::int16_t st = engine::checkRead(layout, c.keyNumber, c.key, c.keyLength); st != kStatusOk) return st;
  const auto k = static_cast<std::size_t>(c.keyNumber);
  const Key& kd = layout.keys[k];
  f.keysRead |= 1u << k;
  if (const std::int16_t st = buildDeferredIndexes(&f, 1u << k); st != kStatusOk) return st;
  std::array<std::uint8_t, kMaxKeyLength> bound{};
  std::size_t boundLength = 0;
  if (const std::int16_t st = engine::readBound(layout, k, c.op, f.position, c.key, bound, boundLength);
      st != kStatusOk)
    return st;
  KeyQuery q = kFirst;
  switch (c.op) {
    case kOpGetFirst: q = kFirst; break;
    case kOpGetLast: q = kLast; break;
    case kOpGetNext:
    case kOpGetPrevious: q = c.op == kOpGetNext ? kAfter : kBefore; break;
    default:
      q = c.op == kOpGetEqual || c.op == kOpGetGreaterOrEqual ? kGreaterOrEqual
          : c.op == kOpGetGreater                             ? kGreater
          : c.op == kOpGetLess                                ? kLess
                                                              : kLessOrEqual;
  }
  if (c.op == kOpGetEqual && f.surelyMissing(k, bound.data(), kd.length)) return kStatusKeyNotFound;
  f.beginRead();
  // Inside a snapshot a cursor may stay open; on its own a read must not.
  if ((c.op == kOpGetNext || c.op == kOpGetEqual) && f.transactionOpen())
    return scanRead(f, c, k, bound.data(), boundLength);
  sqlite3_stmt* s = nullptr;
  if (const int rc = f.keyStatement(k, q, &s); rc != SQLITE_OK) return mapError(rc, false);
  StepGuard g{s};
  int rc = SQLITE_OK;
  if (q != kFirst && q != kLast) rc = sqlite3_bind_blob(s, 1, bound.data(), static_cast<int>(boundLength), SQLITE_STATIC);
  if (rc == SQLITE_OK && (q == kAfter || q == kBefore)) rc = sqlite3_bind_int64(s, 2, f.position.id);
  if (rc == SQLITE_OK) rc = sqlite3_step(s);
  if (rc == SQLITE_DONE) return c.op == kOpGetEqual ? kStatusKeyNotFound : kStatusEndOfFile;
  if (rc != SQLITE_ROW) {
    sqlite3_reset(s);
    f.endRead();
    return mapError(rc, false);
  }
  return deliverRow(f, c, k, s, bound.data());
}

std::int16_t SqliteRecordManager::deliverRow(OpenFile& f, Call& c, std::size_t k, sqlite3_stmt* s,
                                             const std::uint8_t* bound) {
  const Layout& layout = f.layout;
  const Key& kd = layout.keys[k];
  const std::int64_t id = sqlite3_column_int64(s, 0);
  const auto* record = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 1));
  const auto recordSize = static_cast<std::size_t>(sqlite3_column_bytes(s, 1));
  const auto* stored = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 2));
  const auto storedSize = static_cast<std::size_t>(sqlite3_column_bytes(s, 2));
  if (c.op == kOpGetEqual && (storedSize < kd.length || std::memcmp(stored, bound, kd.length) != 0))
    return kStatusKeyNotFound;
  if (record == nullptr || recordSize < layout.recordLength || stored == nullptr || storedSize != kd.length)
    return kStatusIoError;  // a row that create and insert never write: the file is damaged
  f.position.set(k, id, stored, storedSize);
  extractKey(layout, kd, record, c.key);
  return engine::copyRow(record, recordSize, c.data, c.dataLength);
}

std::int16_t SqliteRecordManager::scanRead(OpenFile& f, Call& c, std::size_t k, const std::uint8_t* bound,
                                           std::size_t boundLength) {
  const Key& kd = f.layout.keys[k];
  const bool next = c.op == kOpGetNext;
  int rc = SQLITE_ROW;
  bool onAnswer = false;  // the kept cursor is on the row a fresh seek would give
  if (f.scan != nullptr && f.scanKey == k) {
    sqlite3_stmt* s = f.scan;
    if (next) {
      // On the current record: the next one is one step on.
      if (f.scanId == f.position.id && f.scanLength == boundLength &&
          std::memcmp(f.scanValue.data(), bound, boundLength) == 0) {
        rc = sqlite3_step(s);
        onAnswer = true;
      }
    } else if (f.scanLength == kd.length && std::memcmp(f.scanValue.data(), bound, kd.length) < 0 &&
               f.stepWorthTrying()) {
      // Below the value sought: the first row at or above it is a few steps on.
      for (int i = 0; i < kScanSteps && !onAnswer; ++i) {
        rc = sqlite3_step(s);
        if (rc != SQLITE_ROW) {
          onAnswer = true;
          break;
        }
        const auto* v = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 2));
        const auto n = static_cast<std::size_t>(sqlite3_column_bytes(s, 2));
        onAnswer = v == nullptr || n != kd.length || std::memcmp(v, bound, kd.length) >= 0;
      }
      f.fruitlessScans = onAnswer ? 0 : f.fruitlessScans + 1;
    }
  }
  if (!onAnswer) {
    f.endScan();
    sqlite3_stmt* s = nullptr;
    if (const int prc = f.keyStatement(k, next ? kScanAfter : kScanFrom, &s); prc != SQLITE_OK)
      return mapError(prc, false);
    // The cursor outlives this call and the caller's bound: SQLite keeps its own copy.
    rc = sqlite3_bind_blob(s, 1, bound, static_cast<int>(boundLength), SQLITE_TRANSIENT);
    if (rc == SQLITE_OK && next) rc = sqlite3_bind_int64(s, 2, f.position.id);
    if (rc == SQLITE_OK) rc = sqlite3_step(s);
    f.scan = s;
    f.scanKey = k;
  }
  if (rc == SQLITE_DONE) {
    f.endScan();
    return next ? kStatusEndOfFile : kStatusKeyNotFound;
  }
  if (rc != SQLITE_ROW) {
    f.endScan();
    f.endRead();
    return mapError(rc, false);
  }
  sqlite3_stmt* s = f.scan;
  const auto* stored = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 2));
  const auto storedSize = static_cast<std::size_t>(sqlite3_column_bytes(s, 2));
  f.scanId = sqlite3_column_int64(s, 0);
  f.scanLength = stored != nullptr ? std::min(storedSize, f.scanValue.size()) : 0;
  if (f.scanLength > 0) std::memcpy(f.scanValue.data(), stored, f.scanLength);
  const std::int16_t st = deliverRow(f, c, k, s, bound);
  if (st == kStatusIoError) f.endScan();
  return st;
}

// ---- transactions

std::int16_t SqliteRecordManager::beginTransaction() {
  if (transaction_) return kStatusTransactionActive;
  // What was written before begin is not part of the transaction.
  if (const std::int16_t st = commitGroups(nullptr, true).first; st != kStatusOk) return st;
  transaction_ = true;
  transactionLost_ = false;
  return kStatusOk;
}

std::int16_t SqliteRecordManager::endTransaction() {
  if (!transaction_) return kStatusNoTransaction;
  transaction_ = false;
  std::int16_t st = commitGroups(nullptr, true).first;
  if (transactionLost_) st = kStatusWritesLost;
  transactionLost_ = false;
  releaseDetached();
  return st;
}

std::int16_t SqliteRecordManager::abortTransaction() {
  if (!transaction_) return kStatusNoTransaction;
  transaction_ = false;
  transactionLost_ = false;
  for (OpenFile* f : inOpeningOrder()) f->rollback();
  releaseDetached();
  return kStatusOk;
}

void SqliteRecordManager::releaseDetached() {
  for (auto& f : handles_->slots())
    if (f && f->detached) f.reset();
}

SqliteEngineOptions programEngineOptions() {
  SqliteEngineOptions options;
  if (const char* mib = std::getenv("PLANETS_CACHE_MIB"); mib != nullptr) {
    char* end = nullptr;
    const long value = std::strtol(mib, &end, 10);
    // Whole mebibytes from 1 to 4096; anything else keeps the default.
    if (end != mib && *end == '\0' && value >= 1 && value <= 4096) options.writeCacheKiB = static_cast<int>(value * 1024);
  }
  return options;
}

}  // namespace planets
