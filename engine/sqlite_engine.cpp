#include "engine/sqlite_engine.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/deferred_indexes.h"
#include "engine/file_schema.h"
#include "engine/front_end.h"
#include "engine/key_encoding.h"
#include "engine/sqlite_open_file.h"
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

using KeyQuery = SqliteRecordManager::OpenFile::KeyQuery;
using enum SqliteRecordManager::OpenFile::KeyQuery;
constexpr int kScanSteps = SqliteRecordManager::OpenFile::kScanSteps;

}  // namespace

// ---------------------------------------------------------------------------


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
  std::vector<OpenFile*> building;
  for (OpenFile* f : inOpeningOrder())
    if (f->lostStatus == kStatusOk) building.push_back(f);
  buildDeferredIndexesTogether(building);
  commitGroups(nullptr, true);
  handles_->slots().clear();
}

int SqliteRecordManager::openFileCount() const {
  return static_cast<int>(
      std::count_if(handles_->slots().begin(), handles_->slots().end(), [](const auto& f) { return f != nullptr && !f->detached; }));
}

bool SqliteRecordManager::changeCounter(std::uint8_t* positionBlock, std::uint64_t& counter) {
  // The snapshots that are due end first, as before any read.
  commitExpired();
  OpenFile* f = lookup(positionBlock);
  if (f == nullptr || f->lostStatus != kStatusOk) return false;
  f->beginRead();
  std::int64_t version = 0;
  if (!f->versionOfSnapshot(version)) return false;
  counter = static_cast<std::uint64_t>(version);
  return true;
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
  if (const std::int16_t st = f->beginWrite(false); st != kStatusOk) return st;
  if (const int rc = engine::buildIndexes(f->db.get(), f->layout, keys); rc != SQLITE_OK) return failedWrite(f, rc);
  f->deferred &= ~keys;
  return kStatusOk;
}

std::vector<std::int16_t> SqliteRecordManager::buildDeferredIndexesTogether(const std::vector<OpenFile*>& files) {
  std::vector<std::int16_t> status(files.size(), kStatusOk);
  std::vector<int> rc(files.size(), SQLITE_OK);
  std::vector<std::size_t> building;
  for (std::size_t i = 0; i < files.size(); ++i) {
    OpenFile* f = files[i];
    if (!f->writable || f->deferred == 0) continue;
    status[i] = f->beginWrite(false);
    if (status[i] == kStatusOk) building.push_back(i);
  }
  // The builds share the memory one build alone would sort in.
  const int sharing = static_cast<int>(std::max<std::size_t>(building.size(), 1));
  const auto build = [&](std::size_t i) {
    rc[i] = engine::buildIndexes(files[i]->db.get(), files[i]->layout, files[i]->deferred, sharing);
  };
  // Each connection is used by one thread at a time, which SQLite allows
  // unless it was built without threads. A thread that cannot be had leaves
  // its build to this one.
  std::vector<std::thread> helpers;
  std::vector<std::size_t> here;
  for (std::size_t n = 0; n < building.size(); ++n) {
    const std::size_t i = building[n];
    if (n == 0 || sqlite3_threadsafe() == 0) {
      here.push_back(i);
      continue;
    }
    try {
      helpers.emplace_back(build, i);
    } catch (const std::system_error&) {
      here.push_back(i);
    }
  }
  for (const std::size_t i : here) build(i);
  for (std::thread& t : helpers) t.join();
  for (const std::size_t i : building) {
    if (rc[i] == SQLITE_OK) {
      files[i]->deferred = 0;
    } else {
      status[i] = failedWrite(files[i], rc[i]);
    }
  }
  return status;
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
    // The other open files' are built at the same time: a run closes its
    // result files one after the other once it has written them all. A
    // file that is written on after it keeps its indexes up to date.
    std::vector<OpenFile*> together{f};
    for (OpenFile* other : inOpeningOrder())
      if (other != f && !other->detached && other->lostStatus == kStatusOk && !other->groupHoldsRecords())
        together.push_back(other);
    std::int16_t built = buildDeferredIndexesTogether(together).front();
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
    f.noteInsertedInGap();
  } else {
    f.hasGap = false;  // the update may move a record into the range
  }
  if (insert) {
    ++f.nextId;
    ++f.insertedSinceOpen;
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
  f.hasGap = false;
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
  if (c.op == kOpGetEqual && (f.surelyMissing(k, bound.data(), kd.length) || f.inGap(k, bound.data())))
    return kStatusKeyNotFound;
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
    if (!next) f.noteGap(k, bound, nullptr);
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
  if (st == kStatusKeyNotFound && f.scanLength == kd.length) f.noteGap(k, bound, f.scanValue.data());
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
