// Cost of the record-file layer over the SQLite engine against hand-written
// SQLite calls doing the same work, on 100,000 positions records (44 bytes,
// the four keys of the positions file). Every operation is measured through
// RecordFile and through raw SQLite in the same run; the table at the end
// gives operations per second for both and their ratio.
//
// The raw path is what a careful programmer would write without our layer:
// a table with the key fields as integer columns, one index per key,
// prepared statements, one transaction per phase, and the same journal,
// synchronous and cache settings as the engine.
//   walkKey1/raw-seek    seeks each next record afresh, as the engine does
//   walkKey1/raw-cursor  keeps one SELECT open and steps it (a lower bound;
//                        the engine keeps a cursor only while its read
//                        snapshot or write group lasts, and seeks afresh
//                        after it, so that it never holds a read open)
//
// Run: record_file_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/sqlite_engine.h"
#include "engine/test_support.h"
#include "files/record_file.h"
#include "records/bytes.h"

namespace planets {
namespace {

// Generates one fixed set of records in memory and pushes it through two parallel sets of
// benchmark functions, one driving RecordFile and one calling SQLite directly. Both sides take the
// records, the lookup order and the byte layout from the same helpers, so they differ only in the
// storage path. The read and update phases of each side share one filled file, built on first use,
// while the insert phases make a new file per pass. Each function reports its items processed,
// from which RatioReporter picks up the rates and, once main has run all benchmarks, prints the
// paired ratios.
constexpr int kRecords = 100000;

// The record in native integers, before fillRecord lays it out as bytes. The two longitudes are
// unsigned 32-bit, so the raw path binds them as 64-bit integers to keep them from turning
// negative.
struct Fields {
  std::int32_t object;
  std::int32_t eventId;
  std::uint16_t event;
  std::uint16_t body;
  std::uint32_t geo;
  std::uint32_t helio;
};

// 10,000 objects with ten bodies each at event 1; longitudes spread over the circle.
const std::vector<Fields>& records() {
  // Built on the first call and then shared, so both paths store identical data. For i = 99,999
  // the record gets object 10000, event id 10999 and body 266. Object and body together are
  // unique, so a lookup on key 0 has exactly one match.
  static const std::vector<Fields> all = [] {
    std::vector<Fields> v;
    // The fixed seed gives the same longitudes in every run. Braced initialisers are evaluated
    // left to right, so the first draw always goes to geo and the second to helio.
    std::mt19937 random(42);
    for (int i = 0; i < kRecords; ++i)
      v.push_back({i / 10 + 1, 1000 + i / 10, 1, static_cast<std::uint16_t>(257 + i % 10),
                   static_cast<std::uint32_t>(random() % 0x40000000u), static_cast<std::uint32_t>(random() % 0x40000000u)});
    return v;
  }();
  return all;
}

// The same records in a shuffled order for the lookups.
const std::vector<int>& lookupOrder() {
  // Holds each index from 0 to 99,999 once, so a pass over it touches every record exactly once,
  // but not in insertion or key order. The fixed seed keeps the order the same for both paths.
  static const std::vector<int> order = [] {
    std::vector<int> v(kRecords);
    for (int i = 0; i < kRecords; ++i) v[i] = i;
    std::shuffle(v.begin(), v.end(), std::mt19937(7));
    return v;
  }();
  return order;
}

// Writes exactly 44 bytes, so r must have room for them. Clearing first matters because callers
// reuse one buffer: bytes 12 to 27, 32 to 35 and 40 to 43 are set by nothing else here. The
// offsets count from 0 while key segments count from 1, so geo at offset 28 is position 29 in a
// segment.
void fillRecord(std::uint8_t* r, const Fields& f) {
  std::memset(r, 0, 44);
  storeI32(r + 0, f.object);
  storeI32(r + 4, f.eventId);
  storeU16(r + 8, f.event);
  storeU16(r + 10, f.body);
  storeU32(r + 28, f.geo);
  storeU32(r + 36, f.helio);
}

testing::TempDir& benchDir() {
  static testing::TempDir dir;
  return dir;
}

// ---------------------------------------------------------------- RecordFile

ErrorPolicy& policy() {
  // A static, because a RecordFile keeps a pointer to its policy and needs it to outlive the file.
  // The files here are locals of the benchmark functions and are gone before statics are
  // destroyed.
  static ErrorPolicy p(nullptr);
  return p;
}

// The engine every benchmark's files use, as the program sets it up.
SqliteRecordManager& engine() {
  // Each path through this code asks benchDir() for a file name before it first reaches engine().
  // The directory object is therefore constructed earlier and destroyed later than the engine that
  // works in it.
  static SqliteRecordManager e(programEngineOptions());
  return e;
}

// Returns an open file or ends the program, so callers use the buffers without checking. A file
// that exists opens at the first try and keeps its own key layout; otherwise the segments are
// added, the file is created and opened again. The status of create is not looked at, since the
// second open shows whether a usable file is there.
std::unique_ptr<RecordFile> openPositions(const std::string& name) {
  auto f = std::make_unique<RecordFile>(name, engine(), policy());
  f->open();
  if (f->lastStatus() != kStatusOk) {
    for (const auto& s : testing::positionsSegments()) f->addKeySegment(s.position, s.length, s.flags);
    f->create(0, 44, 1024);
    f->open();
  }
  if (f->lastStatus() != kStatusOk) {
    std::fprintf(stderr, "cannot open %s: status %d\n", name.c_str(), f->lastStatus());
    std::exit(1);
  }
  return f;
}

// Needs an open file, because the record buffer is allocated by open. The records go in without a
// transaction of their own, so the last ones are committed only when the caller closes the file.
void insertAll(RecordFile& f) {
  for (const Fields& r : records()) {
    fillRecord(f.recordBuffer(), r);
    if (f.insert() != kStatusOk) std::abort();
  }
}

// A filled file shared by the read and update phases.
const std::string& filledLayerFile() {
  // The static initialiser runs once, on the first call. Callers make that call while opening
  // their file, before their timing loop, so the filling is not measured. Closing commits the
  // records before anyone else opens the file by name.
  static const std::string name = [] {
    std::string n = benchDir().file("LAYER.TMP");
    auto f = openPositions(n);
    insertAll(*f);
    f->close();
    return n;
  }();
  return name;
}

// Each pass uses a new numbered name, so openPositions has to create an empty file. Creating and
// removing it happen with the clock paused; the inserts and the close are timed, because the close
// still has records to commit, just as the raw path times its COMMIT.
void layerInsert(benchmark::State& state) {
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string name = benchDir().file("LAYER-INSERT-" + std::to_string(round++) + ".TMP");
    auto f = openPositions(name);
    state.ResumeTiming();
    insertAll(*f);
    f->close();  // commits the last group
    state.PauseTiming();
    f.reset();
    std::remove(name.c_str());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void layerGetEqual(benchmark::State& state) {
  auto f = openPositions(filledLayerFile());
  std::uint8_t object[4], event[2], body[2];
  for (auto _ : state) {
    for (int i : lookupOrder()) {
      const Fields& r = records()[i];
      storeI32(object, r.object);
      storeU16(event, r.event);
      storeU16(body, r.body);
      // Runs on key 0, the current key after construction, whose segments are object, event and
      // body. The key has to be built afresh for each lookup, also because a read writes the key
      // it found into the same buffer.
      f->makeKey(object, event, body);
      if (f->perform(kOpGetEqual) != kStatusOk) std::abort();
      benchmark::DoNotOptimize(f->recordBuffer()[28]);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  f->close();
}

void layerWalkKey1(benchmark::State& state) {
  auto f = openPositions(filledLayerFile());
  // Has to follow the open: setKey ignores a number that is not below keyCount(), and that count
  // is 0 until the key layout is known.
  f->setKey(1);
  std::int64_t steps = 0;
  for (auto _ : state) {
    std::uint64_t last = 0;
    // Get-first sets the position and each get-next moves on from it, so no other operation on
    // this file may come between them. The loop ends on any status but OK, which is why the status
    // is checked for end of file afterwards.
    for (std::int16_t st = f->perform(kOpGetFirst); st == kStatusOk; st = f->perform(kOpGetNext)) {
      // Key 1 order: event (all 1 here), body, geoLongitude.
      const std::uint64_t key = (std::uint64_t{loadU16(f->recordBuffer() + 10)} << 32) | loadU32(f->recordBuffer() + 28);
      // Checks the order as it walks. Body sits above the 32 bits of geo, so body 258 with geo 0
      // still ranks after body 257 with the largest geo. Equal keys are allowed, as two records
      // may share a longitude.
      if (key < last) std::abort();
      last = key;
      ++steps;
    }
    if (f->lastStatus() != kStatusEndOfFile) std::abort();
  }
  state.SetItemsProcessed(steps);
  f->close();
}

void layerUpdate(benchmark::State& state) {
  auto f = openPositions(filledLayerFile());
  std::uint8_t object[4], event[2], body[2];
  std::uint32_t bump = 0;
  for (auto _ : state) {
    ++bump;
    for (int i : lookupOrder()) {
      const Fields& r = records()[i];
      storeI32(object, r.object);
      storeU16(event, r.event);
      storeU16(body, r.body);
      f->makeKey(object, event, body);
      if (f->perform(kOpGetEqual) != kStatusOk) std::abort();
      // Adds bump to the generated longitude, not to the stored one, so pass 1 stores geo + 1 and
      // pass 2 geo + 2. Every update thus changes the value. Longitudes start below 2^30, so the
      // sum does not wrap.
      storeU32(f->recordBuffer() + 28, r.geo + bump);  // moves the record in key 1
      if (f->update() != kStatusOk) std::abort();
    }
    // Closing commits the updates of this pass inside the timed loop, as COMMIT does on the raw
    // side. The file is opened again for the next pass, and the final close below needs it open
    // too.
    f->close();
    f->open();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  f->close();
}

// ---------------------------------------------------------------- raw SQLite

struct Raw {
  sqlite3* db = nullptr;
  // Runs for new and for already filled databases alike, hence IF NOT EXISTS. The synchronous and
  // cache settings belong to the connection and must be set at each opening. A negative cache_size
  // counts KiB rather than pages.
  explicit Raw(const std::string& name) {
    if (sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
      std::abort();
    exec("PRAGMA journal_mode = WAL");
    exec("PRAGMA synchronous = NORMAL");
    // The engine's page cache, so both paths cache alike.
    exec(("PRAGMA cache_size = -" + std::to_string(SqliteEngineOptions{}.cacheKiB)).c_str());
    exec("CREATE TABLE IF NOT EXISTS positions(id INTEGER PRIMARY KEY, object INTEGER, event_id INTEGER, "
         "event INTEGER, body INTEGER, geo INTEGER, helio INTEGER, data BLOB)");
    exec("CREATE INDEX IF NOT EXISTS k0 ON positions(object, event, body)");
    // SQLite ends each index entry with the rowid, which id is an alias for. This index therefore
    // delivers the order event, body, geo, id without a sort, as both key 1 walks need.
    exec("CREATE INDEX IF NOT EXISTS k1 ON positions(event, body, geo)");
    exec("CREATE INDEX IF NOT EXISTS k2 ON positions(event, body, helio)");
    exec("CREATE INDEX IF NOT EXISTS k3 ON positions(object, event_id, body)");
  }
  ~Raw() { sqlite3_close_v2(db); }
  void exec(const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
      std::abort();
    }
  }
  // The caller owns the statement and finalizes it before the Raw object goes away.
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) std::abort();
    return s;
  }
};

void rawInsertAll(Raw& raw) {
  sqlite3_stmt* s = raw.prepare(
      "INSERT INTO positions(object, event_id, event, body, geo, helio, data) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  std::uint8_t record[44];
  // One transaction spans all the inserts; without it SQLite would commit after every row.
  raw.exec("BEGIN");
  for (const Fields& r : records()) {
    fillRecord(record, r);
    sqlite3_bind_int(s, 1, r.object);
    sqlite3_bind_int(s, 2, r.eventId);
    sqlite3_bind_int(s, 3, r.event);
    sqlite3_bind_int(s, 4, r.body);
    sqlite3_bind_int64(s, 5, r.geo);
    sqlite3_bind_int64(s, 6, r.helio);
    // SQLITE_STATIC makes SQLite read the caller's array instead of copying it. The array is
    // refilled only after the step and the reset, so the bytes stay unchanged while the insert
    // uses them.
    sqlite3_bind_blob(s, 7, record, 44, SQLITE_STATIC);
    if (sqlite3_step(s) != SQLITE_DONE) std::abort();
    sqlite3_reset(s);
  }
  raw.exec("COMMIT");
  sqlite3_finalize(s);
}

const std::string& filledRawFile() {
  static const std::string name = [] {
    std::string n = benchDir().file("raw.db");
    Raw raw(n);
    rawInsertAll(raw);
    return n;
  }();
  return name;
}

void rawInsert(benchmark::State& state) {
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string name = benchDir().file("raw-insert-" + std::to_string(round++) + ".db");
    auto raw = std::make_unique<Raw>(name);
    state.ResumeTiming();
    rawInsertAll(*raw);
    state.PauseTiming();
    // Closes the database before its file is removed, with the clock stopped. The COMMIT in
    // rawInsertAll has already been timed.
    raw.reset();
    std::remove(name.c_str());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void rawGetEqual(benchmark::State& state) {
  Raw raw(filledRawFile());
  sqlite3_stmt* s = raw.prepare(
      "SELECT id, data FROM positions WHERE object = ?1 AND event = ?2 AND body = ?3 ORDER BY id LIMIT 1");
  std::uint8_t buffer[44];
  for (auto _ : state) {
    // Keeps all lookups of a pass in one read transaction, so SQLite does not start and end one
    // for each SELECT.
    raw.exec("BEGIN");
    for (int i : lookupOrder()) {
      const Fields& r = records()[i];
      sqlite3_bind_int(s, 1, r.object);
      sqlite3_bind_int(s, 2, r.event);
      sqlite3_bind_int(s, 3, r.body);
      if (sqlite3_step(s) != SQLITE_ROW) std::abort();
      // The blob pointer is valid only until the statement is stepped or reset, so the copy has to
      // come first.
      std::memcpy(buffer, sqlite3_column_blob(s, 1), 44);
      sqlite3_reset(s);
      benchmark::DoNotOptimize(buffer[28]);
    }
    raw.exec("COMMIT");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  sqlite3_finalize(s);
}

void rawWalkKey1Seek(benchmark::State& state) {
  Raw raw(filledRawFile());
  sqlite3_stmt* first = raw.prepare("SELECT id, data, event, body, geo FROM positions ORDER BY event, body, geo, id LIMIT 1");
  // The id in the comparison separates rows with equal keys. With two rows at (1, 257, 500) and
  // ids 3 and 8, the seek after id 3 finds id 8; comparing only the three key fields would skip
  // it.
  sqlite3_stmt* next = raw.prepare(
      "SELECT id, data, event, body, geo FROM positions WHERE (event, body, geo, id) > (?1, ?2, ?3, ?4) "
      "ORDER BY event, body, geo, id LIMIT 1");
  std::uint8_t buffer[44];
  std::int64_t steps = 0;
  for (auto _ : state) {
    raw.exec("BEGIN");
    sqlite3_stmt* s = first;
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::memcpy(buffer, sqlite3_column_blob(s, 1), 44);
      const sqlite3_int64 id = sqlite3_column_int64(s, 0);
      const int event = sqlite3_column_int(s, 2), body = sqlite3_column_int(s, 3);
      const sqlite3_int64 geo = sqlite3_column_int64(s, 4);
      // Everything needed from the row has been copied by now, since the reset invalidates it. On
      // the first round this resets `first`; later it resets `next`, which SQLite requires before
      // new values can be bound to it.
      sqlite3_reset(s);
      sqlite3_bind_int(next, 1, event);
      sqlite3_bind_int(next, 2, body);
      sqlite3_bind_int64(next, 3, geo);
      sqlite3_bind_int64(next, 4, id);
      s = next;
      ++steps;
      benchmark::DoNotOptimize(buffer[28]);
    }
    sqlite3_reset(s);
    raw.exec("COMMIT");
  }
  state.SetItemsProcessed(steps);
  sqlite3_finalize(first);
  sqlite3_finalize(next);
}

void rawWalkKey1Cursor(benchmark::State& state) {
  Raw raw(filledRawFile());
  sqlite3_stmt* s = raw.prepare("SELECT id, data FROM positions ORDER BY event, body, geo, id");
  std::uint8_t buffer[44];
  std::int64_t steps = 0;
  for (auto _ : state) {
    // The open SELECT holds its own read snapshot from the first step to the end, so no BEGIN is
    // needed. The reset after the loop rewinds it for the next pass.
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::memcpy(buffer, sqlite3_column_blob(s, 1), 44);
      ++steps;
      benchmark::DoNotOptimize(buffer[28]);
    }
    sqlite3_reset(s);
  }
  state.SetItemsProcessed(steps);
  sqlite3_finalize(s);
}

void rawUpdate(benchmark::State& state) {
  Raw raw(filledRawFile());
  sqlite3_stmt* find = raw.prepare(
      "SELECT id, data FROM positions WHERE object = ?1 AND event = ?2 AND body = ?3 ORDER BY id LIMIT 1");
  sqlite3_stmt* update = raw.prepare(
      "UPDATE positions SET object = ?2, event_id = ?3, event = ?4, body = ?5, geo = ?6, helio = ?7, data = ?8 "
      "WHERE id = ?1");
  std::uint8_t buffer[44];
  std::uint32_t bump = 0;
  for (auto _ : state) {
    ++bump;
    raw.exec("BEGIN");
    for (int i : lookupOrder()) {
      const Fields& r = records()[i];
      sqlite3_bind_int(find, 1, r.object);
      sqlite3_bind_int(find, 2, r.event);
      sqlite3_bind_int(find, 3, r.body);
      if (sqlite3_step(find) != SQLITE_ROW) std::abort();
      const sqlite3_int64 id = sqlite3_column_int64(find, 0);
      std::memcpy(buffer, sqlite3_column_blob(find, 1), 44);
      sqlite3_reset(find);
      // Changes the bytes first and then binds the columns from those bytes, so the geo column and
      // the stored blob agree. Every column is set, as the layer also rewrites the whole record.
      storeU32(buffer + 28, r.geo + bump);
      sqlite3_bind_int64(update, 1, id);
      sqlite3_bind_int(update, 2, loadI32(buffer + 0));
      sqlite3_bind_int(update, 3, loadI32(buffer + 4));
      sqlite3_bind_int(update, 4, loadU16(buffer + 8));
      sqlite3_bind_int(update, 5, loadU16(buffer + 10));
      sqlite3_bind_int64(update, 6, loadU32(buffer + 28));
      sqlite3_bind_int64(update, 7, loadU32(buffer + 36));
      sqlite3_bind_blob(update, 8, buffer, 44, SQLITE_STATIC);
      if (sqlite3_step(update) != SQLITE_DONE) std::abort();
      sqlite3_reset(update);
    }
    raw.exec("COMMIT");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  sqlite3_finalize(find);
  sqlite3_finalize(update);
}

// ---------------------------------------------------------------- side by side

// Prints the usual table, then operations per second of both paths and the
// ratio of their costs (RecordFile time / raw time).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Skips aggregate rows such as means, and failed runs. The function name is the text given
      // to Name() without the suffixes for iterations and real time, so it matches the names in
      // printRatios. A repeated run replaces the earlier rate.
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) rates_[run.run_name.function_name] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void printRatios() const {
    const std::pair<const char*, const char*> pairs[] = {{"insert/RecordFile", "insert/raw"},
                                                         {"getEqual/RecordFile", "getEqual/raw"},
                                                         {"walkKey1/RecordFile", "walkKey1/raw-seek"},
                                                         {"walkKey1/RecordFile", "walkKey1/raw-cursor"},
                                                         {"update/RecordFile", "update/raw"}};
    std::printf("\n%-22s %16s %22s %16s %8s\n", "operation", "RecordFile op/s", "raw path", "raw op/s",
                "cost x");
    for (const auto& [layer, raw] : pairs) {
      const auto a = rates_.find(layer), b = rates_.find(raw);
      // A pair with a missing side is left out, for example when a filter selected only some
      // benchmarks.
      if (a == rates_.end() || b == rates_.end()) continue;
      // Cost is time per operation, the inverse of the rate, so the raw rate is divided by the
      // layer's: 500,000 raw against 200,000 through RecordFile prints 2.50.
      std::printf("%-22s %16.0f %22s %16.0f %8.2f\n", layer, a->second, raw, b->second, b->second / a->second);
    }
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace
}  // namespace planets

// The names must match the pairs in printRatios letter for letter. Benchmarks run in the order
// registered, so the updates come last and the lookups and walks see the longitudes as generated.
// Real time is used so that waiting for the disk counts.
BENCHMARK(planets::layerInsert)->Name("insert/RecordFile")->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(planets::rawInsert)->Name("insert/raw")->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(planets::layerGetEqual)->Name("getEqual/RecordFile")->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(planets::rawGetEqual)->Name("getEqual/raw")->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(planets::layerWalkKey1)->Name("walkKey1/RecordFile")->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(planets::rawWalkKey1Seek)->Name("walkKey1/raw-seek")->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(planets::rawWalkKey1Cursor)->Name("walkKey1/raw-cursor")->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(planets::layerUpdate)->Name("update/RecordFile")->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(planets::rawUpdate)->Name("update/raw")->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  planets::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Has to follow the run, which fills the reporter's rates.
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
