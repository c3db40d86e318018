// One record file open in the SQLite engine (engine/sqlite_engine.h): its
// connection and statements, its write group or read snapshot, its current
// position, the indexes it left out while it was filled, and the scan
// cursor kept between reads in key order. Internal to the engine: only
// engine/sqlite_engine.cpp includes it.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/deferred_indexes.h"
#include "engine/file_schema.h"
#include "engine/front_end.h"
#include "engine/key_encoding.h"
#include "engine/sqlite_engine.h"
#include "engine/sqlite_support.h"

namespace planets {

using engine::keyColumn;
using engine::Layout;
using engine::mapError;
using engine::prepare;
using engine::Statement;
using engine::StepGuard;
using engine::storedKey;

struct SqliteRecordManager::OpenFile {
  using Clock = std::chrono::steady_clock;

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
  static constexpr int kScanSteps = 8;
  // Lookups in no order (the towns of the objects walked) find the value
  // sought ahead of the cursor but rarely within those steps, and pay the
  // steps on top of the seek. After this many get-equals in a row whose steps
  // did not reach it, the cursor is stepped only on every kScanRetry-th
  // get-equal ahead of it, so that reads back in key order are soon stepped
  // again.
  static constexpr int kFruitlessScans = 2;
  static constexpr int kScanRetry = 16;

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
  // Records the file held at its first write group (the highest id then),
  // the records inserted through this handle since, and whether the indexes
  // have been left out for a large run into a file that held records.
  std::int64_t heldAtFirstWrite = 0;
  std::int64_t insertedSinceOpen = 0;
  bool runDeferChecked = false;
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
  // Transactions begun on the connection (read snapshots and write groups),
  // and the data version read in the one numbered snapshotVersionOf (the
  // change counter, changeCounter in sqlite_engine.h).
  std::uint64_t transactionsBegun = 0;
  std::uint64_t snapshotVersionOf = 0;
  std::int64_t snapshotVersion = 0;
  std::vector<std::array<std::uint8_t, kMaxKeyLength>> highest;
  std::uint32_t hasHighest = 0;  // bit k: highest[k] holds a value

  // A range of key gapKey's stored values that held no record when a
  // get-equal inside this write group missed: from gapLow (itself too
  // unless gapLowOpen) up to gapHigh, excluded (to the end without
  // gapHasHigh). Inside the group no other connection can write, and the
  // inserts of this handle move gapLow up to the value inserted, so a
  // get-equal in the range is sure to miss: a run that looks up each body of
  // an object before inserting it seeks once an object, not once a body.
  // Dropped at every commit and rollback, and at an update or a delete.
  bool hasGap = false;
  std::size_t gapKey = 0;
  std::array<std::uint8_t, kMaxKeyLength> gapLow{}, gapHigh{};
  bool gapLowOpen = false;
  bool gapHasHigh = false;

  // After a get-equal of `value` on key k found nothing at it: `next` is
  // the first stored value above it (nullptr: none).
  void noteGap(std::size_t k, const std::uint8_t* value, const std::uint8_t* next) {
    hasGap = inTransaction;
    if (!hasGap) return;
    const std::size_t n = layout.keys[k].length;
    gapKey = k;
    std::memcpy(gapLow.data(), value, n);
    gapLowOpen = false;
    gapHasHigh = next != nullptr;
    if (gapHasHigh) std::memcpy(gapHigh.data(), next, n);
  }

  // A get-equal of this stored value of key k cannot find a record: it is
  // in the range that held none.
  bool inGap(std::size_t k, const std::uint8_t* value) const {
    if (!hasGap || !inTransaction || k != gapKey) return false;
    const std::size_t n = layout.keys[k].length;
    const int low = std::memcmp(value, gapLow.data(), n);
    if (low < 0 || (low == 0 && gapLowOpen)) return false;
    return !gapHasHigh || std::memcmp(value, gapHigh.data(), n) < 0;
  }

  // After an insert of the record whose stored keys are in `columns`.
  void noteInsertedInGap() {
    if (!hasGap) return;
    const std::uint8_t* v = columns[gapKey].data();
    const std::size_t n = layout.keys[gapKey].length;
    if (gapHasHigh && std::memcmp(v, gapHigh.data(), n) >= 0) return;
    if (std::memcmp(v, gapLow.data(), n) < 0) return;
    std::memcpy(gapLow.data(), v, n);
    gapLowOpen = true;
  }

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
    ++transactionsBegun;
    groupStart = Clock::now();
  }

  // A read failed: start the next one from a fresh snapshot.
  void endRead() {
    if (inReadTransaction) commit();
  }

  // Starts the write group if none is open. 84 when another program holds
  // the lock. A group opened only to build indexes (`forRecords` false)
  // leaves none out.
  std::int16_t beginWrite(bool forRecords = true) {
    endScan();
    if (inTransaction) return kStatusOk;
    hasGap = false;
    if (inReadTransaction) commit();  // a read snapshot cannot become a write
    if (!walChecked) {
      const std::int16_t st = engine::switchToWal(db.get(), busyTimeoutMs);
      if (st != kStatusOk && st != kStatusRecordInUse) return st;
      walChecked = st == kStatusOk;
    }
    int rc = run(beginStmt);
    if (rc != SQLITE_DONE) return mapError(rc, true);
    ++transactionsBegun;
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
    tuneForWriting(forRecords);
    return kStatusOk;
  }

  // A file that is written gets the larger page cache (files that are only
  // read get by with the upper levels of their indexes and memory-mapped
  // reads) and checkpoints less often, so that a page written in several
  // groups is copied into the database once rather than once a group. The
  // first write group into an empty file leaves out the indexes that can be
  // built after the records are in (engine/deferred_indexes.h), and so does
  // the first group after this handle has inserted many records into a file
  // that held records (deferAfterInserts).
  void tuneForWriting(bool forRecords) {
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
      heldAtFirstWrite = nextId - 1;
      if (nextId == 1) leaveOutIndexes();
    } else if (forRecords && !runDeferChecked && heldAtFirstWrite > 0 && manyInserted()) {
      // Once only: a drop that a rollback undid is not tried again.
      runDeferChecked = true;
      leaveOutIndexes();
    }
  }

  // This handle has inserted enough records into a file that held records
  // for a rebuild at the close to cost less than the index inserts to come.
  bool manyInserted() const {
    const std::int64_t share = std::max<std::int64_t>(options->deferAfterShare, 1);
    return insertedSinceOpen >= std::max(options->deferAfterInserts, heldAtFirstWrite / share);
  }

  // Drops, in the write group just begun, the indexes no read has needed
  // since the file was opened; a key read later gets its index back first.
  void leaveOutIndexes() {
    const std::uint32_t keys = engine::deferrableKeys(layout, keysRead, deferred);
    if (!options->deferIndexes || keys == 0) return;
    if (engine::dropIndexes(db.get(), keys) == SQLITE_OK) {
      deferred |= keys;
    } else {
      refreshDeferred();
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

  // The data version inside the open transaction (its first call reads it,
  // which begins the snapshot if no read has yet); false when it cannot be read.
  bool versionOfSnapshot(std::int64_t& version) {
    if (!transactionOpen()) return false;
    if (snapshotVersionOf != transactionsBegun) {
      std::int64_t v = -1;
      if (sqlite3_step(dataVersionStmt.get()) == SQLITE_ROW) v = sqlite3_column_int64(dataVersionStmt.get(), 0);
      sqlite3_reset(dataVersionStmt.get());
      if (v < 0) return false;
      snapshotVersion = v;
      snapshotVersionOf = transactionsBegun;
    }
    version = snapshotVersion;
    return true;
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
    hasGap = false;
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
    hasGap = false;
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
      hasGap = false;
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

}  // namespace planets
