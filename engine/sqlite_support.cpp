/*
 * Translates SQLite result codes and errno values into record manager statuses, beside small
 * helpers for preparing and running SQL and for path names. A cannot-open error goes from mapError
 * on to errnoStatus.
 */
#include "engine/sqlite_support.h"

#include <cerrno>

#include "engine/record_manager.h"

namespace planets::engine {

int prepare(sqlite3* db, std::string_view sql, Statement& out, bool persistent) {
  sqlite3_stmt* s = nullptr;
  const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                                    persistent ? SQLITE_PREPARE_PERSISTENT : 0, &s, nullptr);
  // Finalizes whatever statement out held before; after a failed prepare s is null, so out ends up
  // empty.
  out.reset(s);
  return rc;
}

int exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

std::int16_t mapError(int rc, bool writing, sqlite3* db) {
  // The low byte is the primary code: SQLITE_BUSY_SNAPSHOT, 517, becomes 5, SQLITE_BUSY.
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return writing ? kStatusRecordInUse : kStatusFileInUse;
    case SQLITE_NOTADB:
      return kStatusNotRecordFile;
    case SQLITE_FULL:
      return kStatusDiskFull;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
      return kStatusAccessDenied;
    // Any constraint failure, not just a unique one, is reported as a duplicate key.
    case SQLITE_CONSTRAINT:
      return kStatusDuplicateKey;
    case SQLITE_NOMEM:
      return kStatusNoMemory;
    // Without db the error passed is 0, which yields the fallback, file not found.
    case SQLITE_CANTOPEN:
      // A file that exists but may not be opened is not a missing file.
      return errnoStatus(db != nullptr ? sqlite3_system_errno(db) : 0, kStatusFileNotFound);
    default:  // SQLITE_CORRUPT, SQLITE_IOERR, SQLITE_ERROR, ...
      return kStatusIoError;
  }
}

std::int16_t errnoStatus(int err, std::int16_t fallback) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return kStatusFileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return kStatusAccessDenied;
    case ENOSPC:
    case EDQUOT:
      return kStatusDiskFull;
    case ENAMETOOLONG:
      return kStatusInvalidFileName;
    default:
      return fallback;
  }
}

// "file:x" becomes "./file:x", which no longer starts with the URI scheme; an empty name becomes
// "./".
std::string plainPath(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  return "./" + name;
}

}  // namespace planets::engine
