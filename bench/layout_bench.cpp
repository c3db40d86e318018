// Two layouts of a positions result table in raw SQLite, side by side in one
// run, for the records of whole charts (25 bodies an object, objects in
// order, longitudes in random order):
//   rowid      the file's layout: a rowid table, the record and its four key
//              columns, an index on each key (keys 0-2 allow duplicates,
//              key 3 does not)
//   clustered  a WITHOUT ROWID table keyed by (key 0, id), so that the
//              records are stored in key 0's order, with indexes on keys 1-3
// each filled two ways: with every index live while the records go in (a
// run into a file that keeps its indexes), and with the duplicate keys'
// indexes built after the records are in (a first fill: one sorted pass
// each, in SQLite's sorter threads as the engine does). Writes are grouped
// in commits of 50,000 with the engine's page cache and journal settings.
// For each: seconds of the inserts, of the index builds, the file's size,
// and the cost of a get-equal on key 0 (the run's look-up of a stored
// result) in the filled file. Layouts and fills alternate in every round;
// medians of the rounds.
//
//   build/bench/layout_bench [RECORDS,...] [ROUNDS]   (default 100000,1000000 3)
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBodies = 25;
constexpr int kRecordLength = 44;
constexpr int kCommitOperations = 50000;
constexpr int kCacheKiB = 16384;
constexpr int kLookups = 200000;

// One record and its stored key columns (each field most significant byte
// first, as the engine stores them).
struct Row {
  std::uint8_t data[kRecordLength];
  std::uint8_t k0[8], k1[8], k2[8], k3[10];
};

void putBigEndian(std::uint8_t* p, std::uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    p[i] = static_cast<std::uint8_t>(v & 0xFF);
    v >>= 8;
  }
}

void putLittleEndian(std::uint8_t* p, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    p[i] = static_cast<std::uint8_t>(v & 0xFF);
    v >>= 8;
  }
}

// Whole charts of event 1 for records / 25 objects.
std::vector<Row> chartRows(int records) {
  std::mt19937 random(20270103);
  std::vector<Row> rows(static_cast<std::size_t>(records));
  for (int i = 0; i < records; ++i) {
    Row& r = rows[static_cast<std::size_t>(i)];
    const auto object = static_cast<std::uint32_t>(i / kBodies + 1);
    const auto body = static_cast<std::uint32_t>(257 + i % kBodies);
    const auto geo = static_cast<std::uint32_t>(random() % 129600000);
    const auto helio = static_cast<std::uint32_t>(random() % 129600000);
    std::fill(std::begin(r.data), std::end(r.data), std::uint8_t{0});
    putLittleEndian(r.data + 0, object, 4);
    putLittleEndian(r.data + 4, object, 4);  // event id
    putLittleEndian(r.data + 8, 1, 2);
    putLittleEndian(r.data + 10, body, 2);
    putLittleEndian(r.data + 28, geo, 4);
    putLittleEndian(r.data + 36, helio, 4);
    const std::uint32_t signedObject = object ^ 0x80000000u;
    putBigEndian(r.k0, signedObject, 4);
    putBigEndian(r.k0 + 4, 1, 2);
    putBigEndian(r.k0 + 6, body, 2);
    putBigEndian(r.k1, 1, 2);
    putBigEndian(r.k1 + 2, body, 2);
    putBigEndian(r.k1 + 4, geo, 4);
    putBigEndian(r.k2, 1, 2);
    putBigEndian(r.k2 + 2, body, 2);
    putBigEndian(r.k2 + 4, helio, 4);
    putBigEndian(r.k3, signedObject, 4);
    putBigEndian(r.k3 + 4, signedObject, 4);
    putBigEndian(r.k3 + 8, body, 2);
  }
  return rows;
}

enum class Layout { rowid, clustered };
enum class Fill { live, deferred };

const char* nameOf(Layout l) { return l == Layout::rowid ? "rowid" : "clustered"; }
const char* nameOf(Fill f) { return f == Fill::live ? "indexes live" : "indexes after"; }

struct Figures {
  double insert = 0, build = 0, lookup = 0;  // seconds, seconds, seconds a look-up
  double megabytes = 0;
};

class Db {
 public:
  explicit Db(const std::string& name) {
    if (sqlite3_open_v2(name.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
      fail("open");
    exec("PRAGMA journal_mode = WAL");
    exec("PRAGMA synchronous = NORMAL");
    exec("PRAGMA wal_autocheckpoint = 8192");
    exec(("PRAGMA cache_size = -" + std::to_string(kCacheKiB)).c_str());
  }
  ~Db() { sqlite3_close_v2(db_); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  [[noreturn]] void fail(const std::string& what) const {
    std::fprintf(stderr, "layout_bench: %s: %s\n", what.c_str(), db_ != nullptr ? sqlite3_errmsg(db_) : "?");
    std::exit(1);
  }
  void exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) fail(sql);
    return s;
  }

 private:
  sqlite3* db_ = nullptr;
};

const char* const kIndexes[] = {
    "CREATE INDEX rf_key0 ON rf_record(k0)",
    "CREATE INDEX rf_key1 ON rf_record(k1)",
    "CREATE INDEX rf_key2 ON rf_record(k2)",
    "CREATE UNIQUE INDEX rf_key3 ON rf_record(k3)",
};

// The index builds after a fill, as the engine makes them at a close.
void buildIndexes(Db& db, Layout layout, Fill fill) {
  if (fill == Fill::live) return;
  db.exec(("PRAGMA cache_size = -" + std::to_string(kCacheKiB / 3)).c_str());
  db.exec("PRAGMA threads = 2");
  db.exec("BEGIN IMMEDIATE");
  // Key 0 is the clustered table's own order: it has no index to build.
  for (int k = layout == Layout::rowid ? 0 : 1; k < 3; ++k) db.exec(kIndexes[k]);
  db.exec("COMMIT");
  db.exec("PRAGMA threads = 0");
  db.exec(("PRAGMA cache_size = -" + std::to_string(kCacheKiB)).c_str());
}

Figures fillOnce(const std::string& dir, const std::vector<Row>& rows, Layout layout, Fill fill) {
  const std::string name = dir + "/layout.db";
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(name + suffix);
  Figures out;
  {
    Db db(name);
    if (layout == Layout::rowid) {
      db.exec("CREATE TABLE rf_record(id INTEGER PRIMARY KEY, data BLOB NOT NULL, k0 BLOB NOT NULL, "
              "k1 BLOB NOT NULL, k2 BLOB NOT NULL, k3 BLOB NOT NULL)");
    } else {
      db.exec("CREATE TABLE rf_record(k0 BLOB NOT NULL, id INTEGER NOT NULL, data BLOB NOT NULL, "
              "k1 BLOB NOT NULL, k2 BLOB NOT NULL, k3 BLOB NOT NULL, PRIMARY KEY(k0, id)) WITHOUT ROWID");
    }
    // The unique key is live in both fills: it refuses what it must at once.
    db.exec(kIndexes[3]);
    if (fill == Fill::live)
      for (int k = layout == Layout::rowid ? 0 : 1; k < 3; ++k) db.exec(kIndexes[k]);
    sqlite3_stmt* insert = db.prepare("INSERT INTO rf_record(id, data, k0, k1, k2, k3) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    const auto start = Clock::now();
    db.exec("BEGIN IMMEDIATE");
    std::int64_t id = 0;
    for (const Row& r : rows) {
      sqlite3_bind_int64(insert, 1, ++id);
      sqlite3_bind_blob(insert, 2, r.data, kRecordLength, SQLITE_STATIC);
      sqlite3_bind_blob(insert, 3, r.k0, sizeof r.k0, SQLITE_STATIC);
      sqlite3_bind_blob(insert, 4, r.k1, sizeof r.k1, SQLITE_STATIC);
      sqlite3_bind_blob(insert, 5, r.k2, sizeof r.k2, SQLITE_STATIC);
      sqlite3_bind_blob(insert, 6, r.k3, sizeof r.k3, SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) db.fail("insert");
      sqlite3_reset(insert);
      if (id % kCommitOperations == 0) {
        db.exec("COMMIT");
        db.exec("BEGIN IMMEDIATE");
      }
    }
    db.exec("COMMIT");
    sqlite3_finalize(insert);
    const auto inserted = Clock::now();
    out.insert = std::chrono::duration<double>(inserted - start).count();
    buildIndexes(db, layout, fill);
    out.build = std::chrono::duration<double>(Clock::now() - inserted).count();

    // Look-ups of stored results by key 0, in random order, each reading
    // the record: what a run does before each write into a file that held
    // records.
    sqlite3_stmt* get = db.prepare("SELECT id, data FROM rf_record WHERE k0 >= ?1 ORDER BY k0, id LIMIT 1");
    std::mt19937 random(7);
    const auto lookupStart = Clock::now();
    db.exec("BEGIN");
    for (int i = 0; i < kLookups; ++i) {
      const Row& r = rows[random() % rows.size()];
      sqlite3_bind_blob(get, 1, r.k0, sizeof r.k0, SQLITE_STATIC);
      if (sqlite3_step(get) != SQLITE_ROW) db.fail("look-up");
      sqlite3_reset(get);
    }
    db.exec("COMMIT");
    sqlite3_finalize(get);
    out.lookup = std::chrono::duration<double>(Clock::now() - lookupStart).count() / kLookups;
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  out.megabytes = static_cast<double>(std::filesystem::file_size(name)) / 1e6;
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(name + suffix);
  return out;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {100000, 1000000};
  int rounds = 3;
  if (argc > 1) {
    sizes.clear();
    std::stringstream list(argv[1]);
    for (std::string item; std::getline(list, item, ',');) sizes.push_back(std::max(std::atoi(item.c_str()), kBodies));
  }
  if (argc > 2) rounds = std::max(std::atoi(argv[2]), 1);
  char pattern[] = "/tmp/planets-layout-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::string dir = pattern;

  const Layout layouts[] = {Layout::rowid, Layout::clustered};
  const Fill fills[] = {Fill::live, Fill::deferred};
  std::printf("records of whole charts (25 bodies an object), commits of %d, page cache %d KiB, medians of %d\n",
              kCommitOperations, kCacheKiB, rounds);
  std::printf("%-9s %-10s %-14s %9s %9s %9s %11s %9s %9s\n", "records", "layout", "fill", "insert s", "build s",
              "total s", "us/record", "MB", "lookup us");
  for (const int n : sizes) {
    const std::vector<Row> rows = chartRows(n);
    std::vector<Figures> all[2][2];
    for (int r = 0; r < rounds; ++r)
      for (int i = 0; i < 4; ++i) {
        // Alternated order in every round, so that each sees the same load.
        const int j = r % 2 == 0 ? i : 3 - i;
        all[j / 2][j % 2].push_back(fillOnce(dir, rows, layouts[j / 2], fills[j % 2]));
      }
    for (int l = 0; l < 2; ++l)
      for (int f = 0; f < 2; ++f) {
        std::vector<double> insert, build, total, size, lookup;
        for (const Figures& x : all[l][f]) {
          insert.push_back(x.insert);
          build.push_back(x.build);
          total.push_back(x.insert + x.build);
          size.push_back(x.megabytes);
          lookup.push_back(x.lookup);
        }
        const double t = median(total);
        std::printf("%-9d %-10s %-14s %9.3f %9.3f %9.3f %11.3f %9.1f %9.2f\n", n, nameOf(layouts[l]), nameOf(fills[f]),
                    median(insert), median(build), t, t / n * 1e6, median(size), median(lookup) * 1e6);
      }
    std::fflush(stdout);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
