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
// groups of the files opened after it are rolled back too.
//
// Other processes reading the same file see the committed groups only.
// Consecutive reads share one read snapshot, ended on the same occasions as a
// write group: changes of other processes show within commitIntervalMs.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/record_manager.h"

namespace planets {

struct SqliteEngineOptions {
  // How long SQLite waits for a lock before the call returns 84 or 85.
  int busyTimeoutMs = 200;
  // A write group is committed once it is this old (checked on every call)...
  int commitIntervalMs = 250;
  // ...or holds this many writes.
  int commitOperations = 50000;
  // Page cache of each open file, in KiB. A run's memory must not grow with
  // the size of its files, and lookups by key need only the upper levels of
  // each index in memory (the operating system caches the rest of the file):
  // 1 MiB a file keeps a 100,000-object run within a megabyte of a
  // 10,000-object one at no measurable cost per operation.
  int cacheKiB = 1024;
};

class SqliteRecordManager final : public RecordManager {
 public:
  explicit SqliteRecordManager(SqliteEngineOptions options = {});
  // Commits and closes every file still open.
  ~SqliteRecordManager() override;
  SqliteRecordManager(const SqliteRecordManager&) = delete;
  SqliteRecordManager& operator=(const SqliteRecordManager&) = delete;

  std::int16_t call(std::uint16_t operation, std::uint8_t* positionBlock, void* data,
                    std::uint16_t& dataLength, void* key, std::uint16_t keyLength,
                    std::int16_t keyNumber) override;

  // Commits every open write group now. Returns the first failing status, or 0.
  std::int16_t commitAll();

  // Number of files this engine has open.
  int openFileCount() const;

  struct OpenFile;  // one open record file (internal)

 private:
  std::int16_t dispatch(std::uint16_t operation, std::uint8_t* positionBlock, void* data,
                        std::uint16_t& dataLength, void* key, std::uint16_t keyLength,
                        std::int16_t keyNumber);
  OpenFile* lookup(const std::uint8_t* positionBlock);
  std::vector<OpenFile*> inOpeningOrder() const;

  struct GroupCommit {
    std::int16_t caller = 0;  // status of the caller's own commit (0 without one)
    std::int16_t first = 0;   // first failing status of any file
  };
  // Commits the write group of every open file, in the order the files were
  // opened, and ends the read snapshot of `caller` (of every file with
  // endReads). Once a group cannot be committed, the groups of the files
  // opened after it are rolled back. Failures of files other than the caller
  // are kept and told on their next call.
  GroupCommit commitGroups(const OpenFile* caller, bool endReads);
  // The write group of `lost` is gone: roll back those of files opened after it.
  void dropLaterGroups(const OpenFile* lost, std::int16_t status);
  // A write statement failed with SQLite code rc: its status, after dropping
  // the later groups when SQLite rolled the file's whole group back.
  std::int16_t failedWrite(OpenFile* f, int rc);
  // Counts a write of f's group; at commitOperations every group is committed.
  std::int16_t endWrite(OpenFile* f);
  // Commits every group once one has reached commitIntervalMs; ends read
  // snapshots of that age.
  void commitExpired();
  std::int16_t closeFile(std::uint8_t* positionBlock, OpenFile* file);

  SqliteEngineOptions options_;
  std::vector<std::unique_ptr<OpenFile>> files_;  // slot = handle; empty slots reused
  std::uint32_t generation_ = 0;
};

// The process-wide SQLite engine, the initial selection of
// selectedRecordManager(). Lives until the process ends.
SqliteRecordManager& sqliteRecordManager();

}  // namespace planets
