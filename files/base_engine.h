// The record manager of a base. A base whose directory holds ENGINE.CONF
// with a libpq connection URI keeps its record files in that PostgreSQL
// server; any other base keeps them in SQLite files beside the program.
// PLANETS_ENGINE in the environment overrides the file for one run: a URI,
// or "sqlite".
//
// ENGINE.CONF is a text file: the first line that is not empty and does not
// start with '#' is the URI, for example
//   postgresql://db.example.org/astro?sslmode=require
//   postgresql:///astro?host=/run/postgresql&schema=practice
// It never holds a password (one is refused): libpq reads it from
// ~/.pgpass, PGPASSWORD or a service file.
#pragma once

#include <memory>
#include <string>

#include "files/run_lock.h"

namespace planets {

class PgRecordManager;
struct PgEngineOptions;
class RecordManager;
class SqliteRecordManager;

inline constexpr const char* kEngineConfFileName = "ENGINE.CONF";
inline constexpr const char* kEngineVariable = "PLANETS_ENGINE";

// Owns the engine it chooses: a PostgreSQL connection, or for SQLite its own
// engine with the program's options (programEngineOptions()) unless it is
// given one (a test's fault-injecting wrapper around a real engine). One
// BaseEngine serves one base; a record file of the base is given manager()
// and must not outlive it.
class BaseEngine {
 public:
  // `sqlite`: the SQLite engine to use, which must outlive this; nullptr:
  // an engine of its own.
  explicit BaseEngine(RecordManager* sqlite = nullptr);
  ~BaseEngine();
  BaseEngine(const BaseEngine&) = delete;
  BaseEngine& operator=(const BaseEngine&) = delete;

  // Chooses the engine of the base in `baseDirectory`. false, with `error`
  // saying why, when the choice cannot be used (an unreadable ENGINE.CONF,
  // a URI that is not one, a password in it).
  bool choose(const std::string& baseDirectory, std::string& error);

  // The same for a base given as a URI (`init --engine`, `copy`): "sqlite"
  // or a postgresql:// URI.
  bool chooseUri(const std::string& baseDirectory, const std::string& uri, std::string& error);

  // Chooses the engine of the base a record file belongs to: the base is
  // the nearest directory at or above the file's own that holds
  // ENGINE.CONF or ORNICA.CFG (else the file's directory).
  bool chooseForFile(const std::string& fileName, std::string& error);

  // What the base's files are opened with: the SQLite engine until a
  // PostgreSQL server is chosen.
  RecordManager& manager();
  // The SQLite engine whatever the base's choice: for scratch files kept
  // beside the program (on an SQLite base it is manager(), so a transaction
  // spans both).
  RecordManager& sqlite() { return *sqlite_; }
  // True when the base's files are on the SQLite engine this object made
  // itself (not on a server, not on an engine a test gave).
  bool onOwnSqlite() const { return pg_ == nullptr && ownSqlite_ != nullptr; }
  // "SQLite" or "PostgreSQL (schema NAME)".
  std::string describe() const;
  // What a message names as the base's run lock (lockBase): the lock file
  // of the data directory on SQLite ("DATA/PLANETS.LCK"), the engine as
  // describe() gives it on a server, where the lock is the schema's.
  std::string runLockName(const std::string& dataDirectory) const;
  // The connection options of the base's server; nullptr on SQLite.
  const PgEngineOptions* serverOptions() const;
  // The schema that holds the base's files on a server; "" on SQLite.
  std::string serverSchema() const;
  // The URI chosen by chooseUri as ENGINE.CONF keeps it: naming the schema,
  // the derived one when the URI named none, so that the base finds its
  // files however its directory is reached later (moved, or mounted
  // elsewhere on another machine).
  std::string uriToKeep(const std::string& uri) const;

 private:
  friend RunLockResult lockBase(BaseEngine&, const std::string&, RunLock&, const RunLockWait&, std::string*);
  friend struct BaseEngineTestAccess;  // the engine's own tests look at the server's options

  std::unique_ptr<SqliteRecordManager> ownSqlite_;  // when none was given
  RecordManager* sqlite_;
  bool schemaNamed_ = false;
  std::unique_ptr<PgRecordManager> pg_;
};

// The run lock of a base, with lockDataDirectory's wait and stop poll: on
// SQLite the lock file of the data directory, on PostgreSQL a session
// advisory lock of the base's schema, held by the engine's connection until
// the engine ends (no PLANETS.LCK). `failed` on PostgreSQL when the server
// cannot be reached (*reason says so).
RunLockResult lockBase(BaseEngine& engine, const std::string& dataDirectory, RunLock& lock,
                       const RunLockWait& wait = {}, std::string* reason = nullptr);

}  // namespace planets
