// The record manager on a PostgreSQL server, for a base shared by several
// machines. The record files of one base live in one schema of a database:
// a catalog (rf_file, rf_segment) and one table rf_record_<n> per file, with
// the same stored key values as the SQLite engine in bytea columns, which
// the server compares bytewise. docs/record-files.md gives the schema.
//
// One engine is one connection, and every file it has open writes in the
// same transaction: a write group covers all files, so aspects are never
// committed without the positions they came from. The group is committed
// at the same occasions as the SQLite engine's (after commitIntervalMs,
// after commitOperations writes, at close, before a lock conflict is
// reported, when the engine is destroyed) and never inside an explicit
// transaction (operations 19, 20, 21).
//
// One writer of a file at a time: the first write of a file in a group
// takes the file's writer lock (a transaction advisory lock) and waits for
// it, so that another program's open group on the file gives 84 there.
//
// Speed over a socket: writes that cannot be refused once the writer lock
// is held (inserts into a file whose keys all allow duplicates, updates
// that change no unique key, deletes) are sent in libpq's pipeline mode
// without waiting for their answers, which are collected at the next
// statement that needs one; the inserts of each file are gathered into
// one statement, sent before anything else is. Reads
// in ascending key order (get-first, get-next, get-equal and get-greater of
// increasing values) are served from a read-ahead buffer filled by keyset
// queries; the engine's own writes are applied to the buffers, and every
// buffer is dropped after commitIntervalMs so that other programs' commits
// show as soon as with the SQLite engine. A file of at most
// smallFileRecords records is read whole on its first read.
//
// A first fill of an empty file leaves out the indexes of its unread keys
// with duplicates and builds them before they are read and at close
// (engine/pg_deferred_indexes.cpp).
//
// Failures: a server that cannot be reached gives 20 (the reason on
// stderr); a lost connection, or a write group the server refused, ends
// every later call with 74 (writes lost) or 2, after one line on stderr.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/front_end.h"
#include "engine/pg_uri.h"
#include "engine/record_manager.h"

namespace planets {

struct PgEngineOptions {
  // libpq connection string (URI or key=value), without our own `schema`.
  std::string conninfo;
  // The session's application_name when not empty (over the connection
  // string's and PGAPPNAME): a second connection of one program tells
  // itself apart by it.
  std::string applicationName;
  // False for a session whose failures another session answers (the one
  // that reads a run's next objects: the run reads them again on its own):
  // its failures give their statuses but no line on standard error.
  bool reportFailures = true;
  // Schema of the base's record files; made when missing.
  std::string schema;
  // Absolute base directory: record files inside it are named relative to it.
  std::string baseDirectory;
  int lockTimeoutMs = 200;
  int commitIntervalMs = 250;
  int commitOperations = 50000;
  int readAheadRows = 4096;
  int smallFileRecords = 4096;
  // Writes sent before their answers are collected.
  int pipelineDepth = 256;
  // A file that held records when opened leaves out the indexes of its
  // unread keys with duplicates too once this handle has inserted at least
  // this many records into it, and at least one for every deferAfterShare
  // records it held: from then on, building them again at close costs the
  // server less than keeping them up to date.
  std::int64_t deferAfterInserts = 50000;
  std::int64_t deferAfterShare = 8;
};

// The options of a second session of the program: the same, its
// application_name that of the first (the connection string's, else
// PGAPPNAME's, else the program's name) with `suffix`.
PgEngineOptions secondSession(PgEngineOptions options, const std::string& suffix);

// What asking for the base's run lock found.
enum class BaseLock { acquired, heldElsewhere, failed };

class PgRecordManager final : public engine::FrontEnd {
 public:
  explicit PgRecordManager(PgEngineOptions options);
  // Commits the open write group and closes the connection.
  ~PgRecordManager() override;

  // Commits the open write group now. Returns its status, or 0; 37 inside
  // a transaction.
  std::int16_t commitAll() override;

  // The run lock of the base: a session advisory lock of the server, keyed
  // by the schema. acquired: this session holds it until the connection
  // ends; heldElsewhere: another session holds it, try again later; failed:
  // the server could not be asked, `status` says why (20 no server).
  BaseLock tryLockBase(std::int16_t& status);

  const PgEngineOptions& options() const { return options_; }

  // The file's change counter moves every commitIntervalMs once asked for,
  // and the file's read-ahead buffers are dropped when it moves: what was
  // read from the file while it kept one value came from the server within
  // those commitIntervalMs, as a buffered row does.
  bool changeCounter(std::uint8_t* positionBlock, std::uint64_t& counter) override;

  struct Impl;

 private:
  // Commits a group that is due, then engine::dispatch on the server.
  std::int16_t run(engine::Call& c) override;

  PgEngineOptions options_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace planets
