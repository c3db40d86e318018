#include "engine/pg_engine.h"

#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <set>
#include <string_view>

#include "engine/front_end.h"
#include "engine/key_encoding.h"
#include "engine/pg_pipeline.h"
#include "engine/pg_read_ahead.h"
#include "records/bytes.h"

namespace planets {

namespace {

using engine::comparePair;
using engine::Expect;
using engine::Result;
using engine::resultOk;
using engine::kIdMax;
using engine::kIdMin;
using engine::Key;
using engine::Layout;
using engine::ReadAhead;
using engine::Row;
using engine::Segment;
using engine::Call;
using engine::kOpenReadOnly;
using engine::reportFailure;
using Clock = std::chrono::steady_clock;

// A read-ahead buffer that the engine's own inserts grow past this is
// fetched afresh.
constexpr std::size_t kReadAheadGrowLimit = 8192;

constexpr std::string_view kFormatName = "planets-record-file";
constexpr int kFormatVersion = 2;

// The magic of this engine's position blocks (engine::HandleTable).
constexpr std::array<std::uint8_t, 4> kBlockMagic = {'P', 'G', 'M', '1'};

// Ids come from a sequence of the file, a block of kIdBlock at a time.
constexpr std::int64_t kIdBlock = 1024;

std::string sqlState(const PGresult* r) {
  const char* s = r != nullptr ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  return s != nullptr ? s : "";
}

// Server error -> status.
std::int16_t mapState(const std::string& state, bool writing) {
  if (state == "55P03" || state == "40P01" || state == "40001") return writing ? kStatusRecordInUse : kStatusFileInUse;
  if (state == "23505") return kStatusDuplicateKey;
  if (state == "53100") return kStatusDiskFull;
  if (state == "53200") return kStatusNoMemory;
  if (state == "42501" || state == "25006") return kStatusAccessDenied;
  return kStatusIoError;
}

std::int64_t loadBigEndian64(const char* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | static_cast<std::uint8_t>(p[i]);
  return static_cast<std::int64_t>(v);
}

void storeBigEndian64(std::int64_t value, char* out) {
  auto v = static_cast<std::uint64_t>(value);
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<char>(v & 0xFF);
    v >>= 8;
  }
}

// A message of libpq or the server on one line: its line breaks and tabs
// become single spaces, trailing ones go.
std::string oneLine(std::string text) {
  std::string out;
  for (const char c : text) {
    const bool space = c == '\n' || c == '\r' || c == '\t' || c == ' ';
    if (space) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------

struct OpenPgFile {
  std::string name;  // catalog name
  int fileId = 0;
  Layout layout;
  std::uint32_t generation = 0;
  bool readOnly = false;
  bool uniqueKeys = false;     // some key refuses duplicates
  bool small = false;          // read whole on the first read
  std::int64_t nextId = 0;     // next id of the reserved block
  std::int64_t idsLeft = 0;
  bool wroteInGroup = false;   // wrote in the open write group
  bool lockedInGroup = false;  // holds the file's writer lock in the open group
  std::int16_t lostStatus = 0;  // kStatusWritesLost once its writes were lost: every call until close

  engine::Position position;
  std::vector<std::uint8_t> positionData;  // the current record as last read or written

  std::vector<ReadAhead> readAhead;  // one per key

  std::string table() const { return "rf_record_" + std::to_string(fileId); }
  std::string statement(std::string_view what) const { return "f" + std::to_string(fileId) + "_" + std::string(what); }

  void setPosition(std::size_t k, std::int64_t id, const std::uint8_t* value, std::size_t n, const std::uint8_t* data,
                   std::size_t dataLength) {
    position.set(k, id, value, n);
    positionData.assign(data, data + dataLength);
  }
};

struct PgRecordManager::Impl {
  PgEngineOptions options;
  PGconn* conn = nullptr;
  bool connectFailed = false;  // told once
  bool lost = false;           // the connection is gone: told once
  engine::HandleTable<OpenPgFile> handles{kBlockMagic};
  std::vector<std::unique_ptr<OpenPgFile>>& files = handles.slots();
  engine::PgPipeline pipe{conn};
  std::set<std::string> missingTables;  // files whose missing table was reported (once each)

  // Write group: the open transaction.
  bool inGroup = false;
  bool explicitTransaction = false;  // between begin (19) and end/abort
  bool transactionLost = false;
  int groupOperations = 0;
  Clock::time_point groupStart{};

  explicit Impl(PgEngineOptions o) : options(std::move(o)) {}

  ~Impl() {
    if (conn != nullptr) PQfinish(conn);
  }

  // ---- connection

  // 0, or 20 when the server cannot be reached (the reason on stderr once).
  std::int16_t connect() {
    if (lost) return kStatusIoError;
    if (conn != nullptr) return kStatusOk;
    conn = PQconnectdb(options.conninfo.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
      if (!connectFailed) {
        const std::string why = oneLine(PQerrorMessage(conn));
        reportFailure("cannot reach the PostgreSQL server: " + why);
        connectFailed = true;
      }
      PQfinish(conn);
      conn = nullptr;
      return kStatusNotLoaded;
    }
    if (const std::int16_t st = setUpSession(); st != kStatusOk) {
      PQfinish(conn);
      conn = nullptr;
      return st;
    }
    if (PQenterPipelineMode(conn) != 1) return connectionLost("pipeline mode refused");
    return kStatusOk;
  }

  // Session settings, the schema and its catalog (made when missing).
  std::int16_t setUpSession() {
    char* schema = PQescapeIdentifier(conn, options.schema.data(), options.schema.size());
    if (schema == nullptr) return kStatusNotLoaded;
    const std::string quoted = schema;
    PQfreemem(schema);
    // Commits are as durable as the server's synchronous_commit makes them
    // (by default a commit has reached the server's disk when it returns):
    // a run that ended 0 must not lose its last group to a crash of the
    // server. The groups are large, so waiting for the flush costs nothing
    // that shows in a run.
    const std::string settings = "SET lock_timeout = " + std::to_string(options.lockTimeoutMs) +
                                 "; SET client_min_messages = warning;";
    const std::string catalog =
        "CREATE SCHEMA IF NOT EXISTS " + quoted + "; SET search_path TO " + quoted +
        "; CREATE TABLE IF NOT EXISTS rf_file(name text PRIMARY KEY, "
        "file_id integer GENERATED BY DEFAULT AS IDENTITY UNIQUE, format text NOT NULL, "
        "version integer NOT NULL, record_length integer NOT NULL, page_size integer NOT NULL, "
        "file_flags integer NOT NULL, preallocation integer NOT NULL, key_count integer NOT NULL); "
        "CREATE TABLE IF NOT EXISTS rf_segment(file_id integer NOT NULL REFERENCES rf_file(file_id) "
        "ON DELETE CASCADE, segment integer NOT NULL, key_number integer NOT NULL, position integer NOT NULL, "
        "length integer NOT NULL, flags integer NOT NULL, extended_type integer NOT NULL, "
        "null_value integer NOT NULL, PRIMARY KEY(file_id, segment));";
    Result r(PQexec(conn, settings.c_str()));
    if (!resultOk(r.get())) return reportSetUp(r.get());
    // A base whose catalog is there is only read: a role with read rights
    // alone, or a session of a read-only server, uses it as it is.
    const std::string catalogThere = "SELECT to_regclass(" + literal(quoted + ".rf_file") +
                                     ") IS NOT NULL AND to_regclass(" + literal(quoted + ".rf_segment") +
                                     ") IS NOT NULL";
    r.reset(PQexec(conn, catalogThere.c_str()));
    if (PQresultStatus(r.get()) == PGRES_TUPLES_OK && PQntuples(r.get()) == 1 &&
        std::string_view(PQgetvalue(r.get(), 0, 0)) == "t") {
      r.reset(PQexec(conn, ("SET search_path TO " + quoted).c_str()));
      if (resultOk(r.get())) return kStatusOk;
      return reportSetUp(r.get());
    }
    // Two programs that make the same schema at once: one of them finds the
    // other's names taken, and the second try finds them made.
    for (int attempt = 0;; ++attempt) {
      r.reset(PQexec(conn, catalog.c_str()));
      if (resultOk(r.get())) return kStatusOk;
      if (attempt == 2 || sqlState(r.get()) != "23505") return reportSetUp(r.get());
    }
  }

  // A string literal of the server's SQL.
  std::string literal(const std::string& text) {
    char* l = PQescapeLiteral(conn, text.data(), text.size());
    if (l == nullptr) return "NULL";
    const std::string quotedText = l;
    PQfreemem(l);
    return quotedText;
  }

  std::int16_t reportSetUp(const PGresult* r) {
    const std::string why = oneLine(r != nullptr ? PQresultErrorMessage(r) : PQerrorMessage(conn));
    if (!connectFailed) {
      reportFailure("the PostgreSQL base cannot be used: " + why);
    }
    connectFailed = true;
    return mapState(sqlState(r), false) == kStatusAccessDenied ? kStatusAccessDenied : kStatusNotLoaded;
  }

  std::int16_t connectionLost(const std::string& why) {
    if (!lost) {
      const std::string text = oneLine(why.empty() && conn != nullptr ? PQerrorMessage(conn) : why);
      reportFailure("the connection to the PostgreSQL server was lost: " + text);
    }
    lost = true;
    loseGroup();
    return kStatusIoError;
  }

  // The open group is gone: its files answer 74 until closed.
  void loseGroup() {
    for (auto& f : files)
      if (f) {
        if (f->wroteInGroup && f->lostStatus == kStatusOk) f->lostStatus = kStatusWritesLost;
        f->wroteInGroup = false;
        f->lockedInGroup = false;
      }
    if (explicitTransaction) transactionLost = true;
    inGroup = false;
    groupOperations = 0;
    dropReadAhead();
  }

  void dropReadAhead() {
    for (auto& f : files)
      if (f)
        for (auto& ra : f->readAhead) ra.valid = false;
  }

  // pipe.collect(), then the group's fate: a failed deferred write lost the group.
  // 0, or the status of the loss.
  std::int16_t syncAll(std::vector<Result>& wanted) {
    if (!pipe.collect(wanted)) return connectionLost("");
    if (!pipe.deferredError.empty()) {
      const std::string why = oneLine(pipe.deferredError);
      pipe.deferredError.clear();
      reportFailure("the PostgreSQL server refused a write; the writes since the last commit are not stored: " + why);
      // The transaction is aborted: end it so that the session goes on
      // (outside one there is nothing to end).
      std::vector<Result> ignore;
      pipe.clear();
      if (inGroup) {
        pipe.sendText("ROLLBACK", Expect::Ignore);
        if (!pipe.collect(ignore)) return connectionLost("");
      }
      loseGroup();
      return kStatusWritesLost;
    }
    return kStatusOk;
  }

  // One statement whose answer is needed now, after everything sent before it.
  std::int16_t runWanted(Result& out) {
    std::vector<Result> wanted;
    const std::int16_t st = syncAll(wanted);
    if (st != kStatusOk) return st;
    if (wanted.empty()) return connectionLost("no answer");
    out = std::move(wanted.back());
    return kStatusOk;
  }

  // ---- groups

  std::int16_t beginGroup() {
    if (inGroup) return kStatusOk;
    if (!pipe.sendText("BEGIN", Expect::Write)) return connectionLost("");
    inGroup = true;
    groupOperations = 0;
    groupStart = Clock::now();
    return kStatusOk;
  }

  // Commits the open group. 0, or 74 when the server refused it.
  std::int16_t commitGroup() {
    if (!inGroup) return kStatusOk;
    if (!pipe.sendText("COMMIT", Expect::Wanted)) return connectionLost("");
    Result r;
    const std::int16_t st = runWanted(r);
    if (st != kStatusOk) return st;
    if (!resultOk(r.get())) {
      const std::string why = oneLine(PQresultErrorMessage(r.get()));
      reportFailure("the PostgreSQL server refused a commit; the writes since the last commit are not stored: " +
                    why);
      loseGroup();
      return kStatusWritesLost;
    }
    inGroup = false;
    for (auto& f : files)
      if (f) f->wroteInGroup = f->lockedInGroup = false;
    return kStatusOk;
  }

  std::int16_t rollbackGroup() {
    if (!inGroup) return kStatusOk;
    if (!pipe.sendText("ROLLBACK", Expect::Ignore)) return connectionLost("");
    std::vector<Result> ignore;
    const std::int16_t st = syncAll(ignore);
    inGroup = false;
    for (auto& f : files)
      if (f) f->wroteInGroup = f->lockedInGroup = false;
    dropReadAhead();
    return st;
  }

  // Counts a write; sends the batch on when it is full and commits at the
  // group's size.
  std::int16_t endWrite(OpenPgFile* f) {
    f->wroteInGroup = true;
    ++groupOperations;
    if (!explicitTransaction && groupOperations >= options.commitOperations) return commitGroup();
    if (pipe.deferredWrites >= options.pipelineDepth) {
      std::vector<Result> ignore;
      return syncAll(ignore);
    }
    return kStatusOk;
  }

  void expire() {
    const auto now = Clock::now();
    const auto interval = std::chrono::milliseconds(options.commitIntervalMs);
    if (inGroup && !explicitTransaction && now - groupStart >= interval) commitGroup();
    for (auto& f : files)
      if (f)
        for (auto& ra : f->readAhead)
          if (ra.valid && now - ra.filled >= interval) ra.valid = false;
  }

  // ---- files

  OpenPgFile* lookup(const std::uint8_t* block) const { return handles.lookup(block); }

  // The catalog name of a record file: relative to the base directory when
  // inside it, else the absolute path.
  std::string catalogName(const std::string& name) const {
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string path = fs::absolute(fs::path(name), ec).lexically_normal().string();
    if (ec) return name;
    std::string base = options.baseDirectory;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (!base.empty() && path.size() > base.size() + 1 && path.compare(0, base.size(), base) == 0 &&
        path[base.size()] == '/')
      return path.substr(base.size() + 1);
    return path;
  }

  // Reads the file's catalog entry. 0, 12 when there is none, 30 when it is
  // not a layout of ours, or the failure.
  std::int16_t readCatalog(const std::string& name, int& fileId, Layout& layout) {
    if (!pipe.prepare("cat_file",
                 "SELECT file_id, format, version, record_length, page_size, file_flags, preallocation, key_count "
                 "FROM rf_file WHERE name = $1",
                 1) ||
        !pipe.prepare("cat_segments",
                 "SELECT position, length, flags, extended_type, null_value FROM rf_segment s JOIN rf_file f "
                 "USING (file_id) WHERE f.name = $1 ORDER BY segment",
                 1))
      return connectionLost("");
    const std::vector<const char*> v = {name.c_str()};
    const std::vector<int> n = {static_cast<int>(name.size())};
    // Text results: the catalog is read once an open.
    std::vector<int> formats = {1};
    for (const char* stmt : {"cat_file", "cat_segments"}) {
      if (PQsendQueryPrepared(conn, stmt, 1, v.data(), n.data(), formats.data(), 0) != 1) return connectionLost("");
      pipe.expect(Expect::Wanted);
    }
    std::vector<Result> wanted;
    if (const std::int16_t st = syncAll(wanted); st != kStatusOk) return st;
    if (wanted.size() != 2) return connectionLost("no answer");
    for (const Result& r : wanted)
      if (!resultOk(r.get())) return mapState(sqlState(r.get()), false);
    const PGresult* file = wanted[0].get();
    if (PQntuples(file) == 0) return kStatusFileNotFound;
    auto num = [](const PGresult* r, int row, int col) { return std::atoll(PQgetvalue(r, row, col)); };
    fileId = static_cast<int>(num(file, 0, 0));
    const std::int64_t v4[4] = {num(file, 0, 3), num(file, 0, 4), num(file, 0, 5), num(file, 0, 6)};
    const std::int64_t keyCount = num(file, 0, 7);
    bool good = kFormatName == PQgetvalue(file, 0, 1) && num(file, 0, 2) == kFormatVersion && keyCount >= 0 &&
                keyCount <= kMaxKeys;
    for (const std::int64_t x : v4) good = good && x >= 0 && x <= 0xFFFF;
    if (!good) return kStatusNotRecordFile;
    layout = Layout{};
    layout.recordLength = static_cast<std::uint16_t>(v4[0]);
    layout.pageSize = static_cast<std::uint16_t>(v4[1]);
    layout.fileFlags = static_cast<std::uint16_t>(v4[2]);
    layout.preallocation = static_cast<std::uint16_t>(v4[3]);
    const PGresult* segs = wanted[1].get();
    if (PQntuples(segs) > kMaxKeySegments) return kStatusNotRecordFile;
    for (int i = 0; i < PQntuples(segs); ++i) {
      std::int64_t s[5];
      for (int c = 0; c < 5; ++c) s[c] = num(segs, i, c);
      for (int c = 0; c < 3; ++c) good = good && s[c] >= 0 && s[c] <= 0xFFFF;
      for (int c = 3; c < 5; ++c) good = good && s[c] >= 0 && s[c] <= 0xFF;
      if (!good) return kStatusNotRecordFile;
      layout.segments.push_back({static_cast<std::uint16_t>(s[0]), static_cast<std::uint16_t>(s[1]),
                                 static_cast<std::uint16_t>(s[2]), static_cast<std::uint8_t>(s[3]),
                                 static_cast<std::uint8_t>(s[4])});
    }
    if (engine::buildKeys(layout, static_cast<std::size_t>(keyCount)) != kStatusOk) return kStatusNotRecordFile;
    return kStatusOk;
  }

  // The statements of an open file. Key queries: for key k the descending
  // "kN_before" / "kN_le" / "kN_lt" / "kN_last" of one row.
  bool prepareFile(const OpenPgFile& f) {
    const std::string t = f.table();
    const std::size_t n = f.layout.keys.size();
    std::string cols, params, sets;
    for (std::size_t k = 0; k < n; ++k) {
      cols += ", k" + std::to_string(k);
      params += ", $" + std::to_string(k + 3);
      sets += ", k" + std::to_string(k) + " = $" + std::to_string(k + 3);
    }
    bool ok = pipe.prepare(f.statement("ins"), "INSERT INTO " + t + "(id, data" + cols + ") VALUES($1, $2" + params +
                                              ")" + (f.uniqueKeys ? " ON CONFLICT DO NOTHING" : ""),
                      static_cast<int>(n + 2));
    ok = ok && pipe.prepare(f.statement("upd"), "UPDATE " + t + " SET data = $2" + sets + " WHERE id = $1",
                       static_cast<int>(n + 2));
    ok = ok && pipe.prepare(f.statement("del"), "DELETE FROM " + t + " WHERE id = $1", 1);
    ok = ok && pipe.prepare(f.statement("byid"), "SELECT data FROM " + t + " WHERE id = $1", 1);
    ok = ok && pipe.prepare(f.statement("count"), "SELECT count(*) FROM " + t, 0);
    ok = ok && pipe.prepare(f.statement("ids"), "SELECT nextval('" + t + "_id')", 0);
    ok = ok && pipe.prepare(f.statement("wlock"), "SELECT pg_advisory_xact_lock(hashtextextended($1, 1))", 1);
    for (std::size_t k = 0; ok && k < n; ++k) {
      const std::string c = "k" + std::to_string(k);
      const std::string sel = "SELECT id, data, " + c + " FROM " + t;
      const std::string asc = " ORDER BY " + c + ", id";
      const std::string desc = " ORDER BY " + c + " DESC, id DESC LIMIT 1";
      ok = ok && pipe.prepare(f.statement(c + "_before"), sel + " WHERE (" + c + ", id) < ($1, $2)" + desc, 2);
      ok = ok && pipe.prepare(f.statement(c + "_le"), sel + " WHERE " + c + " <= $1" + desc, 1);
      ok = ok && pipe.prepare(f.statement(c + "_lt"), sel + " WHERE " + c + " < $1" + desc, 1);
      ok = ok && pipe.prepare(f.statement(c + "_last"), sel + desc, 0);
    }
    return ok;
  }

  // The file's catalog entry and table, read-only for kOpenReadOnly (a
  // live block's file is closed first). After 0 the block refers to it and
  // there is no position; after any other status the block is unchanged.
  std::int16_t open(std::uint8_t* block, const std::string& fileName, std::int16_t mode) {
    if (OpenPgFile* old = lookup(block)) close(block, old);
    if (const std::int16_t st = connect(); st != kStatusOk) return st;
    auto f = std::make_unique<OpenPgFile>();
    f->name = catalogName(fileName);
    if (const std::int16_t st = readCatalog(f->name, f->fileId, f->layout); st != kStatusOk) return st;
    f->readOnly = mode == kOpenReadOnly;
    f->uniqueKeys = std::any_of(f->layout.keys.begin(), f->layout.keys.end(), [](const Key& k) { return !k.duplicates; });
    f->readAhead.assign(f->layout.keys.size(), {});
    if (const std::int16_t st = checkTable(*f); st != kStatusOk) return st;
    if (!prepareFile(*f)) return connectionLost("");
    std::int64_t count = 0;
    if (const std::int16_t st = countRecords(*f, count); st != kStatusOk) return st;
    f->small = count <= options.smallFileRecords;

    handles.add(block, std::move(f));
    return kStatusOk;
  }

  // The table of the file's records is there: a catalog entry whose table
  // was dropped is a damaged base, said in one line (not as the refused
  // statements of the file's table).
  std::int16_t checkTable(const OpenPgFile& f) {
    char* schema = PQescapeIdentifier(conn, options.schema.data(), options.schema.size());
    if (schema == nullptr) return kStatusIoError;
    const std::string qualified = std::string(schema) + "." + f.table();
    PQfreemem(schema);
    const std::string sql = "SELECT to_regclass(" + literal(qualified) + ") IS NOT NULL";
    if (!pipe.sendText(sql.c_str(), Expect::Wanted)) return connectionLost("");
    Result r;
    if (const std::int16_t st = runWanted(r); st != kStatusOk) return st;
    if (!resultOk(r.get())) return readFailed(r.get());
    if (PQntuples(r.get()) == 1 && std::string_view(PQgetvalue(r.get(), 0, 0)) == "t") return kStatusOk;
    if (missingTables.insert(f.name).second) {
      reportFailure("the PostgreSQL base is damaged: the table " + qualified + " of " + f.name + " is missing");
    }
    return kStatusIoError;
  }

  std::int16_t countRecords(const OpenPgFile& f, std::int64_t& count) {
    if (!pipe.send(f.statement("count"), {}, {}, Expect::Wanted)) return connectionLost("");
    Result r;
    if (const std::int16_t st = runWanted(r); st != kStatusOk) return st;
    if (!resultOk(r.get())) return readFailed(r.get());
    if (PQntuples(r.get()) != 1 || PQgetlength(r.get(), 0, 0) != 8) return kStatusIoError;
    count = loadBigEndian64(PQgetvalue(r.get(), 0, 0));
    return kStatusOk;
  }

  // A read failed: inside a group the server aborted the transaction.
  std::int16_t readFailed(const PGresult* r) {
    const std::int16_t st = mapState(sqlState(r), false);
    if (inGroup) {
      std::vector<Result> ignore;
      pipe.sendText("ROLLBACK", Expect::Ignore);
      if (!pipe.collect(ignore)) return connectionLost("");
      reportFailure("a read failed inside a write group; the writes since the last commit are not stored: " +
                    oneLine(PQresultErrorMessage(r)));
      loseGroup();
      return kStatusWritesLost;
    }
    return st;
  }

  // Commits the group (outside a transaction). The block is zero after it;
  // the file's 74 is returned once more.
  std::int16_t close(std::uint8_t* block, OpenPgFile* f) {
    std::int16_t st = f->lostStatus;
    if (!explicitTransaction) {
      const std::int16_t c = lost ? kStatusOk : commitGroup();
      if (st == kStatusOk) st = c;
    }
    handles.slotOf(block).reset();
    std::memset(block, 0, kPositionBlockSize);
    return st;
  }

  // ---- create

  // Catalog entry, table, indexes and id sequence in a transaction of their
  // own: 37 inside an explicit one; 59 when a file of the name is there and
  // is not the same empty file (that one gives 0).
  std::int16_t create(const std::string& fileName, const std::uint8_t* block, std::size_t blockLength) {
    Layout layout;
    if (const std::int16_t st = engine::parseFileSpec(block, blockLength, layout); st != kStatusOk) return st;
    if (const std::int16_t st = connect(); st != kStatusOk) return st;
    // The schema change commits: inside a transaction it would end it.
    if (explicitTransaction) return kStatusTransactionActive;
    // The catalog, the table, its indexes and sequence in one transaction of
    // their own: another program sees no file or a complete one.
    if (const std::int16_t st = commitGroup(); st != kStatusOk) return st;
    const std::string name = catalogName(fileName);
    std::int16_t st = createIn(name, layout);
    if (st == kStatusFileExists || st == kStatusDuplicateKey) st = sameEmptyFile(name, layout) ? kStatusOk : kStatusFileExists;
    return st;
  }

  std::int16_t createIn(const std::string& name, const Layout& layout) {
    const std::size_t keyCount = layout.keys.size();
    if (!pipe.sendText("BEGIN", Expect::Ignore)) return connectionLost("");
    auto row = [&](const char* sql, std::vector<std::string> values) {
      std::vector<const char*> v;
      for (const std::string& s : values) v.push_back(s.c_str());
      return PQsendQueryParams(conn, sql, static_cast<int>(v.size()), nullptr, v.data(), nullptr, nullptr, 0) == 1;
    };
    if (!row("INSERT INTO rf_file(name, format, version, record_length, page_size, file_flags, preallocation, "
             "key_count) VALUES($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT DO NOTHING RETURNING file_id",
             {name, std::string(kFormatName), std::to_string(kFormatVersion), std::to_string(layout.recordLength),
              std::to_string(layout.pageSize), std::to_string(layout.fileFlags),
              std::to_string(layout.preallocation), std::to_string(keyCount)}))
      return connectionLost("");
    pipe.expect(Expect::Wanted);
    Result r;
    std::int16_t st = runWanted(r);
    if (st != kStatusOk) return st;
    auto abort = [&](std::int16_t status) {
      std::vector<Result> ignore;
      pipe.sendText("ROLLBACK", Expect::Ignore);
      if (!pipe.collect(ignore)) return connectionLost("");
      return status;
    };
    if (!resultOk(r.get())) return abort(mapState(sqlState(r.get()), true));
    if (PQntuples(r.get()) == 0) return abort(kStatusFileExists);
    const std::string id = PQgetvalue(r.get(), 0, 0);
    for (std::size_t k = 0; k < keyCount; ++k)
      for (std::size_t i = 0; i < layout.keys[k].segmentCount; ++i) {
        const std::size_t n = layout.keys[k].firstSegment + i;
        const Segment& s = layout.segments[n];
        if (!row("INSERT INTO rf_segment VALUES($1, $2, $3, $4, $5, $6, $7, $8)",
                 {id, std::to_string(n + 1), std::to_string(k), std::to_string(s.position), std::to_string(s.length),
                  std::to_string(s.flags), std::to_string(s.extendedType), std::to_string(s.nullValue)}))
          return connectionLost("");
        pipe.expect(Expect::Wanted);
      }
    // The table's name holds only the catalog's own integer.
    const std::string t = "rf_record_" + id;
    std::string ddl = "CREATE TABLE " + t + "(id bigint PRIMARY KEY, data bytea NOT NULL";
    for (std::size_t k = 0; k < keyCount; ++k) ddl += ", k" + std::to_string(k) + " bytea NOT NULL";
    ddl += ")";
    std::vector<std::string> statements = {ddl, "CREATE SEQUENCE " + t + "_id INCREMENT BY " +
                                                    std::to_string(kIdBlock) + " OWNED BY " + t + ".id"};
    for (std::size_t k = 0; k < keyCount; ++k) {
      const std::string c = "k" + std::to_string(k);
      statements.push_back(layout.keys[k].duplicates
                               ? "CREATE INDEX " + t + "_" + c + " ON " + t + "(" + c + ", id)"
                               : "CREATE UNIQUE INDEX " + t + "_" + c + " ON " + t + "(" + c + ")");
    }
    for (const std::string& s : statements) {
      if (!pipe.sendText(s.c_str(), Expect::Wanted)) return connectionLost("");
    }
    if (!pipe.sendText("COMMIT", Expect::Wanted)) return connectionLost("");
    std::vector<Result> wanted;
    st = syncAll(wanted);
    if (st != kStatusOk) return st;
    for (const Result& w : wanted)
      if (!resultOk(w.get())) return abort(kStatusCreateError);
    return kStatusOk;
  }

  bool sameEmptyFile(const std::string& name, const Layout& wanted) {
    int fileId = 0;
    Layout found;
    if (readCatalog(name, fileId, found) != kStatusOk) return false;
    bool same = found.recordLength == wanted.recordLength && found.pageSize == wanted.pageSize &&
                found.fileFlags == wanted.fileFlags && found.keys.size() == wanted.keys.size() &&
                found.segments.size() == wanted.segments.size();
    for (std::size_t i = 0; same && i < found.segments.size(); ++i) {
      const Segment& x = found.segments[i];
      const Segment& y = wanted.segments[i];
      same = x.position == y.position && x.length == y.length && x.flags == y.flags &&
             x.extendedType == y.extendedType && x.nullValue == y.nullValue;
    }
    if (!same) return false;
    OpenPgFile probe;
    probe.fileId = fileId;
    probe.layout = found;
    if (!pipe.prepare(probe.statement("count"), "SELECT count(*) FROM " + probe.table(), 0)) return false;
    std::int64_t count = -1;
    return countRecords(probe, count) == kStatusOk && count == 0;
  }

  // ---- writes

  // Stored key columns of a record.
  static void columnsOf(const Layout& layout, const std::uint8_t* record,
                        std::vector<std::array<std::uint8_t, kMaxKeyLength>>& columns) {
    columns.resize(layout.keys.size());
    for (std::size_t k = 0; k < layout.keys.size(); ++k) engine::storedKey(layout, layout.keys[k], record, columns[k].data());
  }

  // The read-ahead buffers of the file after one of its own writes: the old
  // row (id) leaves them, the new one (when given) enters where it belongs.
  static void applyWrite(OpenPgFile& f, std::int64_t id, const std::uint8_t* record, std::size_t length,
                         const std::vector<std::array<std::uint8_t, kMaxKeyLength>>* columns) {
    for (std::size_t k = 0; k < f.readAhead.size(); ++k) {
      ReadAhead& ra = f.readAhead[k];
      if (!ra.valid) continue;
      ra.removeId(id);
      if (columns == nullptr) continue;
      const std::uint8_t* key = (*columns)[k].data();
      const std::size_t n = f.layout.keys[k].length;
      if (!ra.coversRow(key, n, id)) continue;
      Row row{id, std::vector<std::uint8_t>(key, key + n), std::vector<std::uint8_t>(record, record + length)};
      ra.rows.insert(ra.rows.begin() + static_cast<std::ptrdiff_t>(ra.lowerBound(key, n, id)), std::move(row));
      // A buffer that grows with a long run of inserts is fetched afresh.
      if (ra.rows.size() > kReadAheadGrowLimit) ra.valid = false;
    }
  }

  // Reserves ids when the block is used up.
  std::int16_t takeId(OpenPgFile& f, std::int64_t& id) {
    if (f.idsLeft == 0) {
      if (!pipe.send(f.statement("ids"), {}, {}, Expect::Wanted)) return connectionLost("");
      Result r;
      if (const std::int16_t st = runWanted(r); st != kStatusOk) return st;
      if (!resultOk(r.get()) || PQntuples(r.get()) != 1 || PQgetlength(r.get(), 0, 0) != 8) return readFailed(r.get());
      f.nextId = loadBigEndian64(PQgetvalue(r.get(), 0, 0));
      f.idsLeft = kIdBlock;
    }
    id = f.nextId++;
    --f.idsLeft;
    return kStatusOk;
  }

  // A write whose answer is needed now (it may be refused): inside a
  // savepoint, so that a refusal leaves the group as it was.
  std::int16_t writeNow(const std::string& stmt, const std::vector<const char*>& v, const std::vector<int>& n,
                        bool& changedNothing) {
    if (!pipe.sendText("SAVEPOINT w", Expect::Write) || !pipe.send(stmt, v, n, Expect::Wanted) ||
        !pipe.sendText("RELEASE SAVEPOINT w", Expect::Ignore))
      return connectionLost("");
    std::vector<Result> wanted;
    if (!pipe.collect(wanted)) return connectionLost("");
    if (wanted.empty()) return connectionLost("no answer");
    const PGresult* r = wanted.front().get();
    if (resultOk(r) && pipe.deferredError.empty()) {
      changedNothing = std::strcmp(PQcmdTuples(const_cast<PGresult*>(r)), "0") == 0;
      return kStatusOk;
    }
    if (!resultOk(r) && PQresultStatus(r) != PGRES_PIPELINE_ABORTED) {
      // The statement itself was refused: undo it alone.
      const std::int16_t st = mapState(sqlState(r), true);
      pipe.deferredError.clear();
      std::vector<Result> ignore;
      pipe.sendText("ROLLBACK TO SAVEPOINT w", Expect::Write);
      pipe.sendText("RELEASE SAVEPOINT w", Expect::Write);
      if (!pipe.collect(ignore)) return connectionLost("");
      if (!pipe.deferredError.empty()) {
        std::vector<Result> none;
        const std::int16_t synced = syncAll(none);
        return synced != kStatusOk ? synced : kStatusWritesLost;
      }
      return st;
    }
    std::vector<Result> none;
    const std::int16_t st = syncAll(none);  // reports the earlier failure and loses the group
    return st != kStatusOk ? st : kStatusWritesLost;
  }

  // Insert and update. After 0 the position is on the record written (the
  // insert's key number, the update's current key); after any other status
  // it is as it was. 84 commits the group first (outside a transaction).
  std::int16_t write(OpenPgFile& file, Call& c) {
    OpenPgFile* f = &file;
    const bool insert = c.op == kOpInsert;
    std::uint8_t* record = c.data;
    const std::uint16_t length = c.dataLength;
    const Layout& layout = f->layout;
    const std::size_t keyCount = layout.keys.size();
    if (const std::int16_t st = engine::checkWrite(layout, insert, record, length, c.keyNumber, f->position);
        st != kStatusOk)
      return st;
    if (f->readOnly) return kStatusAccessDenied;
    bool uniqueChanged = insert && f->uniqueKeys;
    if (!insert) {
      if (f->positionData.size() < layout.recordLength) {
        const std::int16_t st = readById(*f, f->position.id, f->positionData);
        if (st != kStatusOk) return st;
      }
      std::uint32_t changed = 0;
      if (const std::int16_t st = engine::changedKeys(layout, f->positionData.data(), record, changed); st != kStatusOk)
        return st;
      for (std::size_t k = 0; k < keyCount; ++k)
        if ((changed & (1u << k)) != 0 && !layout.keys[k].duplicates) uniqueChanged = true;
    }
    if (const std::int16_t st = beginGroup(); st != kStatusOk) return st;
    if (const std::int16_t st = lockForWrites(*f); st != kStatusOk) return st;
    std::int64_t id = f->position.id;
    if (insert) {
      if (const std::int16_t st = takeId(*f, id); st != kStatusOk) return st;
    }
    std::vector<std::array<std::uint8_t, kMaxKeyLength>> columns;
    columnsOf(layout, record, columns);
    char idBytes[8];
    storeBigEndian64(id, idBytes);
    std::vector<const char*> v = {idBytes, reinterpret_cast<const char*>(record)};
    std::vector<int> n = {8, length};
    for (std::size_t k = 0; k < keyCount; ++k) {
      v.push_back(reinterpret_cast<const char*>(columns[k].data()));
      n.push_back(static_cast<int>(layout.keys[k].length));
    }
    const std::string stmt = f->statement(insert ? "ins" : "upd");
    if (uniqueChanged) {
      bool nothing = false;
      const std::int16_t st = writeNow(stmt, v, n, nothing);
      if (st == kStatusRecordInUse) {
        // The caller is going to wait: hold no lock meanwhile.
        const std::int16_t committed = commitGroupUnlessExplicit();
        return committed != kStatusOk ? committed : st;
      }
      if (st != kStatusOk) return st;
      if (nothing) return insert ? kStatusDuplicateKey : kStatusInvalidPositioning;
    } else {
      if (!pipe.send(stmt, v, n, Expect::Write)) return connectionLost("");
      ++pipe.deferredWrites;
    }
    applyWrite(*f, id, record, length, &columns);
    const std::size_t k = insert ? static_cast<std::size_t>(c.keyNumber) : f->position.key;
    if (keyCount > 0) {
      f->setPosition(k, id, columns[k].data(), layout.keys[k].length, record, length);
      if (insert && c.key != nullptr && c.keyLength >= layout.keys[k].length)
        engine::extractKey(layout, layout.keys[k], record, c.key);
    }
    return endWrite(f);
  }

  std::int16_t commitGroupUnlessExplicit() { return explicitTransaction ? kStatusOk : commitGroup(); }

  // One writer of a file at a time, as with SQLite files: the first write
  // of a file in a group takes the file's writer lock (an advisory lock of
  // the transaction, keyed by schema and table; readers never ask for it)
  // and waits for the answer. Another program's open group on the file
  // makes it wait lock_timeout and gives 84 on this call. Without it, a
  // write sent ahead of its answer that met a row lock of the other writer
  // would time out where no call can report it, and lose the whole group.
  // 84 commits our group first (unless in an explicit transaction), so
  // that no lock of ours is held while the caller waits.
  std::int16_t lockForWrites(OpenPgFile& f) {
    if (f.lockedInGroup) return kStatusOk;
    const std::string key = options.schema + "." + f.table();
    bool nothing = false;
    const std::int16_t st = writeNow(f.statement("wlock"), {key.c_str()}, {static_cast<int>(key.size())}, nothing);
    if (st == kStatusRecordInUse) {
      const std::int16_t c = commitGroupUnlessExplicit();
      return c != kStatusOk ? c : st;
    }
    if (st == kStatusOk) f.lockedInGroup = true;
    return st;
  }

  // After 0 the position is off the record; get-next and get-previous go
  // on from its place.
  std::int16_t remove(OpenPgFile& file) {
    OpenPgFile* f = &file;
    if (!(f->position.hasPosition && f->position.onRecord)) return kStatusInvalidPositioning;
    if (f->readOnly) return kStatusAccessDenied;
    if (const std::int16_t st = beginGroup(); st != kStatusOk) return st;
    if (const std::int16_t st = lockForWrites(*f); st != kStatusOk) return st;
    char idBytes[8];
    storeBigEndian64(f->position.id, idBytes);
    if (!pipe.send(f->statement("del"), {idBytes}, {8}, Expect::Write)) return connectionLost("");
    ++pipe.deferredWrites;
    applyWrite(*f, f->position.id, nullptr, 0, nullptr);
    f->position.onRecord = false;
    return endWrite(f);
  }

  std::int16_t readById(OpenPgFile& f, std::int64_t id, std::vector<std::uint8_t>& data) {
    char idBytes[8];
    storeBigEndian64(id, idBytes);
    if (!pipe.send(f.statement("byid"), {idBytes}, {8}, Expect::Wanted)) return connectionLost("");
    Result r;
    if (const std::int16_t st = runWanted(r); st != kStatusOk) return st;
    if (!resultOk(r.get())) return readFailed(r.get());
    if (PQntuples(r.get()) == 0) return kStatusInvalidPositioning;
    const auto* p = reinterpret_cast<const std::uint8_t*>(PQgetvalue(r.get(), 0, 0));
    data.assign(p, p + PQgetlength(r.get(), 0, 0));
    return kStatusOk;
  }

  // ---- reads

  // Rows of a result (id, data, key) into `rows`. false when a row is not
  // one that create and insert write.
  static bool takeRows(const PGresult* r, const Layout& layout, std::size_t k, std::vector<Row>& rows) {
    for (int i = 0; i < PQntuples(r); ++i) {
      if (PQgetlength(r, i, 0) != 8) return false;
      Row row;
      row.id = loadBigEndian64(PQgetvalue(r, i, 0));
      const auto* d = reinterpret_cast<const std::uint8_t*>(PQgetvalue(r, i, 1));
      const auto* key = reinterpret_cast<const std::uint8_t*>(PQgetvalue(r, i, 2));
      row.data.assign(d, d + PQgetlength(r, i, 1));
      row.key.assign(key, key + PQgetlength(r, i, 2));
      if (row.data.size() < layout.recordLength || row.key.size() != layout.keys[k].length) return false;
      rows.push_back(std::move(row));
    }
    return true;
  }

  // Fills the read-ahead of key k from the pair (value, id) on, with
  // `limit` rows (0: as many as the reads so far call for).
  std::int16_t fill(OpenPgFile& f, std::size_t k, const std::uint8_t* value, std::size_t n, std::int64_t id,
                    int limit) {
    ReadAhead& ra = f.readAhead[k];
    if (limit == 0) {
      // Reads that go on past where the last buffer began read more at
      // once; a jump back starts small again.
      const bool ascending =
          ra.everFilled && comparePair(value, n, id, ra.lowerKey.data(), ra.lowerKey.size(), ra.lowerId) > 0;
      limit = ascending ? std::min(ra.nextLimit * 2, options.readAheadRows) : 8;
    }
    char idBytes[8];
    storeBigEndian64(id, idBytes);
    const std::uint8_t empty = 0;
    const char* valueBytes = reinterpret_cast<const char*>(value != nullptr ? value : &empty);
    // Rows at or after the pair, ascending. The limit is part of the
    // statement's text (one statement per limit): with a limit the planner
    // knows, it walks the key's index instead of sorting the table.
    const std::string c = "k" + std::to_string(k);
    const std::string name = f.statement(c + "_from" + std::to_string(limit));
    if (!pipe.prepare(name,
                 "SELECT id, data, " + c + " FROM " + f.table() + " WHERE (" + c + ", id) >= ($1, $2) ORDER BY " + c +
                     ", id LIMIT " + std::to_string(limit),
                 2) ||
        !pipe.send(name, {valueBytes, idBytes}, {static_cast<int>(n), 8}, Expect::Wanted))
      return connectionLost("");
    Result r;
    if (const std::int16_t st = runWanted(r); st != kStatusOk) return st;
    if (!resultOk(r.get())) return readFailed(r.get());
    ra.rows.clear();
    ra.valid = false;
    if (!takeRows(r.get(), f.layout, k, ra.rows)) return kStatusIoError;
    ra.valid = true;
    ra.everFilled = true;
    ra.lowerKey.assign(value, value + n);
    ra.lowerId = id;
    ra.complete = static_cast<int>(ra.rows.size()) < limit;
    ra.filled = Clock::now();
    ra.nextLimit = limit;
    return kStatusOk;
  }

  // The first row of key k at or after the pair, from the read-ahead
  // (filled when it does not cover the pair). nullptr at the end.
  std::int16_t firstAtOrAfter(OpenPgFile& f, std::size_t k, const std::uint8_t* value, std::size_t n,
                              std::int64_t id, const Row*& found) {
    // The buffer answers when it covers the pair and holds a row at or
    // after it, or reaches the end of the key.
    auto answer = [&]() {
      const ReadAhead& ra = f.readAhead[k];
      if (!ra.covers(value, n, id)) return false;
      const std::size_t at = ra.lowerBound(value, n, id);
      if (at < ra.rows.size()) {
        found = &ra.rows[at];
        return true;
      }
      found = nullptr;
      return ra.complete;
    };
    if (answer()) return kStatusOk;
    if (f.small) {
      // A small file is read whole; one that has grown is read like the rest.
      if (const std::int16_t st = fill(f, k, nullptr, 0, kIdMin, options.smallFileRecords + 1); st != kStatusOk)
        return st;
      if (f.readAhead[k].complete && answer()) return kStatusOk;
      f.small = false;
    }
    // A buffer from the pair on always answers: its first row, or the end.
    if (const std::int16_t st = fill(f, k, value, n, id, 0); st != kStatusOk) return st;
    if (!answer()) return kStatusIoError;
    return kStatusOk;
  }

  // One descending query of a row (get-previous, get-last, get-less...).
  std::int16_t lastBefore(OpenPgFile& f, std::size_t k, const std::string& what, const std::uint8_t* value,
                          std::size_t n, std::int64_t id, Row& row, bool& none) {
    char idBytes[8];
    storeBigEndian64(id, idBytes);
    std::vector<const char*> v;
    std::vector<int> len;
    if (what != "last") {
      v.push_back(reinterpret_cast<const char*>(value));
      len.push_back(static_cast<int>(n));
    }
    if (what == "before") {
      v.push_back(idBytes);
      len.push_back(8);
    }
    if (!pipe.send(f.statement("k" + std::to_string(k) + "_" + what), v, len, Expect::Wanted)) return connectionLost("");
    Result r;
    if (const std::int16_t st = runWanted(r); st != kStatusOk) return st;
    if (!resultOk(r.get())) return readFailed(r.get());
    std::vector<Row> rows;
    if (!takeRows(r.get(), f.layout, k, rows)) return kStatusIoError;
    none = rows.empty();
    if (!none) row = std::move(rows.front());
    return kStatusOk;
  }

  // Every get operation. After 0 or 22 the position is on the record found
  // and the key buffer holds its key value; after 4 or 9 the position is
  // unchanged.
  std::int16_t read(OpenPgFile& file, Call& c) {
    OpenPgFile* f = &file;
    const std::uint16_t op = c.op;
    const Layout& layout = f->layout;
    if (const std::int16_t st = engine::checkRead(layout, c.keyNumber, c.key, c.keyLength); st != kStatusOk) return st;
    const auto k = static_cast<std::size_t>(c.keyNumber);
    const Key& kd = layout.keys[k];
    std::array<std::uint8_t, kMaxKeyLength> bound{};
    std::size_t boundLength = 0;
    if (const std::int16_t st = engine::readBound(layout, k, op, f->position, c.key, bound, boundLength);
        st != kStatusOk)
      return st;
    const Row* found = nullptr;
    Row single;
    std::int16_t st = kStatusOk;
    switch (op) {
      case kOpGetFirst:
        st = firstAtOrAfter(*f, k, bound.data(), 0, kIdMin, found);
        break;
      case kOpGetNext:
        if (f->position.id == kIdMax) return kStatusEndOfFile;
        st = firstAtOrAfter(*f, k, bound.data(), boundLength, f->position.id + 1, found);
        break;
      case kOpGetEqual:
      case kOpGetGreaterOrEqual:
        st = firstAtOrAfter(*f, k, bound.data(), boundLength, kIdMin, found);
        if (st == kStatusOk && op == kOpGetEqual &&
            (found == nullptr || found->key.size() != boundLength ||
             std::memcmp(found->key.data(), bound.data(), boundLength) != 0))
          return kStatusKeyNotFound;
        break;
      case kOpGetGreater:
        st = firstAtOrAfter(*f, k, bound.data(), boundLength, kIdMax, found);
        break;
      default: {
        const char* what = op == kOpGetPrevious ? "before" : op == kOpGetLast ? "last" : op == kOpGetLess ? "lt" : "le";
        bool none = false;
        st = lastBefore(*f, k, what, bound.data(), boundLength, f->position.id, single, none);
        if (st == kStatusOk && !none) found = &single;
      }
    }
    if (st != kStatusOk) return st;
    if (found == nullptr) return op == kOpGetEqual ? kStatusKeyNotFound : kStatusEndOfFile;
    // Copies first: the row may live in a buffer that the next call changes.
    f->setPosition(k, found->id, found->key.data(), found->key.size(), found->data.data(), found->data.size());
    engine::extractKey(layout, kd, found->data.data(), c.key);
    return engine::copyRow(found->data.data(), found->data.size(), c.data, c.dataLength);
  }

  std::int16_t stat(OpenPgFile& f, Call& c) {
    const std::size_t need = engine::statBlockSize(f.layout);
    if (c.data == nullptr || c.dataLength < need) return kStatusDataBufferTooShort;
    std::int64_t count = 0;
    if (const std::int16_t st = countRecords(f, count); st != kStatusOk) return st;
    engine::writeStatBlock(f.layout, count, c.data);
    c.dataLength = static_cast<std::uint16_t>(need);
    return kStatusOk;
  }

  // ---- transactions

  std::int16_t beginTransaction() {
    if (explicitTransaction) return kStatusTransactionActive;
    if (const std::int16_t st = connect(); st != kStatusOk) return st;
    if (const std::int16_t st = commitGroup(); st != kStatusOk) return st;
    explicitTransaction = true;
    transactionLost = false;
    return kStatusOk;
  }

  std::int16_t endTransaction() {
    if (!explicitTransaction) return kStatusNoTransaction;
    explicitTransaction = false;
    if (transactionLost) {
      transactionLost = false;
      return kStatusWritesLost;
    }
    return commitGroup();
  }

  std::int16_t abortTransaction() {
    if (!explicitTransaction) return kStatusNoTransaction;
    explicitTransaction = false;
    transactionLost = false;
    for (auto& f : files)
      if (f && f->lostStatus == kStatusWritesLost) f->lostStatus = kStatusOk;
    return rollbackGroup();
  }

  // ---- the verbs of engine::dispatch not above

  std::int16_t create(const std::string& fileName, Call& c) { return create(fileName, c.data, c.dataLength); }

  // A connection lost earlier refuses every operation on an open file.
  std::int16_t refused(const OpenPgFile&, const Call&) const { return lost ? kStatusIoError : kStatusOk; }

  std::int16_t operate(OpenPgFile& f, Call& c) {
    const std::int16_t st = engine::dispatchOperation(*this, f, c);
    // The group was lost to a refused write of another file, reported here
    // because this call ended the batch: that file answers 74 from now on
    // and is the one named as not stored. This call, which the server never
    // ran, is made again outside the lost group.
    if (st == kStatusWritesLost && f.lostStatus == kStatusOk && !explicitTransaction && !transactionLost && !lost)
      return engine::dispatchOperation(*this, f, c);
    return st;
  }
};

// ---------------------------------------------------------------------------

PgRecordManager::PgRecordManager(PgEngineOptions options)
    : options_(options), impl_(std::make_unique<Impl>(std::move(options))) {}

PgRecordManager::~PgRecordManager() {
  if (impl_->conn != nullptr && !impl_->lost) {
    if (impl_->explicitTransaction) {
      impl_->explicitTransaction = false;
      impl_->rollbackGroup();  // a transaction never ended is not committed
    } else {
      impl_->commitGroup();
    }
  }
}

std::int16_t PgRecordManager::run(Call& c) {
  if (impl_->conn != nullptr && !impl_->lost) impl_->expire();
  return engine::dispatch(*impl_, c);
}

std::int16_t PgRecordManager::commitAll() {
  if (impl_->conn == nullptr || impl_->lost) return kStatusOk;
  if (impl_->explicitTransaction) return kStatusTransactionActive;
  return impl_->commitGroup();
}

BaseLock PgRecordManager::tryLockBase(std::int16_t& status) {
  status = impl_->connect();
  if (status != kStatusOk) return BaseLock::failed;
  const std::string& s = options_.schema;
  const std::vector<const char*> v = {s.c_str()};
  const std::vector<int> n = {static_cast<int>(s.size())};
  std::vector<int> formats = {0};
  // The lock's key is the schema's: every program on this base asks for the same one.
  if (PQsendQueryParams(impl_->conn, "SELECT pg_try_advisory_lock(hashtextextended($1, 0))", 1, nullptr, v.data(),
                        n.data(), formats.data(), 0) != 1)
  {
    status = impl_->connectionLost("");
    return BaseLock::failed;
  }
  impl_->pipe.expect(Expect::Wanted);
  Result r;
  status = impl_->runWanted(r);
  if (status != kStatusOk) return BaseLock::failed;
  if (!resultOk(r.get()) || PQntuples(r.get()) != 1) {
    status = kStatusIoError;
    return BaseLock::failed;
  }
  return std::strcmp(PQgetvalue(r.get(), 0, 0), "t") == 0 ? BaseLock::acquired : BaseLock::heldElsewhere;
}

}  // namespace planets
