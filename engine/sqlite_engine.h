// The record manager on SQLite: one SQLite database per record file, at
// exactly the file name given to open and create. The on-disk schema is
// described in docs/record-files.md.
//
// Writes are grouped: the first write opens a write transaction (BEGIN
// IMMEDIATE) that is committed after commitOperations writes, after
// commitIntervalMs, at close, when this engine is about to report a lock
// conflict (so that no lock is held while the caller waits), and when the
// engine is destroyed. Killing the process loses at most the writes of the
// open group; the file itself stays consistent (WAL journal).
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
  // Page cache of each open file, in KiB. Records are read by key in no
  // particular order, so the indexes of a file should stay in memory.
  int cacheKiB = 16384;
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
  void commitExpired();
  void commitOthers(const OpenFile* except);
  std::int16_t closeFile(std::uint8_t* positionBlock, OpenFile* file);

  SqliteEngineOptions options_;
  std::vector<std::unique_ptr<OpenFile>> files_;  // slot = handle; empty slots reused
  std::uint32_t generation_ = 0;
};

// The process-wide SQLite engine, the initial selection of
// selectedRecordManager(). Lives until the process ends.
SqliteRecordManager& sqliteRecordManager();

}  // namespace planets
