// The PostgreSQL engine's back end (engine/pg_engine.h): its state and its
// verbs. Internal: only the engine's own files include it. The verbs on
// records, the write group and the connection are in engine/pg_engine.cpp;
// the catalog (the schema, the files' entries, tables and statements) in
// engine/pg_catalog.cpp; the pipeline in engine/pg_pipeline.h.
#pragma once

#include <libpq-fe.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/front_end.h"
#include "engine/key_encoding.h"
#include "engine/pg_engine.h"
#include "engine/pg_pipeline.h"
#include "engine/pg_read_ahead.h"

namespace planets {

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
inline constexpr std::size_t kReadAheadGrowLimit = 8192;

// A read-ahead buffer keeps kTrimKeep rows before the last one read
// (reads that step back a little, as a pair of bodies of one object does,
// are still served) and lets go of the rest once kTrimSlack more are there.
inline constexpr std::size_t kTrimKeep = 64;
inline constexpr std::size_t kTrimSlack = 256;

inline constexpr std::string_view kFormatName = "planets-record-file";
inline constexpr int kFormatVersion = 2;

// The magic of this engine's position blocks (engine::HandleTable).
inline constexpr std::array<std::uint8_t, 4> kBlockMagic = {'P', 'G', 'M', '1'};

// Ids come from a sequence of the file, a block of kIdBlock at a time; a
// file that goes on inserting draws up to kIdBlocksAtOnce blocks in one
// question to the server.
inline constexpr std::int64_t kIdBlock = 1024;
inline constexpr int kIdBlocksAtOnce = 16;

inline std::string sqlState(const PGresult* r) {
  const char* s = r != nullptr ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  return s != nullptr ? s : "";
}

// Server error -> status.
inline std::int16_t mapState(const std::string& state, bool writing) {
  if (state == "55P03" || state == "40P01" || state == "40001") return writing ? kStatusRecordInUse : kStatusFileInUse;
  if (state == "23505") return kStatusDuplicateKey;
  if (state == "53100") return kStatusDiskFull;
  if (state == "53200") return kStatusNoMemory;
  if (state == "42501" || state == "25006") return kStatusAccessDenied;
  return kStatusIoError;
}

inline std::int64_t loadBigEndian64(const char* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | static_cast<std::uint8_t>(p[i]);
  return static_cast<std::int64_t>(v);
}

inline void storeBigEndian64(std::int64_t value, char* out) {
  auto v = static_cast<std::uint64_t>(value);
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<char>(v & 0xFF);
    v >>= 8;
  }
}

// A message of libpq or the server on one line: its line breaks and tabs
// become single spaces, trailing ones go.
inline std::string oneLine(std::string text) {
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
  std::vector<std::int64_t> blocks;  // further blocks drawn, first to use last
  int blocksAsked = 1;               // blocks of the next draw: doubles while the file goes on inserting
  bool wroteInGroup = false;   // wrote in the open write group
  std::int64_t heldAtOpen = 0;  // records when opened: exact up to smallFileRecords, else at least that
  bool heldExact = false;       // heldAtOpen counted in full
  std::int64_t insertedSinceOpen = 0;
  bool fillChecked = false;    // indexes left out (or not) once already
  bool wrote = false;          // this program wrote the file since the open
  std::uint32_t readKeys = 0;        // bit k: key k was read since the open
  std::uint32_t missingIndexes = 0;  // bit k: the index of key k is not there (engine/pg_deferred_indexes.cpp)
  bool lockedInGroup = false;  // holds the file's writer lock in the open group
  std::int16_t lostStatus = 0;  // kStatusWritesLost once its writes were lost: every call until close

  engine::Position position;
  std::vector<std::uint8_t> positionData;  // the current record as last read or written

  std::vector<ReadAhead> readAhead;  // one per key

  // The change counter (changeCounter in pg_engine.h): asked for at least
  // once, its value, and when that value began.
  bool counted = false;
  std::uint64_t changeEpoch = 0;
  Clock::time_point epochStart{};

  // The insert of gathered rows (Impl::insertRowsSql), made at open.
  std::string rowsStatement;
  std::string rowsSql;
  std::vector<Oid> rowsTypes;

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
  // The engine's line on standard error, unless the options keep it quiet.
  void reportFailure(const std::string& text) const {
    if (options.reportFailures) engine::reportFailure(text);
  }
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

  ~Impl();

  // ---- connection

  // 0, or 20 when the server cannot be reached (the reason on stderr once).
  std::int16_t connect();

  // Session settings, the schema and its catalog (made when missing).
  std::int16_t setUpSession();

  // A string literal of the server's SQL.
  std::string literal(const std::string& text);

  std::int16_t reportSetUp(const PGresult* r);

  std::int16_t connectionLost(const std::string& why);

  // The open group is gone: its files answer 74 until closed.
  void loseGroup();

  void dropReadAhead();

  // pipe.collect(), then the group's fate: a failed deferred write lost the group.
  // 0, or the status of the loss.
  std::int16_t syncAll(std::vector<Result>& wanted);

  // One statement whose answer is needed now, after everything sent before it.
  std::int16_t runWanted(Result& out);

  // ---- groups

  std::int16_t beginGroup();

  // Commits the open group. 0, or 74 when the server refused it.
  std::int16_t commitGroup();

  std::int16_t rollbackGroup();

  // Counts a write; sends the batch on when it is full and commits at the
  // group's size.
  std::int16_t endWrite(OpenPgFile* f);

  void expire();

  // ---- files

  OpenPgFile* lookup(const std::uint8_t* block) const { return handles.lookup(block); }

  // The catalog name of a record file: relative to the base directory when
  // inside it, else the absolute path.
  std::string catalogName(const std::string& name) const;

  // Reads the file's catalog entry. 0, 12 when there is none, 30 when it is
  // not a layout of ours, or the failure.
  std::int16_t readCatalog(const std::string& name, int& fileId, Layout& layout);

  // The statements of an open file. Key queries: for key k the descending
  // "kN_before" / "kN_le" / "kN_lt" / "kN_last" of one row.
  bool prepareFile(const OpenPgFile& f);

  // The file's catalog entry and table, read-only for kOpenReadOnly (a
  // live block's file is closed first). After 0 the block refers to it and
  // there is no position; after any other status the block is unchanged.
  std::int16_t open(std::uint8_t* block, const std::string& fileName, std::int16_t mode);

  // The insert of gathered rows (engine::PgPipeline::addRow): id, data and
  // the key columns, each an array.
  static std::string insertRowsSql(const OpenPgFile& f);
  static std::vector<Oid> insertRowTypes(std::size_t keyCount);

  // The table of the file's records is there: a catalog entry whose table
  // was dropped is a damaged base, said in one line (not as the refused
  // statements of the file's table).
  std::int16_t checkTable(const OpenPgFile& f);

  std::int16_t countRecords(const OpenPgFile& f, std::int64_t& count);

  // The file's records, counted up to `limit` (an open needs no more, and
  // the whole count of a large table is a scan of it).
  std::int16_t countRecordsUpTo(const OpenPgFile& f, std::int64_t limit, std::int64_t& count);

  // A read failed: inside a group the server aborted the transaction.
  std::int16_t readFailed(const PGresult* r);

  // Commits the group (outside a transaction). The block is zero after it;
  // the file's 74 is returned once more.
  std::int16_t close(std::uint8_t* block, OpenPgFile* f);

  // ---- create

  // Catalog entry, table, indexes and id sequence in a transaction of their
  // own: 37 inside an explicit one; 59 when a file of the name is there and
  // is not the same empty file (that one gives 0).
  std::int16_t create(const std::string& fileName, const std::uint8_t* block, std::size_t blockLength);

  std::int16_t createIn(const std::string& name, const Layout& layout);

  bool sameEmptyFile(const std::string& name, const Layout& wanted);

  // ---- indexes left out of a first fill (engine/pg_deferred_indexes.cpp)

  static std::string indexName(const OpenPgFile& f, std::size_t k);

  // Which indexes of keys with duplicates the file's table lacks.
  std::int16_t findMissingIndexes(OpenPgFile& f);

  // A statement of ours in a savepoint, its answer waited for. `done`:
  // the server ran it; a refusal leaves the group as it was (0). 74 when
  // an earlier write of the group was refused.
  std::int16_t tryNow(const std::string& sql, bool& done);

  // At the first insert into a file that was empty, or once many were
  // inserted into one that held records: drops the indexes of its keys
  // with duplicates that were not read since the open.
  std::int16_t deferIndexes(OpenPgFile& f);

  // Builds the missing indexes of `keys` of a file this program wrote
  // since the open (a program that only reads never takes the writer
  // lock), not inside a transaction nor when the file's writes were lost.
  std::int16_t buildIndexes(OpenPgFile& f, std::uint32_t keys);

  // ---- writes

  // Stored key columns of a record.
  static void columnsOf(const Layout& layout, const std::uint8_t* record,
                        std::vector<std::array<std::uint8_t, kMaxKeyLength>>& columns);

  // The read-ahead buffers of the file after one of its own writes: the old
  // row (id) leaves them, the new one (when given) enters where it belongs.
  // `fresh`: a record just inserted, whose id no buffer holds.
  static void applyWrite(OpenPgFile& f, std::int64_t id, const std::uint8_t* record, std::size_t length,
                         const std::vector<std::array<std::uint8_t, kMaxKeyLength>>* columns, bool fresh);

  // Reserves ids when the block is used up.
  std::int16_t takeId(OpenPgFile& f, std::int64_t& id);

  // A write whose answer is needed now (it may be refused): inside a
  // savepoint, so that a refusal leaves the group as it was.
  std::int16_t writeNow(const std::string& stmt, const std::vector<const char*>& v, const std::vector<int>& n,
                        bool& changedNothing);

  // Insert and update. After 0 the position is on the record written (the
  // insert's key number, the update's current key); after any other status
  // it is as it was. 84 commits the group first (outside a transaction).
  std::int16_t write(OpenPgFile& file, Call& c);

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
  std::int16_t lockForWrites(OpenPgFile& f);

  // After 0 the position is off the record; get-next and get-previous go
  // on from its place.
  std::int16_t remove(OpenPgFile& file);

  std::int16_t readById(OpenPgFile& f, std::int64_t id, std::vector<std::uint8_t>& data);

  // ---- reads

  // Rows of a result (id, data, key) into `rows`. false when a row is not
  // one that create and insert write.
  static bool takeRows(const PGresult* r, const Layout& layout, std::size_t k, std::vector<Row>& rows);

  // Fills the read-ahead of key k from the pair (value, id) on, with
  // `limit` rows (0: as many as the reads so far call for).
  std::int16_t fill(OpenPgFile& f, std::size_t k, const std::uint8_t* value, std::size_t n, std::int64_t id,
                    int limit);

  // The first row of key k at or after the pair, from the read-ahead
  // (filled when it does not cover the pair). nullptr at the end.
  std::int16_t firstAtOrAfter(OpenPgFile& f, std::size_t k, const std::uint8_t* value, std::size_t n,
                              std::int64_t id, const Row*& found);

  // One descending query of a row (get-previous, get-last, get-less...).
  std::int16_t lastBefore(OpenPgFile& f, std::size_t k, const std::string& what, const std::uint8_t* value,
                          std::size_t n, std::int64_t id, Row& row, bool& none);

  // Every get operation. After 0 or 22 the position is on the record found
  // and the key buffer holds its key value; after 4 or 9 the position is
  // unchanged.
  std::int16_t read(OpenPgFile& file, Call& c);

  std::int16_t stat(OpenPgFile& f, Call& c);

  // ---- transactions

  std::int16_t beginTransaction();

  std::int16_t endTransaction();

  std::int16_t abortTransaction();

  // ---- the verbs of engine::dispatch not above

  std::int16_t create(const std::string& fileName, Call& c) { return create(fileName, c.data, c.dataLength); }

  // A connection lost earlier refuses every operation on an open file.
  std::int16_t refused(const OpenPgFile&, const Call&) const { return lost ? kStatusIoError : kStatusOk; }

  std::int16_t operate(OpenPgFile& f, Call& c);
};

}  // namespace planets
