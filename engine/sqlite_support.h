// What the SQLite engine's parts share: owners of SQLite handles that
// release them however a scope ends, the status a SQLite or system error
// becomes, and file names as SQLite must be given them.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace planets::engine {

struct StatementFinalizer {
  void operator()(sqlite3_stmt* s) const noexcept { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Closing a connection whose statements are all finalized always succeeds;
// where the outcome of the close matters (it checkpoints), release() the
// handle and call sqlite3_close and check it there.
struct DatabaseCloser {
  void operator()(sqlite3* db) const noexcept { sqlite3_close(db); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

// Prepares `sql`; the SQLite result code. Persistent statements are those an
// open file keeps for its whole life.
int prepare(sqlite3* db, std::string_view sql, Statement& out, bool persistent = false);

// Resets a statement (so that it holds no read open) however the scope ends.
struct StepGuard {
  sqlite3_stmt* stmt;
  ~StepGuard() { sqlite3_reset(stmt); }
};

// Runs a statement that returns no rows; the SQLite result code.
int exec(sqlite3* db, const char* sql);

// The status of a failed SQLite call. `writing`: a lock conflict is 84
// (record in use) for a write, 85 (file in use) otherwise. Cannot-open
// errors are told apart by the system error SQLite saw.
std::int16_t mapError(int rc, bool writing, sqlite3* db = nullptr);

// The status of a failed system call, `fallback` for errors without one of
// their own.
std::int16_t errnoStatus(int err, std::int16_t fallback);

// SQLite may be built to read "file:" names as URIs. A relative name is
// handed over as "./name" so that every name is an ordinary path.
std::string plainPath(const std::string& name);

}  // namespace planets::engine
