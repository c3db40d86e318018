// The record manager on SQLite: one SQLite database per record file, at
// exactly the file name given to open and create. The on-disk schema is
// described in docs/record-files.md.
//
// Writes are grouped: the first write opens a write transaction (BEGIN
// IMMEDIATE) that is committed after commitOperations writes, after
// commitIntervalMs, at close, when this engine is about to report a lock
// conflict (so that no lock is held while the caller waits), and when the
// engine is destroyed. Killing the process loses at most the writes of the
// open groups; the file itself stays consistent (WAL journal).
//
// The groups of all files of one engine are committed together: whenever
// one is due, every open group is committed, in the order the files were
// opened. A file opened later may hold records derived from an earlier
// one's (aspects from positions); a kill therefore never leaves the later
// file's writes committed while the earlier file's writes of the same span
// are lost. If a group cannot be committed, or SQLite rolls it back, the
// groups of the files opened after it are rolled back too, and each of
// those files answers every later call with 74 until it is closed.
//
// Transactions (operations 19, 20, 21; see engine/record_manager.h) suspend
// the automatic commits: the groups open inside one are committed at end,
// in the order the files were opened, or rolled back at abort.
//
// Other processes reading the same file see the committed groups only.
// Consecutive reads share one read snapshot, ended on the same occasions as a
// write group: changes of other processes show within commitIntervalMs.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/front_end.h"
#include "engine/record_manager.h"

struct sqlite3_stmt;

namespace planets {

struct SqliteEngineOptions {
  // How long SQLite waits for a lock before the call returns 84 or 85.
  int busyTimeoutMs = 200;
  // A write group is committed once it is this old (checked on every call)...
  int commitIntervalMs = 250;
  // ...or holds this many writes.
  int commitOperations = 50000;
  // A COMMIT that finds the file locked by a reader (a file in rollback
  // journal mode) is tried again for this long before its group is given up.
  int commitWaitMs = 30000;
  // Page cache of each open file that is only read, in KiB. A run's memory
  // must not grow with the size of its files, and lookups by key need only
  // the upper levels of each index in memory (the operating system caches
  // the rest of the file, and memory-mapped reads take it from there).
  int cacheKiB = 1024;
  // Page cache of a file from its first write on, in KiB: the pages a write
  // group changes stay in memory until the commit instead of being written
  // out early and read back. The environment variable PLANETS_CACHE_MIB sets
  // it for the program (programEngineOptions()).
  int writeCacheKiB = 16384;
  // Bytes of each file SQLite reads through a memory map (0: none).
  std::int64_t mmapBytes = std::int64_t{1} << 30;
  // A written file's journal is copied back into the database once it holds
  // this many pages (SQLite's default is 1,000).
  int walCheckpointPages = 8192;
  // The first write group into an empty file leaves out the indexes that can
  // be built after the records are in (engine/deferred_indexes.h).
  bool deferIndexes = true;
  // A file that held records when it was first written leaves them out too
  // once this handle has inserted at least this many records into it, and
  // at least one for every deferAfterShare records the file held: from then
  // on, building those indexes again at the close costs less than keeping
  // them up to date.
  std::int64_t deferAfterInserts = 50000;
  std::int64_t deferAfterShare = 8;
};

class SqliteRecordManager final : public engine::FrontEnd {
 public:
  explicit SqliteRecordManager(SqliteEngineOptions options = {});
  // Commits and closes every file still open.
  ~SqliteRecordManager() override;

  // Commits every open write group now. Returns the first failing status, or
  // 0; 37 inside a transaction (nothing is committed then).
  std::int16_t commitAll() override;

  // Number of files this engine has open.
  int openFileCount() const;

  // The file's SQLite data version as its current read snapshot sees it
  // (one is begun when none is open, as a read would begin it): another
  // connection's commit shows in the next snapshot, which begins on the same
  // occasions as for reads (after commitIntervalMs and the rest).
  bool changeCounter(std::uint8_t* positionBlock, std::uint64_t& counter) override;

  struct OpenFile;  // one open record file (internal)

 private:
  using Call = engine::Call;
  // Commits the groups that are due, then engine::dispatch; a lock conflict
  // releases every lock and snapshot before the caller waits.
  std::int16_t run(Call& c) override;
  using Handles = engine::HandleTable<OpenFile>;
  template <class Engine>
  friend std::int16_t engine::dispatch(Engine& e, engine::Call& c);
  template <class Engine, class File>
  friend std::int16_t engine::dispatchOperation(Engine& e, File& f, engine::Call& c);

  // The open file of a live position block, or nullptr (also for a file
  // closed inside a transaction and kept for its end).
  OpenFile* lookup(const std::uint8_t* positionBlock);
  std::vector<OpenFile*> inOpeningOrder() const;

  // The verbs of engine::dispatch, one an operation.
  // open: the SQLite database at exactly `name`, read-only for
  // engine::kOpenReadOnly; the block refers to it after 0, is unchanged
  // otherwise. No position until the first read or write.
  std::int16_t open(std::uint8_t* positionBlock, const std::string& name, std::int16_t mode);
  // create: a new empty file of the layout in c.data (59 when one exists
  // that is not the same empty file).
  std::int16_t create(const std::string& name, Call& c);
  // close: commits f's records, then builds the indexes it left out (17 when
  // only that fails), together with those every other open file left out,
  // which then has none to build at its own close (one that fails is built
  // again there); inside a transaction f is kept until end or abort.
  // The block is zero after it; f's status 74 is returned once more.
  std::int16_t close(std::uint8_t* positionBlock, OpenFile* f);
  // refused: a write inside a transaction that lost its writes gives 74.
  std::int16_t refused(OpenFile& f, Call& c) const;
  std::int16_t operate(OpenFile& f, Call& c);
  std::int16_t stat(OpenFile& f, Call& c);
  // write (insert and update): after 0 the position is on the record
  // written, on the insert's key number or the update's current key; after
  // any other status the position is as it was.
  std::int16_t write(OpenFile& f, Call& c);
  // remove: after 0 the position is off the record, get-next and
  // get-previous go on from its place.
  std::int16_t remove(OpenFile& f);
  // read (every get operation): after 0 or 22 the position is on the record
  // found and the key buffer holds its key value; after 4 or 9 the position
  // is unchanged.
  std::int16_t read(OpenFile& f, Call& c);
  // get-next and get-equal inside a snapshot, on the kept cursor of the file.
  std::int16_t scanRead(OpenFile& f, Call& c, std::size_t k, const std::uint8_t* bound, std::size_t boundLength);
  // The row statement s is on as the answer of read c on key k.
  std::int16_t deliverRow(OpenFile& f, Call& c, std::size_t k, sqlite3_stmt* s, const std::uint8_t* bound);
  std::int16_t beginTransaction();
  std::int16_t endTransaction();
  std::int16_t abortTransaction();
  // The keys whose value `record` changes against the stored record `id`
  // (bit k = key k); 10 when a key that may not change would.
  std::int16_t changedKeysOf(OpenFile& f, std::int64_t id, const std::uint8_t* record, std::uint32_t& changed);

  // ---- write groups
  struct GroupCommit {
    std::int16_t caller = 0;  // status of the caller's own commit (0 without one)
    std::int16_t first = 0;   // first failing status of any file
  };
  // Commits the write group of every open file, in the order the files were
  // opened, and ends the read snapshot of `caller` (of every file with
  // endReads). Once a group cannot be committed, the groups of the files
  // opened after it are rolled back. A group that cannot be committed, and
  // every group rolled back with it, leaves its file with the sticky
  // status 74.
  GroupCommit commitGroups(const OpenFile* caller, bool endReads);
  // The write group of `lost` is gone: roll back those of files opened after
  // it (inside a transaction: those of every file), each left with status 74.
  void dropGroupsAfter(const OpenFile* lost);
  // A write statement failed with SQLite code rc: its status, after dropping
  // the later groups when SQLite rolled the file's whole group back (74).
  std::int16_t failedWrite(OpenFile* f, int rc);
  // Builds the indexes of `keys` that f is without, in its write group.
  std::int16_t buildDeferredIndexes(OpenFile* f, std::uint32_t keys);
  // Builds every index each file of `files` is without, each file in a
  // thread of its own (each is its own connection), each in a write group
  // of its own that is left open. The status of each, in the same order.
  std::vector<std::int16_t> buildDeferredIndexesTogether(const std::vector<OpenFile*>& files);
  // Counts a write of f's group; at commitOperations every group is committed.
  std::int16_t endWrite(OpenFile* f);
  // Commits every group once one has reached commitIntervalMs; ends read
  // snapshots of that age.
  void commitExpired();
  // Ends the read snapshot of every file (they hold no writes).
  void endReadSnapshots();
  // Frees the files closed inside the transaction that just ended.
  void releaseDetached();

  SqliteEngineOptions options_;
  std::unique_ptr<Handles> handles_;  // the open files, by position block
  bool transaction_ = false;      // between begin and end or abort
  bool transactionLost_ = false;  // a file of the transaction lost its writes
};

// The engine options of the program: the defaults, with writeCacheKiB from
// PLANETS_CACHE_MIB (whole MiB, 1 to 4096) when that is set.
SqliteEngineOptions programEngineOptions();

}  // namespace planets
