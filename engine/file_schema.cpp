#include "engine/file_schema.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/sqlite_support.h"

namespace planets::engine {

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

// A file being made is built as name.creating.XXXXXX (mkstemp's six
// characters): a name no one gives a file of their own, so that one left by
// a creator that died can be told apart and removed.
constexpr std::string_view kTemporaryInfix = ".creating.";
constexpr std::string_view kTemporarySuffix = ".creating.XXXXXX";

constexpr const char* kJournalSuffixes[] = {"-wal", "-shm", "-journal"};

// 0 for a record file, else the status that a failed SQLite call on a file
// that should be one means.
std::int16_t notOurs(int code) {
  const int primary = code & 0xFF;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return kStatusFileInUse;
  if (primary == SQLITE_CORRUPT || primary == SQLITE_IOERR) return kStatusIoError;
  return kStatusNotRecordFile;
}

std::int16_t readApplicationId(sqlite3* db) {
  Statement s;
  int rc = prepare(db, "PRAGMA application_id", s);
  if (rc != SQLITE_OK) return notOurs(rc);
  rc = sqlite3_step(s.get());
  if (rc != SQLITE_ROW) return notOurs(rc);
  return sqlite3_column_int64(s.get(), 0) == kApplicationId ? kStatusOk : kStatusNotRecordFile;
}

// The rf_file row: the header of the layout and the key count.
std::int16_t readFileRow(sqlite3* db, Layout& layout, std::size_t& keyCount, std::int64_t& version) {
  Statement s;
  int rc = prepare(db,
                   "SELECT format, version, record_length, page_size, file_flags, preallocation, key_count "
                   "FROM rf_file",
                   s);
  if (rc != SQLITE_OK) return notOurs(rc);
  rc = sqlite3_step(s.get());
  if (rc == SQLITE_DONE) return kStatusNotRecordFile;
  if (rc != SQLITE_ROW) return notOurs(rc);
  const auto* fmt = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
  version = sqlite3_column_int64(s.get(), 1);
  std::int64_t values[5];
  for (int i = 0; i < 5; ++i) values[i] = sqlite3_column_int64(s.get(), i + 2);
  bool good = fmt != nullptr && kFormatName == fmt && (version == kFormatVersion || version == kFormatVersionIdSuffix);
  for (int i = 0; i < 4; ++i) good = good && values[i] >= 0 && values[i] <= 0xFFFF;
  good = good && values[4] >= 0 && values[4] <= kMaxKeys;
  if (!good) return kStatusNotRecordFile;
  layout.recordLength = static_cast<std::uint16_t>(values[0]);
  layout.pageSize = static_cast<std::uint16_t>(values[1]);
  layout.fileFlags = static_cast<std::uint16_t>(values[2]);
  layout.preallocation = static_cast<std::uint16_t>(values[3]);
  keyCount = static_cast<std::size_t>(values[4]);
  rc = sqlite3_step(s.get());  // exactly one row
  return rc == SQLITE_DONE ? kStatusOk : (rc == SQLITE_ROW ? kStatusNotRecordFile : notOurs(rc));
}

std::int16_t readSegments(sqlite3* db, Layout& layout) {
  Statement s;
  int rc = prepare(db, "SELECT position, length, flags, extended_type, null_value FROM rf_segment ORDER BY segment", s);
  if (rc != SQLITE_OK) return notOurs(rc);
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    std::int64_t v[5];
    for (int i = 0; i < 5; ++i) v[i] = sqlite3_column_int64(s.get(), i);
    bool good = layout.segments.size() < static_cast<std::size_t>(kMaxKeySegments);
    for (int i = 0; i < 3; ++i) good = good && v[i] >= 0 && v[i] <= 0xFFFF;
    for (int i = 3; i < 5; ++i) good = good && v[i] >= 0 && v[i] <= 0xFF;
    if (!good) return kStatusNotRecordFile;
    layout.segments.push_back({static_cast<std::uint16_t>(v[0]), static_cast<std::uint16_t>(v[1]),
                               static_cast<std::uint16_t>(v[2]), static_cast<std::uint8_t>(v[3]),
                               static_cast<std::uint8_t>(v[4])});
  }
  return rc == SQLITE_DONE ? kStatusOk : notOurs(rc);
}

bool sameLayout(const Layout& a, const Layout& b) {
  if (a.recordLength != b.recordLength || a.pageSize != b.pageSize || a.fileFlags != b.fileFlags ||
      a.keys.size() != b.keys.size() || a.segments.size() != b.segments.size())
    return false;
  return std::equal(a.segments.begin(), a.segments.end(), b.segments.begin(), [](const Segment& x, const Segment& y) {
    return x.position == y.position && x.length == y.length && x.flags == y.flags &&
           x.extendedType == y.extendedType && x.nullValue == y.nullValue;
  });
}

// The existing file is one of ours with exactly this layout and no committed
// record: creating it again would make the same file.
bool sameEmptyFile(const std::string& name, const Layout& wanted, int busyTimeoutMs) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(plainPath(name).c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  Database db(raw);
  if (rc != SQLITE_OK) return false;
  sqlite3_busy_timeout(db.get(), busyTimeoutMs);
  Layout found;
  if (readLayout(db.get(), found) != kStatusOk || !sameLayout(found, wanted)) return false;
  Statement s;
  return prepare(db.get(), "SELECT 1 FROM rf_record LIMIT 1", s) == SQLITE_OK && sqlite3_step(s.get()) == SQLITE_DONE;
}

bool exists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string directoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A file descriptor closed however the scope ends.
struct Descriptor {
  int fd = -1;
  explicit Descriptor(int f) : fd(f) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
};

// The process umask, which the system gives only by setting it.
mode_t currentUmask() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

void removeWithJournals(const std::string& path) {
  for (const char* suffix : kJournalSuffixes) ::unlink((path + suffix).c_str());
  ::unlink(path.c_str());
}

// name.creating.XXXXXX exactly as mkstemp makes it.
bool isTemporaryOf(std::string_view entry, std::string_view base) {
  if (entry.size() != base.size() + kTemporarySuffix.size() || entry.substr(0, base.size()) != base ||
      entry.substr(base.size(), kTemporaryInfix.size()) != kTemporaryInfix)
    return false;
  return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(base.size() + kTemporaryInfix.size()), entry.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Temporaries of `name` left by a creator that died: a live creator holds a
// lock on its temporary, so one that can be locked belongs to nobody.
void removeAbandonedTemporaries(const std::string& name) {
  const std::string dir = directoryOf(name);
  const auto slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  std::vector<std::string> abandoned;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (isTemporaryOf(e->d_name, base)) abandoned.push_back(dir + "/" + e->d_name);
    ::closedir(d);
  }
  for (const std::string& path : abandoned) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.fd < 0 || ::flock(fd.fd, LOCK_EX | LOCK_NB) != 0) continue;
    removeWithJournals(path);
  }
}

// Writes the schema and the layout rows into the empty database `db`.
int writeSchema(sqlite3* db, const Layout& layout) {
  const std::size_t keyCount = layout.keys.size();
  std::string records = "CREATE TABLE rf_record(id INTEGER PRIMARY KEY, data BLOB NOT NULL";
  for (std::size_t k = 0; k < keyCount; ++k) records += ", " + keyColumn(k) + " BLOB NOT NULL";
  records += ");\n";
  for (std::size_t k = 0; k < keyCount; ++k)
    records += std::string(layout.keys[k].duplicates ? "CREATE INDEX" : "CREATE UNIQUE INDEX") + " rf_key" +
               std::to_string(k) + " ON rf_record(" + keyColumn(k) + ");\n";
  int rc = exec(db,
                "CREATE TABLE rf_file(format TEXT NOT NULL, version INTEGER NOT NULL, "
                "record_length INTEGER NOT NULL, page_size INTEGER NOT NULL, "
                "file_flags INTEGER NOT NULL, preallocation INTEGER NOT NULL, "
                "key_count INTEGER NOT NULL);\n"
                "CREATE TABLE rf_segment(segment INTEGER PRIMARY KEY, key_number INTEGER NOT NULL, "
                "position INTEGER NOT NULL, length INTEGER NOT NULL, flags INTEGER NOT NULL, "
                "extended_type INTEGER NOT NULL, null_value INTEGER NOT NULL);");
  if (rc == SQLITE_OK) rc = exec(db, records.c_str());
  if (rc != SQLITE_OK) return rc;

  Statement s;
  if ((rc = prepare(db, "INSERT INTO rf_file VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)", s)) != SQLITE_OK) return rc;
  const std::int64_t fileRow[] = {kFormatVersion, layout.recordLength, layout.pageSize, layout.fileFlags,
                                  layout.preallocation, static_cast<std::int64_t>(keyCount)};
  rc = sqlite3_bind_text(s.get(), 1, kFormatName.data(), static_cast<int>(kFormatName.size()), SQLITE_STATIC);
  for (int i = 0; i < 6 && rc == SQLITE_OK; ++i) rc = sqlite3_bind_int64(s.get(), i + 2, fileRow[i]);
  if (rc != SQLITE_OK) return rc;
  if (sqlite3_step(s.get()) != SQLITE_DONE) return sqlite3_errcode(db);

  if ((rc = prepare(db, "INSERT INTO rf_segment VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)", s)) != SQLITE_OK) return rc;
  for (std::size_t k = 0; k < keyCount; ++k) {
    for (std::size_t i = 0; i < layout.keys[k].segmentCount; ++i) {
      const std::size_t n = layout.keys[k].firstSegment + i;
      const Segment& seg = layout.segments[n];
      const std::int64_t row[] = {static_cast<std::int64_t>(n + 1), static_cast<std::int64_t>(k), seg.position,
                                  seg.length, seg.flags, seg.extendedType, seg.nullValue};
      for (int c = 0; c < 7 && rc == SQLITE_OK; ++c) rc = sqlite3_bind_int64(s.get(), c + 1, row[c]);
      if (rc != SQLITE_OK) return rc;
      if (sqlite3_step(s.get()) != SQLITE_DONE) return sqlite3_errcode(db);
      sqlite3_reset(s.get());
    }
  }
  return SQLITE_OK;
}

// The mode the database reports after `sql` (a journal_mode pragma).
int journalMode(sqlite3* db, const char* sql, std::string& mode) {
  Statement s;
  int rc = prepare(db, sql, s);
  if (rc != SQLITE_OK) return rc;
  rc = sqlite3_step(s.get());
  if (rc != SQLITE_ROW) return rc;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
  mode = text != nullptr ? text : "";
  return SQLITE_OK;
}

// Builds the complete file at `temp` (an empty file). SQLite writes it in
// rollback-journal mode with full syncs, so that every write it could not
// make is reported by the COMMIT (a WAL would be checkpointed into the file
// at close, where a failure is not reported).
std::int16_t buildTemporary(const std::string& temp, const Layout& layout) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(plainPath(temp).c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  Database db(raw);
  if (rc == SQLITE_OK) rc = exec(db.get(), "PRAGMA journal_mode = DELETE");
  if (rc == SQLITE_OK) rc = exec(db.get(), "PRAGMA synchronous = FULL");
  if (rc == SQLITE_OK) rc = exec(db.get(), kSetApplicationId);
  if (rc == SQLITE_OK) rc = exec(db.get(), "BEGIN");
  if (rc == SQLITE_OK) rc = writeSchema(db.get(), layout);
  if (rc == SQLITE_OK) rc = exec(db.get(), "COMMIT");
  if (rc != SQLITE_OK) {
    const std::int16_t st = mapError(rc, true, db.get());
    return st == kStatusIoError ? kStatusCreateError : st;
  }
  return sqlite3_close(db.release()) == SQLITE_OK ? kStatusOk : kStatusCreateError;
}

// Reads the built file back with a connection of its own (it reads what
// reached the file, not a cache): a record file of this layout, undamaged.
// Then switches it to WAL; the close of this last connection removes the
// WAL and shared-memory files again.
std::int16_t finishTemporary(const std::string& temp, const Layout& layout) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(plainPath(temp).c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  Database db(raw);
  if (rc != SQLITE_OK) return mapError(rc, true, db.get());
  Layout found;
  std::string check;
  if (readLayout(db.get(), found) != kStatusOk || !sameLayout(found, layout) ||
      journalMode(db.get(), "PRAGMA quick_check", check) != SQLITE_OK || check != "ok")
    return kStatusCreateError;
  std::string mode;
  rc = journalMode(db.get(), "PRAGMA journal_mode = WAL", mode);
  if (rc != SQLITE_OK) return mapError(rc, true, db.get());
  if (mode != "wal") return kStatusOperationNotAllowed;
  return sqlite3_close(db.release()) == SQLITE_OK ? kStatusOk : kStatusCreateError;
}

// Moves `temp` to `name` unless `name` exists. 0, 59 for an existing name,
// or the status of the failure.
std::int16_t linkIntoPlace(const std::string& temp, const std::string& name) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) return kStatusOk;
  int err = errno;
  // File systems without the no-replace rename: a hard link is just as
  // atomic and just as unwilling to replace.
  if (err == EINVAL || err == ENOSYS || err == ENOTSUP) {
    if (::link(temp.c_str(), name.c_str()) == 0) return kStatusOk;
    err = errno;
  }
  return err == EEXIST ? kStatusFileExists : errnoStatus(err, kStatusCreateError);
}

std::int16_t syncDirectory(const std::string& dir) {
  Descriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.fd < 0 || ::fsync(fd.fd) != 0) return errnoStatus(errno, kStatusIoError);
  return kStatusOk;
}

}  // namespace

std::string keyColumn(std::size_t k) { return "k" + std::to_string(k); }

std::int16_t readLayout(sqlite3* db, Layout& layout) {
  if (const std::int16_t st = readApplicationId(db); st != kStatusOk) return st;
  std::size_t keyCount = 0;
  std::int64_t version = 0;
  if (const std::int16_t st = readFileRow(db, layout, keyCount, version); st != kStatusOk) return st;
  if (const std::int16_t st = readSegments(db, layout); st != kStatusOk) return st;
  if (buildKeys(layout, keyCount) != kStatusOk) return kStatusNotRecordFile;
  // A version 1 file keeps the record id inside the stored values of its
  // keys with duplicates, which this engine would misread.
  if (version == kFormatVersionIdSuffix &&
      std::any_of(layout.keys.begin(), layout.keys.end(), [](const Key& k) { return k.duplicates; }))
    return kStatusNotRecordFile;
  return kStatusOk;
}

std::int16_t createRecordFile(const std::string& name, const Layout& layout, int busyTimeoutMs) {
  // Creates in one directory follow one another: between a create's look
  // for the file and its link into place no other create of ours links the
  // same name, so the journals removed below belong to no live database.
  // Where the directory cannot be locked, nothing beside the name is removed.
  const std::string dir = directoryOf(name);
  Descriptor dirLock(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirLock.fd < 0) return errnoStatus(errno, kStatusCreateError);
  const bool locked = ::flock(dirLock.fd, LOCK_EX) == 0;

  // Never replace an existing file: it may hold records, and another
  // program may have it open.
  if (exists(name)) return sameEmptyFile(name, layout, busyTimeoutMs) ? kStatusOk : kStatusFileExists;
  if (locked) {
    // A journal beside a missing file belongs to no database; SQLite would
    // apply it to the new file.
    for (const char* suffix : kJournalSuffixes) ::unlink((name + suffix).c_str());
    removeAbandonedTemporaries(name);
  }

  std::string temp = name + std::string(kTemporarySuffix);
  Descriptor fd(::mkstemp(temp.data()));
  if (fd.fd < 0) return errnoStatus(errno, kStatusCreateError);
  // Held until the file is in place: a later create sees a live temporary.
  ::flock(fd.fd, LOCK_EX);
  struct Cleanup {
    const std::string& path;
    bool keep = false;
    ~Cleanup() {
      if (!keep) removeWithJournals(path);
    }
  } cleanup{temp};
  if (::fchmod(fd.fd, 0666 & ~currentUmask()) != 0) return errnoStatus(errno, kStatusCreateError);

  if (const std::int16_t st = buildTemporary(temp, layout); st != kStatusOk) return st;
  if (const std::int16_t st = finishTemporary(temp, layout); st != kStatusOk) return st;
  if (::fsync(fd.fd) != 0) return errnoStatus(errno, kStatusCreateError);
  const std::int16_t linked = linkIntoPlace(temp, name);
  if (linked == kStatusFileExists) return sameEmptyFile(name, layout, busyTimeoutMs) ? kStatusOk : kStatusFileExists;
  if (linked != kStatusOk) return linked;
  cleanup.keep = true;
  // A rename leaves no temporary, a link one to remove; neither a journal.
  removeWithJournals(temp);
  return syncDirectory(dir);
}

std::int16_t switchToWal(sqlite3* db, int busyTimeoutMs) {
  std::string mode;
  int rc = journalMode(db, "PRAGMA journal_mode", mode);
  if (rc == SQLITE_OK && mode == "wal") return kStatusOk;
  // One try that does not wait: the switch needs a moment without readers,
  // and a reader may hold the file for longer than any busy wait.
  sqlite3_busy_timeout(db, 0);
  rc = journalMode(db, "PRAGMA journal_mode = WAL", mode);
  sqlite3_busy_timeout(db, busyTimeoutMs);
  if (rc != SQLITE_OK) return mapError(rc, true, db);
  return mode == "wal" ? kStatusOk : kStatusOperationNotAllowed;
}

}  // namespace planets::engine
