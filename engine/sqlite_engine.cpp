#include "engine/sqlite_engine.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <string_view>

#include "records/bytes.h"

namespace planets {

namespace {

// Marks a database as one of our record files (SQLite header offset 68).
// 0x504C5246 = "PLRF".
constexpr std::int64_t kApplicationId = 0x504C5246;
constexpr const char* kSetApplicationId = "PRAGMA application_id = 1347179078";
static_assert(kApplicationId == 1347179078);
constexpr std::string_view kFormatName = "planets-record-file";
// Version 2 stores a key with duplicates as its bare value (version 1
// appended the record id to it). Files without such keys are alike in both.
constexpr int kFormatVersion = 2;
constexpr int kFormatVersionIdSuffix = 1;

// Position block: magic, handle slot + 1, generation. The current position
// itself is kept with the handle.
constexpr std::array<std::uint8_t, 4> kBlockMagic = {'P', 'R', 'M', '1'};
constexpr std::size_t kBlockSlot = 4;
constexpr std::size_t kBlockGeneration = 8;

// A key column holds the bare key value. Every index entry of SQLite ends
// with the record id, so the index orders equal values by id, which is
// insertion order, and a position (value, id) is one seek away.

using Clock = std::chrono::steady_clock;

struct Segment {
  std::uint16_t position = 0;
  std::uint16_t length = 0;
  std::uint16_t flags = 0;
  std::uint8_t extendedType = 0;
  std::uint8_t nullValue = 0;
};

struct Key {
  std::size_t firstSegment = 0;
  std::size_t segmentCount = 0;
  std::size_t length = 0;  // sum of the segment lengths
  bool duplicates = false;
  bool modifiable = false;
};

struct Layout {
  std::uint16_t recordLength = 0;
  std::uint16_t pageSize = 0;
  std::uint16_t fileFlags = 0;
  std::uint16_t preallocation = 0;
  std::vector<Segment> segments;
  std::vector<Key> keys;
  bool variableLength() const { return (fileFlags & kFileVariableLength) != 0; }
};

// Groups the segments into keys and checks that they fit the records.
// Returns 0 or the status that create gives for the fault.
std::int16_t buildKeys(Layout& layout, std::size_t keyCount) {
  layout.keys.clear();
  if (layout.recordLength == 0) return kStatusInvalidRecordLength;
  if (layout.pageSize < 512 || layout.pageSize % 512 != 0) return kStatusPageSizeError;
  if (keyCount > static_cast<std::size_t>(kMaxKeys)) return kStatusInvalidKeyCount;
  if (layout.segments.size() > static_cast<std::size_t>(kMaxKeySegments)) return kStatusInvalidKeyCount;
  std::size_t next = 0;
  for (std::size_t k = 0; k < keyCount; ++k) {
    Key key;
    key.firstSegment = next;
    for (;;) {
      if (next >= layout.segments.size()) return kStatusInvalidKeyCount;
      const Segment& s = layout.segments[next++];
      if (s.length == 0) return kStatusInvalidKeyLength;
      if (s.position == 0 || s.position + s.length - 1u > layout.recordLength)
        return kStatusInvalidKeyPosition;
      key.length += s.length;
      ++key.segmentCount;
      if ((s.flags & kKeySegmented) == 0) break;
    }
    if (key.length > kMaxKeyLength) return kStatusInvalidKeyLength;
    const std::uint16_t first = layout.segments[key.firstSegment].flags;
    key.duplicates = (first & kKeyDuplicates) != 0;
    key.modifiable = (first & kKeyModifiable) != 0;
    layout.keys.push_back(key);
  }
  if (next != layout.segments.size()) return kStatusInvalidKeyCount;
  return kStatusOk;
}

// Writes one segment's bytes (as they stand in the record) into `out` so that
// memcmp of the results orders as the segment's type: binary and integer
// segments are turned most significant byte first, signed and floating ones
// get their sign bit adjusted, descending segments are complemented.
void encodeSegment(const Segment& s, const std::uint8_t* src, std::uint8_t* out) {
  const std::size_t n = s.length;
  int type = kTypeString;
  if (s.flags & kKeyExtendedType) {
    type = s.extendedType;
  } else if (s.flags & kKeyBinary) {
    type = kTypeUnsignedBinary;
  }
  switch (type) {
    case kTypeUnsignedBinary:
    case 7:  // logical: unsigned
      for (std::size_t i = 0; i < n; ++i) out[i] = src[n - 1 - i];
      break;
    case kTypeInteger:
    case 15:  // autoincrement: signed integer
      for (std::size_t i = 0; i < n; ++i) out[i] = src[n - 1 - i];
      out[0] ^= 0x80;
      break;
    case kTypeFloat:
      if (n == 4 || n == 8) {
        for (std::size_t i = 0; i < n; ++i) out[i] = src[n - 1 - i];
        if (out[0] & 0x80) {
          for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(~out[i]);
        } else {
          out[0] ^= 0x80;
        }
      } else {
        std::memcpy(out, src, n);
      }
      break;
    default:
      std::memcpy(out, src, n);
      break;
  }
  if (s.flags & kKeyDescending) {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(~out[i]);
  }
}

// Key value as the caller's key buffer holds it (segments one after another)
// -> stored form. Returns key.length.
std::size_t encodeKeyBuffer(const Layout& layout, const Key& key, const std::uint8_t* keyBytes,
                            std::uint8_t* out) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < key.segmentCount; ++i) {
    const Segment& s = layout.segments[key.firstSegment + i];
    encodeSegment(s, keyBytes + at, out + at);
    at += s.length;
  }
  return at;
}

// Key value taken from a record, as the caller's key buffer would hold it.
void extractKey(const Layout& layout, const Key& key, const std::uint8_t* record, std::uint8_t* out) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < key.segmentCount; ++i) {
    const Segment& s = layout.segments[key.firstSegment + i];
    std::memcpy(out + at, record + (s.position - 1), s.length);
    at += s.length;
  }
}

// Stored key column of a record: the encoded key value.
std::size_t storedKey(const Layout& layout, const Key& key, const std::uint8_t* record, std::uint8_t* out) {
  std::array<std::uint8_t, kMaxKeyLength> raw{};
  extractKey(layout, key, record, raw.data());
  return encodeKeyBuffer(layout, key, raw.data(), out);
}

std::int16_t mapError(int rc, bool writing) {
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
    case SQLITE_CONSTRAINT:
      return kStatusDuplicateKey;
    case SQLITE_NOMEM:
      return kStatusNoMemory;
    case SQLITE_CANTOPEN:
      return kStatusFileNotFound;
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

// SQLite may be built to read "file:" names as URIs. A relative name is
// handed over as "./name" so that every name is an ordinary path.
std::string plainPath(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  return "./" + name;
}

// File name from a key buffer that holds it followed by a zero byte.
bool nameFromKey(const void* key, std::uint16_t keyLength, std::string& name) {
  if (key == nullptr) return false;
  const auto* p = static_cast<const char*>(key);
  const void* zero = std::memchr(p, 0, keyLength);
  if (zero == nullptr) return false;
  name.assign(p, static_cast<const char*>(zero));
  return !name.empty();
}

std::string keyColumn(std::size_t k) {
  std::string name = "k";
  name += std::to_string(k);
  return name;
}

// A statement that is reset (and so leaves no read open) however the scope ends.
struct StepGuard {
  sqlite3_stmt* stmt;
  ~StepGuard() { sqlite3_reset(stmt); }
};

bool exists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

void syncDirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Reads and checks the layout tables of an open database. 0 for a record
// file of ours; 30 for anything else (another database, random bytes, an
// empty or text file); 2 for a damaged one; 85 when it is locked.
std::int16_t readLayout(sqlite3* db, Layout& layout) {
  int rc = SQLITE_OK;
  auto notOurs = [](int code) {
    const int primary = code & 0xFF;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return kStatusFileInUse;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_IOERR) return kStatusIoError;
    return kStatusNotRecordFile;
  };
  {
    sqlite3_stmt* s = nullptr;
    rc = sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &s, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(s);
      return notOurs(rc);
    }
    rc = sqlite3_step(s);
    const std::int64_t id = rc == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
    sqlite3_finalize(s);
    if (rc != SQLITE_ROW) return notOurs(rc);
    if (id != kApplicationId) return kStatusNotRecordFile;
  }
  std::size_t keyCount = 0;
  std::int64_t version = 0;
  {
    sqlite3_stmt* s = nullptr;
    rc = sqlite3_prepare_v2(db,
                            "SELECT format, version, record_length, page_size, file_flags, preallocation, "
                            "key_count FROM rf_file",
                            -1, &s, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(s);
      return notOurs(rc);
    }
    rc = sqlite3_step(s);
    bool good = rc == SQLITE_ROW;
    if (good) {
      const auto* fmt = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      version = sqlite3_column_int64(s, 1);
      const std::int64_t values[5] = {sqlite3_column_int64(s, 2), sqlite3_column_int64(s, 3),
                                      sqlite3_column_int64(s, 4), sqlite3_column_int64(s, 5),
                                      sqlite3_column_int64(s, 6)};
      good = fmt != nullptr && kFormatName == fmt &&
             (version == kFormatVersion || version == kFormatVersionIdSuffix);
      for (int i = 0; i < 4; ++i) good = good && values[i] >= 0 && values[i] <= 0xFFFF;
      good = good && values[4] >= 0 && values[4] <= kMaxKeys;
      if (good) {
        layout.recordLength = static_cast<std::uint16_t>(values[0]);
        layout.pageSize = static_cast<std::uint16_t>(values[1]);
        layout.fileFlags = static_cast<std::uint16_t>(values[2]);
        layout.preallocation = static_cast<std::uint16_t>(values[3]);
        keyCount = static_cast<std::size_t>(values[4]);
      }
      good = good && sqlite3_step(s) == SQLITE_DONE;  // exactly one row
    } else if (rc != SQLITE_DONE) {
      sqlite3_finalize(s);
      return notOurs(rc);
    }
    sqlite3_finalize(s);
    if (!good) return kStatusNotRecordFile;
  }
  {
    sqlite3_stmt* s = nullptr;
    rc = sqlite3_prepare_v2(db,
                            "SELECT position, length, flags, extended_type, null_value FROM rf_segment "
                            "ORDER BY segment",
                            -1, &s, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(s);
      return notOurs(rc);
    }
    bool good = true;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      std::int64_t v[5];
      for (int i = 0; i < 5; ++i) v[i] = sqlite3_column_int64(s, i);
      for (int i = 0; i < 3; ++i) good = good && v[i] >= 0 && v[i] <= 0xFFFF;
      for (int i = 3; i < 5; ++i) good = good && v[i] >= 0 && v[i] <= 0xFF;
      good = good && layout.segments.size() < static_cast<std::size_t>(kMaxKeySegments);
      if (!good) break;
      layout.segments.push_back({static_cast<std::uint16_t>(v[0]), static_cast<std::uint16_t>(v[1]),
                                    static_cast<std::uint16_t>(v[2]), static_cast<std::uint8_t>(v[3]),
                                    static_cast<std::uint8_t>(v[4])});
    }
    sqlite3_finalize(s);
    if (good && rc != SQLITE_DONE) return notOurs(rc);
    if (!good || buildKeys(layout, keyCount) != kStatusOk) return kStatusNotRecordFile;
  }
  // A version 1 file keeps the record id inside the stored values of its
  // keys with duplicates, which this engine would misread.
  if (version == kFormatVersionIdSuffix &&
      std::any_of(layout.keys.begin(), layout.keys.end(), [](const Key& k) { return k.duplicates; }))
    return kStatusNotRecordFile;
  return kStatusOk;
}

// The existing file is one of ours with exactly this layout and no committed
// record: creating it again would make the same file.
bool sameEmptyFile(const std::string& name, const Layout& wanted, int busyTimeoutMs) {
  sqlite3* db = nullptr;
  bool same = false;
  if (sqlite3_open_v2(plainPath(name).c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) ==
      SQLITE_OK) {
    sqlite3_busy_timeout(db, busyTimeoutMs);
    Layout found;
    if (readLayout(db, found) == kStatusOk && found.recordLength == wanted.recordLength &&
        found.pageSize == wanted.pageSize && found.fileFlags == wanted.fileFlags &&
        found.keys.size() == wanted.keys.size() && found.segments.size() == wanted.segments.size()) {
      same = true;
      for (std::size_t i = 0; i < found.segments.size(); ++i) {
        const Segment& x = found.segments[i];
        const Segment& y = wanted.segments[i];
        same = same && x.position == y.position && x.length == y.length && x.flags == y.flags &&
               x.extendedType == y.extendedType && x.nullValue == y.nullValue;
      }
      sqlite3_stmt* s = nullptr;
      same = same && sqlite3_prepare_v2(db, "SELECT 1 FROM rf_record LIMIT 1", -1, &s, nullptr) == SQLITE_OK &&
             sqlite3_step(s) == SQLITE_DONE;
      sqlite3_finalize(s);
    }
  }
  sqlite3_close(db);
  return same;
}

// kAfter and kBefore seek from a position, the pair (stored value, id).
enum KeyQuery { kFirst, kLast, kGreater, kGreaterOrEqual, kLess, kLessOrEqual, kAfter, kBefore, kKeyQueryCount };

}  // namespace

// ---------------------------------------------------------------------------

struct SqliteRecordManager::OpenFile {
  sqlite3* db = nullptr;
  std::string path;
  Layout layout;
  std::uint32_t generation = 0;

  sqlite3_stmt* insertStmt = nullptr;
  std::map<std::uint32_t, sqlite3_stmt*> updateStmts;  // by the set of keys whose value changes
  sqlite3_stmt* deleteStmt = nullptr;
  sqlite3_stmt* byIdStmt = nullptr;
  sqlite3_stmt* maxIdStmt = nullptr;
  sqlite3_stmt* countStmt = nullptr;
  sqlite3_stmt* beginStmt = nullptr;
  sqlite3_stmt* beginReadStmt = nullptr;
  sqlite3_stmt* commitStmt = nullptr;
  sqlite3_stmt* rollbackStmt = nullptr;
  std::vector<std::array<sqlite3_stmt*, kKeyQueryCount>> keyStmts;

  // Write group, or read snapshot: consecutive reads share one read
  // transaction (one lock round instead of one per read), ended like a
  // write group after the interval, before a write, on a lock conflict and
  // at close.
  bool inTransaction = false;
  bool inReadTransaction = false;
  int groupOperations = 0;
  Clock::time_point groupStart{};
  std::int64_t nextId = 1;
  std::int16_t deferredStatus = 0;  // a failed grouped commit, told on the next call

  // Position: the stored key value and id of the record last read or written.
  bool hasPosition = false;
  bool onRecord = false;  // false after a delete: get-next still continues from here
  std::size_t positionKey = 0;
  std::int64_t positionId = 0;
  std::array<std::uint8_t, kMaxKeyLength> positionValue{};
  std::size_t positionLength = 0;

  // Scratch for stored key columns of one record.
  std::vector<std::array<std::uint8_t, kMaxKeyLength>> columns;
  std::vector<std::size_t> columnLengths;

  ~OpenFile() {
    for (auto& [mask, s] : updateStmts) sqlite3_finalize(s);
    for (sqlite3_stmt* s : {insertStmt, deleteStmt, byIdStmt, maxIdStmt, countStmt,
                            beginStmt, beginReadStmt, commitStmt, rollbackStmt})
      sqlite3_finalize(s);
    for (auto& set : keyStmts)
      for (sqlite3_stmt* s : set) sqlite3_finalize(s);
    sqlite3_close(db);
  }

  int prepare(const std::string& sql, sqlite3_stmt** stmt) const {
    return sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                              stmt, nullptr);
  }

  int prepareRecordStatements() {
    const std::size_t n = layout.keys.size();
    std::string cols, params;
    for (std::size_t k = 0; k < n; ++k) {
      cols += ", " + keyColumn(k);
      params += ", ?" + std::to_string(k + 3);
    }
    int rc = SQLITE_OK;
    if (rc == SQLITE_OK)
      rc = prepare("INSERT INTO rf_record(id, data" + cols + ") VALUES(?1, ?2" + params + ")", &insertStmt);
    if (rc == SQLITE_OK) rc = prepare("DELETE FROM rf_record WHERE id = ?1", &deleteStmt);
    if (rc == SQLITE_OK) rc = prepare("SELECT data FROM rf_record WHERE id = ?1", &byIdStmt);
    if (rc == SQLITE_OK) rc = prepare("SELECT max(id) FROM rf_record", &maxIdStmt);
    if (rc == SQLITE_OK) rc = prepare("SELECT count(*) FROM rf_record", &countStmt);
    if (rc == SQLITE_OK) rc = prepare("BEGIN IMMEDIATE", &beginStmt);
    if (rc == SQLITE_OK) rc = prepare("BEGIN", &beginReadStmt);
    if (rc == SQLITE_OK) rc = prepare("COMMIT", &commitStmt);
    if (rc == SQLITE_OK) rc = prepare("ROLLBACK", &rollbackStmt);
    keyStmts.assign(n, {});
    columns.assign(n, {});
    columnLengths.assign(n, 0);
    return rc;
  }

  // The update that rewrites the record and the key columns in `changed`
  // (bit k = key k), prepared on first use. Parameters as the insert.
  int updateStatement(std::uint32_t changed, sqlite3_stmt** out) {
    sqlite3_stmt*& s = updateStmts[changed];
    if (s == nullptr) {
      std::string sql = "UPDATE rf_record SET data = ?2";
      for (std::size_t k = 0; k < layout.keys.size(); ++k)
        if (changed & (1u << k)) sql += ", " + keyColumn(k) + " = ?" + std::to_string(k + 3);
      sql += " WHERE id = ?1";
      const int rc = prepare(sql, &s);
      if (rc != SQLITE_OK) {
        updateStmts.erase(changed);
        return rc;
      }
    }
    *out = s;
    return SQLITE_OK;
  }

  // The statement of one key query, prepared on first use.
  int keyStatement(std::size_t k, KeyQuery q, sqlite3_stmt** out) {
    sqlite3_stmt*& s = keyStmts[k][q];
    if (s == nullptr) {
      const std::string c = keyColumn(k);
      // The index on the key column ends with the id, so it gives both the
      // range and the order (value, id) without a sort. The collation named
      // on the id's bound changes no integer comparison; it lets SQLite's
      // planner seek on the pair instead of on the value alone, which would
      // step over every earlier duplicate of the value.
      std::string where;
      switch (q) {
        case kGreater: where = c + " > ?1"; break;
        case kGreaterOrEqual: where = c + " >= ?1"; break;
        case kLess: where = c + " < ?1"; break;
        case kLessOrEqual: where = c + " <= ?1"; break;
        case kAfter: where = "(" + c + ", id) > (?1, ?2 COLLATE BINARY)"; break;
        case kBefore: where = "(" + c + ", id) < (?1, ?2 COLLATE BINARY)"; break;
        default: break;
      }
      const char* order = q == kLast || q == kLess || q == kLessOrEqual || q == kBefore ? " DESC" : "";
      std::string sql = "SELECT id, data, " + c + " FROM rf_record";
      if (!where.empty()) sql += " WHERE " + where;
      sql += " ORDER BY " + c + order + ", id" + order + " LIMIT 1";
      const int rc = prepare(sql, &s);
      if (rc != SQLITE_OK) return rc;
    }
    *out = s;
    return SQLITE_OK;
  }

  void setPosition(std::size_t key, std::int64_t id, const void* value, std::size_t length) {
    hasPosition = true;
    onRecord = true;
    positionKey = key;
    positionId = id;
    positionLength = std::min(length, positionValue.size());
    std::memcpy(positionValue.data(), value, positionLength);
  }

  bool transactionOpen() const { return inTransaction || inReadTransaction; }

  // Reads run inside the write group when one is open, else inside a read snapshot.
  void beginRead() {
    if (transactionOpen()) return;
    const int rc = sqlite3_step(beginReadStmt);
    sqlite3_reset(beginReadStmt);
    if (rc != SQLITE_DONE) return;  // the read then runs on its own
    inReadTransaction = true;
    groupStart = Clock::now();
  }

  // A read failed: start the next one from a fresh snapshot.
  void endRead() {
    if (inReadTransaction) commit();
  }

  // Starts the write group if none is open. 84 when another program holds the lock.
  std::int16_t beginWrite() {
    if (inTransaction) return kStatusOk;
    if (inReadTransaction) commit();  // a read snapshot cannot become a write
    int rc = sqlite3_step(beginStmt);
    sqlite3_reset(beginStmt);
    if (rc != SQLITE_DONE) return mapError(rc, true);
    {
      StepGuard g{maxIdStmt};
      rc = sqlite3_step(maxIdStmt);
      if (rc != SQLITE_ROW) {
        const std::int16_t st = mapError(rc, true);
        sqlite3_reset(maxIdStmt);
        rollback();
        return st;
      }
      nextId = sqlite3_column_int64(maxIdStmt, 0) + 1;
    }
    inTransaction = true;
    groupOperations = 0;
    groupStart = Clock::now();
    return kStatusOk;
  }

  void rollback() {
    if (!sqlite3_get_autocommit(db)) {
      sqlite3_step(rollbackStmt);
      sqlite3_reset(rollbackStmt);
    }
    inTransaction = false;
    inReadTransaction = false;
  }

  std::int16_t commit() {
    if (!transactionOpen()) return kStatusOk;
    const int rc = sqlite3_step(commitStmt);
    sqlite3_reset(commitStmt);
    if (rc == SQLITE_DONE || inReadTransaction) {
      if (rc != SQLITE_DONE) rollback();
      inTransaction = false;
      inReadTransaction = false;
      return kStatusOk;
    }
    const std::int16_t st = mapError(rc, true);
    rollback();
    return st;
  }

  // After a write statement failed: SQLite may have rolled the whole group
  // back (disk full, I/O error); then the group is gone and a new one starts
  // with the next write. true when the group was lost so.
  bool noteFailedWrite() {
    if (inTransaction && sqlite3_get_autocommit(db)) {
      inTransaction = false;
      return true;
    }
    return false;
  }

  // Stored key columns of a record into `columns`.
  void computeColumns(const std::uint8_t* record) {
    for (std::size_t k = 0; k < layout.keys.size(); ++k)
      columnLengths[k] = storedKey(layout, layout.keys[k], record, columns[k].data());
  }

  void bindColumns(sqlite3_stmt* s) {
    for (std::size_t k = 0; k < layout.keys.size(); ++k)
      sqlite3_bind_blob(s, static_cast<int>(k + 3), columns[k].data(), static_cast<int>(columnLengths[k]),
                        SQLITE_STATIC);
  }
};

// ---------------------------------------------------------------------------

SqliteRecordManager::SqliteRecordManager(SqliteEngineOptions options) : options_(options) {}

SqliteRecordManager::~SqliteRecordManager() {
  commitGroups(nullptr, true);
  files_.clear();
}

int SqliteRecordManager::openFileCount() const {
  return static_cast<int>(std::count_if(files_.begin(), files_.end(), [](const auto& f) { return f != nullptr; }));
}

std::int16_t SqliteRecordManager::commitAll() { return commitGroups(nullptr, true).first; }

SqliteRecordManager::OpenFile* SqliteRecordManager::lookup(const std::uint8_t* block) {
  if (block == nullptr || std::memcmp(block, kBlockMagic.data(), kBlockMagic.size()) != 0) return nullptr;
  const std::uint32_t slot = loadU32(block + kBlockSlot);
  const std::uint32_t generation = loadU32(block + kBlockGeneration);
  if (slot == 0 || slot > files_.size()) return nullptr;
  OpenFile* f = files_[slot - 1].get();
  if (f == nullptr || f->generation != generation) return nullptr;
  return f;
}

std::vector<SqliteRecordManager::OpenFile*> SqliteRecordManager::inOpeningOrder() const {
  std::vector<OpenFile*> order;
  order.reserve(files_.size());
  for (const auto& f : files_)
    if (f) order.push_back(f.get());
  // Slots are reused, the generation only grows: it is the order of opening.
  std::sort(order.begin(), order.end(),
            [](const OpenFile* a, const OpenFile* b) { return a->generation < b->generation; });
  return order;
}

SqliteRecordManager::GroupCommit SqliteRecordManager::commitGroups(const OpenFile* caller, bool endReads) {
  GroupCommit result;
  std::int16_t lost = kStatusOk;  // status of the first write group that could not be committed
  for (OpenFile* f : inOpeningOrder()) {
    const bool writing = f->inTransaction;
    if (!writing && !(f->inReadTransaction && (endReads || f == caller))) continue;
    std::int16_t st = kStatusOk;
    if (writing && lost != kStatusOk) {
      // A file opened earlier lost its group: this one may hold what was
      // derived from those writes, and must not outlive them.
      f->rollback();
      st = lost;
    } else {
      st = f->commit();
      if (writing && st != kStatusOk) lost = st;
    }
    if (st != kStatusOk && result.first == kStatusOk) result.first = st;
    if (f == caller) {
      result.caller = st;
    } else if (st != kStatusOk && f->deferredStatus == kStatusOk) {
      f->deferredStatus = st;
    }
  }
  return result;
}

void SqliteRecordManager::dropLaterGroups(const OpenFile* lostFile, std::int16_t status) {
  for (OpenFile* f : inOpeningOrder()) {
    if (f->generation <= lostFile->generation || !f->inTransaction) continue;
    f->rollback();
    if (f->deferredStatus == kStatusOk) f->deferredStatus = status;
  }
}

std::int16_t SqliteRecordManager::failedWrite(OpenFile* f, int rc) {
  const std::int16_t st = mapError(rc, true);
  if (f->noteFailedWrite()) dropLaterGroups(f, st);
  return st;
}

std::int16_t SqliteRecordManager::endWrite(OpenFile* f) {
  if (++f->groupOperations < options_.commitOperations) return kStatusOk;
  return commitGroups(f, false).caller;
}

void SqliteRecordManager::commitExpired() {
  const auto now = Clock::now();
  const auto interval = std::chrono::milliseconds(options_.commitIntervalMs);
  bool groupExpired = false;
  for (auto& f : files_) {
    if (!f || now - f->groupStart < interval) continue;
    if (f->inTransaction) {
      groupExpired = true;
    } else if (f->inReadTransaction) {
      f->commit();  // a read snapshot ends alone: it holds no writes
    }
  }
  if (groupExpired) commitGroups(nullptr, false);
}

std::int16_t SqliteRecordManager::call(std::uint16_t operation, std::uint8_t* positionBlock, void* data,
                                       std::uint16_t& dataLength, void* key, std::uint16_t keyLength,
                                       std::int16_t keyNumber) {
  try {
    commitExpired();
    const std::int16_t st = dispatch(operation, positionBlock, data, dataLength, key, keyLength, keyNumber);
    if (st == kStatusRecordInUse || st == kStatusFileInUse) {
      // The caller is going to wait: hold no lock and no snapshot meanwhile.
      OpenFile* f = lookup(positionBlock);
      const std::int16_t own = commitGroups(f, true).caller;
      if (f != nullptr && own != kStatusOk && f->deferredStatus == kStatusOk) f->deferredStatus = own;
    }
    return st;
  } catch (const std::bad_alloc&) {
    return kStatusNoMemory;
  } catch (...) {
    return kStatusIoError;
  }
}

std::int16_t SqliteRecordManager::closeFile(std::uint8_t* positionBlock, OpenFile* f) {
  std::int16_t st = f->deferredStatus;
  const std::int16_t commitStatus = commitGroups(f, false).caller;
  if (st == kStatusOk) st = commitStatus;
  const std::uint32_t slot = loadU32(positionBlock + kBlockSlot);
  files_[slot - 1].reset();
  std::memset(positionBlock, 0, kPositionBlockSize);
  return st;
}

std::int16_t SqliteRecordManager::dispatch(std::uint16_t operation, std::uint8_t* positionBlock, void* data,
                                           std::uint16_t& dataLength, void* key, std::uint16_t keyLength,
                                           std::int16_t keyNumber) {
  const std::uint16_t op = operation % 100;  // lock biases 100..400 are accepted and ignored
  auto* out = static_cast<std::uint8_t*>(data);
  auto* keyBytes = static_cast<std::uint8_t*>(key);
  if (positionBlock == nullptr) return kStatusFileNotOpen;

  // ---- open
  if (op == kOpOpen) {
    std::string name;
    if (!nameFromKey(key, keyLength, name)) return kStatusInvalidFileName;
    if (OpenFile* old = lookup(positionBlock)) closeFile(positionBlock, old);
    struct stat st{};
    if (::stat(name.c_str(), &st) != 0) return errnoStatus(errno, kStatusFileNotFound);
    if (!S_ISREG(st.st_mode)) return kStatusInvalidFileName;

    auto f = std::make_unique<OpenFile>();
    f->path = name;
    const int flags = (keyNumber == -2 ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(plainPath(name).c_str(), &f->db, flags, nullptr);
    if (rc != SQLITE_OK) return mapError(rc, false);
    sqlite3_busy_timeout(f->db, options_.busyTimeoutMs);
    sqlite3_exec(f->db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    // A pragma takes no bound values; the text holds only our own integer.
    const std::string cache = "PRAGMA cache_size = " + std::to_string(-std::max(options_.cacheKiB, 64));
    sqlite3_exec(f->db, cache.c_str(), nullptr, nullptr, nullptr);

    if (const std::int16_t layoutStatus = readLayout(f->db, f->layout); layoutStatus != kStatusOk)
      return layoutStatus;
    rc = f->prepareRecordStatements();
    if (rc != SQLITE_OK) return (rc & 0xFF) == SQLITE_BUSY ? kStatusFileInUse : kStatusNotRecordFile;

    // Hand out a slot; the generation tells a stale position block from a live one.
    std::size_t slot = 0;
    while (slot < files_.size() && files_[slot]) ++slot;
    if (slot == files_.size()) files_.emplace_back();
    f->generation = ++generation_;
    std::memset(positionBlock, 0, kPositionBlockSize);
    std::memcpy(positionBlock, kBlockMagic.data(), kBlockMagic.size());
    storeU32(positionBlock + kBlockSlot, static_cast<std::uint32_t>(slot + 1));
    storeU32(positionBlock + kBlockGeneration, f->generation);
    files_[slot] = std::move(f);
    return kStatusOk;
  }

  // ---- create
  if (op == kOpCreate) {
    std::string name;
    if (!nameFromKey(key, keyLength, name)) return kStatusInvalidFileName;
    if (out == nullptr || dataLength < kSpecHeaderSize) return kStatusDataBufferTooShort;
    Layout layout;
    layout.recordLength = loadU16(out + kSpecRecordLength);
    layout.pageSize = loadU16(out + kSpecPageSize);
    const std::size_t keyCount = loadU16(out + kSpecKeyCount);
    layout.fileFlags = loadU16(out + kSpecFileFlags);
    layout.preallocation = loadU16(out + kSpecPreallocation);
    // The segments are as many as the keys need: walk them within the data length.
    for (std::size_t k = 0, at = kSpecHeaderSize; k < keyCount; ++k) {
      for (;;) {
        if (at + kSpecSegmentSize > dataLength || layout.segments.size() >= static_cast<std::size_t>(kMaxKeySegments))
          return kStatusInvalidKeyCount;
        const std::uint8_t* e = out + at;
        at += kSpecSegmentSize;
        layout.segments.push_back({loadU16(e + kSegPosition), loadU16(e + kSegLength), loadU16(e + kSegFlags),
                                   e[kSegExtendedType], e[kSegNullValue]});
        if ((layout.segments.back().flags & kKeySegmented) == 0) break;
      }
    }
    if (const std::int16_t st = buildKeys(layout, keyCount); st != kStatusOk) return st;

    // Never replace an existing file: it may hold records, and another
    // program may have it open. Several programs that find the file missing
    // at the same moment all create it: an empty file of ours with the same
    // layout is what each of them asked for.
    if (exists(name)) return sameEmptyFile(name, layout, options_.busyTimeoutMs) ? kStatusOk : kStatusFileExists;
    // A journal left beside a file that no longer exists belongs to no
    // database; SQLite would apply it to the new file.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) ::unlink((name + suffix).c_str());

    // Build the file under a temporary name in the same directory, then move
    // it into place without replacing anything: another process sees either
    // no file or a complete one.
    std::string temp = name + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return errnoStatus(errno, kStatusCreateError);
    ::close(fd);
    auto removeTemp = [&temp] {
      for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((temp + suffix).c_str());
    };
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(plainPath(temp).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    std::string schema = "CREATE TABLE rf_record(id INTEGER PRIMARY KEY, data BLOB NOT NULL";
    for (std::size_t k = 0; k < keyCount; ++k) schema += ", " + keyColumn(k) + " BLOB NOT NULL";
    schema += ");\n";
    for (std::size_t k = 0; k < keyCount; ++k)
      schema += std::string(layout.keys[k].duplicates ? "CREATE INDEX" : "CREATE UNIQUE INDEX") + " rf_key" +
                std::to_string(k) + " ON rf_record(" + keyColumn(k) + ");\n";
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, kSetApplicationId, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
      rc = sqlite3_exec(db,
                        "CREATE TABLE rf_file(format TEXT NOT NULL, version INTEGER NOT NULL, "
                        "record_length INTEGER NOT NULL, page_size INTEGER NOT NULL, "
                        "file_flags INTEGER NOT NULL, preallocation INTEGER NOT NULL, "
                        "key_count INTEGER NOT NULL);\n"
                        "CREATE TABLE rf_segment(segment INTEGER PRIMARY KEY, key_number INTEGER NOT NULL, "
                        "position INTEGER NOT NULL, length INTEGER NOT NULL, flags INTEGER NOT NULL, "
                        "extended_type INTEGER NOT NULL, null_value INTEGER NOT NULL);",
                        nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_stmt* s = nullptr;
      rc = sqlite3_prepare_v2(db, "INSERT INTO rf_file VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)", -1, &s, nullptr);
      if (rc == SQLITE_OK) {
        sqlite3_bind_text(s, 1, kFormatName.data(), static_cast<int>(kFormatName.size()), SQLITE_STATIC);
        sqlite3_bind_int(s, 2, kFormatVersion);
        sqlite3_bind_int(s, 3, layout.recordLength);
        sqlite3_bind_int(s, 4, layout.pageSize);
        sqlite3_bind_int(s, 5, layout.fileFlags);
        sqlite3_bind_int(s, 6, layout.preallocation);
        sqlite3_bind_int64(s, 7, static_cast<std::int64_t>(keyCount));
        rc = sqlite3_step(s) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
      }
      sqlite3_finalize(s);
    }
    if (rc == SQLITE_OK) {
      sqlite3_stmt* s = nullptr;
      rc = sqlite3_prepare_v2(db, "INSERT INTO rf_segment VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)", -1, &s, nullptr);
      for (std::size_t k = 0; rc == SQLITE_OK && k < keyCount; ++k) {
        for (std::size_t i = 0; rc == SQLITE_OK && i < layout.keys[k].segmentCount; ++i) {
          const std::size_t n = layout.keys[k].firstSegment + i;
          const Segment& seg = layout.segments[n];
          sqlite3_bind_int64(s, 1, static_cast<std::int64_t>(n + 1));
          sqlite3_bind_int64(s, 2, static_cast<std::int64_t>(k));
          sqlite3_bind_int(s, 3, seg.position);
          sqlite3_bind_int(s, 4, seg.length);
          sqlite3_bind_int(s, 5, seg.flags);
          sqlite3_bind_int(s, 6, seg.extendedType);
          sqlite3_bind_int(s, 7, seg.nullValue);
          rc = sqlite3_step(s) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
          sqlite3_reset(s);
        }
      }
      sqlite3_finalize(s);
    }
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const int closeRc = sqlite3_close(db);  // checkpoints and removes the temporary's journal
    if (rc == SQLITE_OK) rc = closeRc;
    if (rc != SQLITE_OK) {
      removeTemp();
      const std::int16_t st = mapError(rc, true);
      return st == kStatusIoError ? kStatusCreateError : st;
    }
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) != 0) {
      const int err = errno;
      if (err == EEXIST) {
        removeTemp();
        return sameEmptyFile(name, layout, options_.busyTimeoutMs) ? kStatusOk : kStatusFileExists;
      }
      // File systems without the no-replace rename: a hard link is just as
      // atomic and just as unwilling to replace.
      if (err != EINVAL && err != ENOSYS && err != ENOTSUP) {
        removeTemp();
        return errnoStatus(err, kStatusCreateError);
      }
      if (::link(temp.c_str(), name.c_str()) != 0) {
        const int linkErr = errno;
        removeTemp();
        if (linkErr == EEXIST)
          return sameEmptyFile(name, layout, options_.busyTimeoutMs) ? kStatusOk : kStatusFileExists;
        return errnoStatus(linkErr, kStatusCreateError);
      }
    }
    removeTemp();
    syncDirectoryOf(name);
    return kStatusOk;
  }

  OpenFile* f = lookup(positionBlock);
  if (f == nullptr) return kStatusFileNotOpen;
  if (op == kOpClose) return closeFile(positionBlock, f);
  if (f->deferredStatus != kStatusOk) {
    const std::int16_t st = f->deferredStatus;
    f->deferredStatus = kStatusOk;
    return st;
  }
  const Layout& layout = f->layout;
  const std::size_t keyCount = layout.keys.size();

  switch (op) {
    case kOpStat: {
      const std::size_t need = kSpecHeaderSize + kSpecSegmentSize * layout.segments.size();
      if (out == nullptr || dataLength < need) return kStatusDataBufferTooShort;
      std::int64_t count = 0;
      f->beginRead();
      {
        StepGuard g{f->countStmt};
        const int rc = sqlite3_step(f->countStmt);
        if (rc != SQLITE_ROW) {
          f->endRead();
          return mapError(rc, false);
        }
        count = sqlite3_column_int64(f->countStmt, 0);
      }
      std::memset(out, 0, need);
      storeU16(out + kSpecRecordLength, layout.recordLength);
      storeU16(out + kSpecPageSize, layout.pageSize);
      storeU16(out + kSpecKeyCount, static_cast<std::uint16_t>(keyCount));
      storeU32(out + kSpecRecordCount, static_cast<std::uint32_t>(std::clamp<std::int64_t>(count, 0, 0xFFFFFFFF)));
      storeU16(out + kSpecFileFlags, layout.fileFlags);
      storeU16(out + kSpecSegmentCount, static_cast<std::uint16_t>(layout.segments.size()));
      storeU16(out + kSpecPreallocation, layout.preallocation);
      for (std::size_t i = 0; i < layout.segments.size(); ++i) {
        std::uint8_t* e = out + kSpecHeaderSize + kSpecSegmentSize * i;
        const Segment& s = layout.segments[i];
        storeU16(e + kSegPosition, s.position);
        storeU16(e + kSegLength, s.length);
        storeU16(e + kSegFlags, s.flags);
        e[kSegExtendedType] = s.extendedType;
        e[kSegNullValue] = s.nullValue;
      }
      dataLength = static_cast<std::uint16_t>(need);
      return kStatusOk;
    }

    case kOpInsert:
    case kOpUpdate: {
      if (out == nullptr || dataLength < layout.recordLength) return kStatusDataBufferTooShort;
      if (!layout.variableLength() && dataLength > layout.recordLength) return kStatusInvalidRecordLength;
      if (op == kOpInsert && keyCount > 0 && (keyNumber < 0 || static_cast<std::size_t>(keyNumber) >= keyCount))
        return kStatusInvalidKeyNumber;
      if (op == kOpUpdate && !(f->hasPosition && f->onRecord)) return kStatusInvalidPositioning;
      if (const std::int16_t st = f->beginWrite(); st != kStatusOk) return st;
      const std::int64_t id = op == kOpInsert ? f->nextId : f->positionId;
      std::uint32_t changedKeys = 0;
      if (op == kOpUpdate) {
        // Compare with the stored record: keys without the modifiable flag
        // must keep their value, and only the index entries of keys whose
        // value changes are rewritten.
        StepGuard g{f->byIdStmt};
        sqlite3_bind_int64(f->byIdStmt, 1, id);
        const int rc = sqlite3_step(f->byIdStmt);
        if (rc == SQLITE_DONE) return kStatusInvalidPositioning;  // deleted by another program
        if (rc != SQLITE_ROW) return mapError(rc, true);
        const auto* old = static_cast<const std::uint8_t*>(sqlite3_column_blob(f->byIdStmt, 0));
        const auto oldLength = static_cast<std::size_t>(sqlite3_column_bytes(f->byIdStmt, 0));
        if (old == nullptr || oldLength < layout.recordLength) return kStatusIoError;
        for (std::size_t k = 0; k < keyCount; ++k) {
          const Key& kd = layout.keys[k];
          bool changed = false;
          for (std::size_t i = 0; i < kd.segmentCount && !changed; ++i) {
            const Segment& seg = layout.segments[kd.firstSegment + i];
            changed = std::memcmp(old + seg.position - 1, out + seg.position - 1, seg.length) != 0;
          }
          if (changed && !kd.modifiable) return kStatusKeyNotModifiable;
          if (changed) changedKeys |= 1u << k;
        }
      }
      f->computeColumns(out);
      sqlite3_stmt* s = f->insertStmt;
      if (op == kOpUpdate) {
        if (const int rc = f->updateStatement(changedKeys, &s); rc != SQLITE_OK) return mapError(rc, true);
      }
      {
        StepGuard g{s};
        sqlite3_bind_int64(s, 1, id);
        sqlite3_bind_blob(s, 2, out, dataLength, SQLITE_STATIC);
        f->bindColumns(s);
        const int rc = sqlite3_step(s);
        if (rc != SQLITE_DONE) return failedWrite(f, rc);
      }
      if (op == kOpInsert) {
        ++f->nextId;
        if (keyCount > 0) {
          const auto k = static_cast<std::size_t>(keyNumber);
          f->setPosition(k, id, f->columns[k].data(), f->columnLengths[k]);
          if (keyBytes != nullptr && keyLength >= layout.keys[k].length)
            extractKey(layout, layout.keys[k], out, keyBytes);
        }
      } else {
        if (keyCount > 0) f->setPosition(f->positionKey, id, f->columns[f->positionKey].data(),
                                         f->columnLengths[f->positionKey]);
      }
      return endWrite(f);
    }

    case kOpDelete: {
      if (!(f->hasPosition && f->onRecord)) return kStatusInvalidPositioning;
      if (const std::int16_t st = f->beginWrite(); st != kStatusOk) return st;
      {
        StepGuard g{f->deleteStmt};
        sqlite3_bind_int64(f->deleteStmt, 1, f->positionId);
        const int rc = sqlite3_step(f->deleteStmt);
        if (rc != SQLITE_DONE) return failedWrite(f, rc);
      }
      if (sqlite3_changes(f->db) == 0) return kStatusInvalidPositioning;
      f->onRecord = false;  // get-next goes on from the deleted record's place
      return endWrite(f);
    }

    case kOpGetEqual:
    case kOpGetNext:
    case kOpGetPrevious:
    case kOpGetGreater:
    case kOpGetGreaterOrEqual:
    case kOpGetLess:
    case kOpGetLessOrEqual:
    case kOpGetFirst:
    case kOpGetLast: {
      if (keyNumber < 0 || static_cast<std::size_t>(keyNumber) >= keyCount) return kStatusInvalidKeyNumber;
      const auto k = static_cast<std::size_t>(keyNumber);
      const Key& kd = layout.keys[k];
      if (keyBytes == nullptr || keyLength < kd.length) return kStatusKeyBufferTooShort;
      std::array<std::uint8_t, kMaxKeyLength> bound{};
      std::size_t boundLength = 0;
      KeyQuery q = kFirst;
      switch (op) {
        case kOpGetFirst: q = kFirst; break;
        case kOpGetLast: q = kLast; break;
        case kOpGetNext:
        case kOpGetPrevious:
          if (!f->hasPosition) return kStatusInvalidPositioning;
          if (f->positionKey != k) return kStatusDifferentKeyNumber;
          q = op == kOpGetNext ? kAfter : kBefore;
          boundLength = f->positionLength;
          std::memcpy(bound.data(), f->positionValue.data(), boundLength);
          break;
        default: {
          boundLength = encodeKeyBuffer(layout, kd, keyBytes, bound.data());
          q = op == kOpGetEqual || op == kOpGetGreaterOrEqual ? kGreaterOrEqual
              : op == kOpGetGreater                             ? kGreater
              : op == kOpGetLess                                ? kLess
                                                                : kLessOrEqual;
        }
      }
      sqlite3_stmt* s = nullptr;
      if (const int rc = f->keyStatement(k, q, &s); rc != SQLITE_OK) return mapError(rc, false);
      f->beginRead();
      StepGuard g{s};
      if (q != kFirst && q != kLast) sqlite3_bind_blob(s, 1, bound.data(), static_cast<int>(boundLength), SQLITE_STATIC);
      if (q == kAfter || q == kBefore) sqlite3_bind_int64(s, 2, f->positionId);
      const int rc = sqlite3_step(s);
      if (rc == SQLITE_DONE) return op == kOpGetEqual ? kStatusKeyNotFound : kStatusEndOfFile;
      if (rc != SQLITE_ROW) {
        sqlite3_reset(s);
        f->endRead();
        return mapError(rc, false);
      }
      const std::int64_t id = sqlite3_column_int64(s, 0);
      const auto* record = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 1));
      const auto recordSize = static_cast<std::size_t>(sqlite3_column_bytes(s, 1));
      const auto* stored = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 2));
      const auto storedSize = static_cast<std::size_t>(sqlite3_column_bytes(s, 2));
      if (op == kOpGetEqual && (storedSize < kd.length || std::memcmp(stored, bound.data(), kd.length) != 0))
        return kStatusKeyNotFound;
      if (record == nullptr || recordSize < layout.recordLength || stored == nullptr ||
          storedSize != kd.length)
        return kStatusIoError;  // a row that create and insert never write: the file is damaged
      f->setPosition(k, id, stored, storedSize);
      extractKey(layout, kd, record, keyBytes);
      const std::size_t capacity = out != nullptr ? dataLength : 0;
      const std::size_t copy = std::min(recordSize, capacity);
      if (copy > 0) std::memcpy(out, record, copy);
      dataLength = static_cast<std::uint16_t>(copy);
      return recordSize > copy ? kStatusDataBufferTooShort : kStatusOk;
    }

    default:
      return kStatusInvalidOperation;
  }
}

SqliteRecordManager& sqliteRecordManager() {
  static SqliteRecordManager engine;
  return engine;
}

}  // namespace planets
