// Scaling mode of run_bench: the cost of an object at 10,000, 100,000 and
// (with --million) 1,000,000 objects, measured in one invocation.
//
// For every size, a sample base is made once; then, `repeats` times in turn:
//   first   /e:1 /p:262 into empty result files (Mars)
//   second  the same again, every record current
//   pair    /e:1 /p:257 /e:2 /p:262 (Sun, Mars and their aspect) into empty
//           result files
// each through the real binary, with the child's peak resident memory
// (VmHWM) and peak private anonymous memory (RssAnon, polled) from
// /proc/PID/status. Beside them, in this process:
//   limit   the computation of the first run's positions plus raw SQLite
//           inserting rows of the result file's shape (44-byte record, keys
//           of 8/8/8/10 bytes, two of them in longitude order, four indexes,
//           WAL, synchronous=NORMAL, the page cache the engine gives a
//           written file) in one
//           transaction into an empty file: what a first run cannot beat
//           without changing the file's shape
//   peer    a plain pipeline: for every object, read its event from an
//           in-memory table, compute one body with our computation, insert
//           one row into SQLite with the same four indexes, committing every
//           1,000 rows, with SQLite's default page cache. Its computation is
//           ours; a peer using a slower ephemeris pays that difference on
//           top (see --peer-compute-us).
// Medians of the repeats; the cost of an object at each size is compared
// with the smallest size's. --compare=PROGRAM runs another build of the
// program too, taking turns with this one in every round, and gives the
// ratio of the two side by side.
#include "bench/bench_support.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "astro/bodies/planet_record.h"
#include "engine/sqlite_engine.h"
#include "files/config.h"
#include "records/bytes.h"
#include "tests/data_dir.h"

namespace planets::test {
namespace {

constexpr BodyCode kSun = 257;
constexpr BodyCode kMars = 262;

struct Measure {
  double seconds = 0;
  long peakKb = 0;
  long privateKb = 0;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

long medianLong(std::vector<long> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

Measure medianOf(const std::vector<Measure>& runs) {
  std::vector<double> s;
  std::vector<long> peak, priv;
  for (const Measure& m : runs) {
    s.push_back(m.seconds);
    peak.push_back(m.peakKb);
    priv.push_back(m.privateKb);
  }
  return {median(s), medianLong(peak), medianLong(priv)};
}

void removeResults(const std::string& data) {
  for (const char* name : {"PLANETS.TMP", "ASPECTS.TMP"}) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      std::filesystem::remove(data + name + suffix);
    }
  }
}

// ------------------------------------------------------------ raw SQLite rows

// Stored key bytes of one positions record, as the engine keeps them: every
// field most significant byte first.
struct RowKeys {
  std::uint8_t k0[8], k1[8], k2[8], k3[10];
};

void putBigEndian(std::uint8_t* p, std::uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    p[i] = static_cast<std::uint8_t>(v & 0xFF);
    v >>= 8;
  }
}

RowKeys keysOf(const PositionRecord& r) {
  RowKeys k{};
  const std::uint32_t object = static_cast<std::uint32_t>(r.objectNumber()) ^ 0x80000000u;
  const std::uint32_t eventId = static_cast<std::uint32_t>(r.eventId()) ^ 0x80000000u;
  putBigEndian(k.k0, object, 4);
  putBigEndian(k.k0 + 4, r.eventNumber(), 2);
  putBigEndian(k.k0 + 6, r.bodyCode(), 2);
  putBigEndian(k.k1, r.eventNumber(), 2);
  putBigEndian(k.k1 + 2, r.bodyCode(), 2);
  putBigEndian(k.k1 + 4, loadU32(r.data() + 28), 4);
  putBigEndian(k.k2, r.eventNumber(), 2);
  putBigEndian(k.k2 + 2, r.bodyCode(), 2);
  putBigEndian(k.k2 + 4, loadU32(r.data() + 36), 4);
  putBigEndian(k.k3, object, 4);
  putBigEndian(k.k3 + 4, eventId, 4);
  putBigEndian(k.k3 + 8, r.bodyCode(), 2);
  return k;
}

struct RawFile {
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;

  // cacheKiB 0: SQLite's own default page cache.
  RawFile(const std::string& name, int cacheKiB) {
    if (sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      fail("open");
    }
    exec("PRAGMA journal_mode = WAL");
    exec("PRAGMA synchronous = NORMAL");
    if (cacheKiB > 0) exec(("PRAGMA cache_size = -" + std::to_string(cacheKiB)).c_str());
    exec("CREATE TABLE r(id INTEGER PRIMARY KEY, data BLOB NOT NULL, k0 BLOB NOT NULL, k1 BLOB NOT NULL, "
         "k2 BLOB NOT NULL, k3 BLOB NOT NULL)");
    exec("CREATE INDEX r0 ON r(k0)");
    exec("CREATE INDEX r1 ON r(k1)");
    exec("CREATE INDEX r2 ON r(k2)");
    exec("CREATE UNIQUE INDEX r3 ON r(k3)");
    if (sqlite3_prepare_v2(db, "INSERT INTO r(data, k0, k1, k2, k3) VALUES(?1, ?2, ?3, ?4, ?5)", -1, &insert,
                           nullptr) != SQLITE_OK) {
      fail("prepare");
    }
  }
  ~RawFile() {
    sqlite3_finalize(insert);
    sqlite3_close_v2(db);
  }
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;

  [[noreturn]] void fail(const char* what) const {
    std::fprintf(stderr, "raw SQLite %s: %s\n", what, db != nullptr ? sqlite3_errmsg(db) : "?");
    std::exit(1);
  }
  void exec(const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
  }
  void put(const PositionRecord& r) {
    const RowKeys k = keysOf(r);
    sqlite3_bind_blob(insert, 1, r.data(), PositionRecord::kSize, SQLITE_STATIC);
    sqlite3_bind_blob(insert, 2, k.k0, sizeof k.k0, SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert, 3, k.k1, sizeof k.k1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert, 4, k.k2, sizeof k.k2, SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert, 5, k.k3, sizeof k.k3, SQLITE_TRANSIENT);
    if (sqlite3_step(insert) != SQLITE_DONE) fail("insert");
    sqlite3_reset(insert);
  }
};

// The first run's records, computed, with their keys filled.
std::vector<PositionRecord> firstRunRecords(const Sample& s, double& computeSeconds) {
  std::vector<PositionRecord> records;
  computeSeconds = computePositions(s, kMars, records);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Event& e = s.events[2 * i];
    records[i].setObjectNumber(e.object);
    records[i].setEventId(e.eventId);
    records[i].setEventNumber(1);
  }
  return records;
}

// Raw insert of the records in one transaction into a fresh file.
double rawInsertSeconds(const std::string& dir, const std::vector<PositionRecord>& records) {
  const std::string name = dir + "/raw.db";
  std::filesystem::remove(name);
  const auto start = Clock::now();
  {
    // The page cache the engine gives a file it writes.
    RawFile raw(name, SqliteEngineOptions{}.writeCacheKiB);
    raw.exec("BEGIN");
    for (const PositionRecord& r : records) raw.put(r);
    raw.exec("COMMIT");
  }
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(name + suffix);
  return s;
}

// The peer pipeline: event -> computation -> row, committing every 1,000.
double peerSeconds(const std::string& dir, const Sample& s) {
  const std::string name = dir + "/peer.db";
  std::filesystem::remove(name);
  const auto start = Clock::now();
  {
    RawFile raw(name, 0);
    raw.exec("BEGIN");
    PositionRecord record;
    for (std::size_t i = 0; i < s.events.size(); i += 2) {
      const Event& e = s.events[i];
      record = PositionRecord{};
      record.setObjectNumber(e.object);
      record.setEventId(e.eventId);
      record.setEventNumber(1);
      record.setBodyCode(kMars);
      record.setSnapshot(snapshotOf(s, e));
      fillPlanetRecord(record);
      raw.put(record);
      if ((i / 2 + 1) % 1000 == 0) {
        raw.exec("COMMIT");
        raw.exec("BEGIN");
      }
    }
    raw.exec("COMMIT");
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(name + suffix);
  return seconds;
}

// The three runs of one program at one size, medians.
struct ProgramResult {
  Measure first, second, pair;
};

struct SizeResult {
  int objects = 0;
  std::vector<ProgramResult> programs;  // this build's program first, then the compared one
  double compute = 0, rawInsert = 0, peer = 0;
};

Measure measure(const ProgramRun& r) { return {r.seconds, r.peakKb, r.privatePeakKb}; }

bool runSize(int objects, int repeats, const std::vector<std::string>& programs, SizeResult& out) {
  std::fprintf(stderr, "[%d objects] making the sample base...\n", objects);
  const Sample sample = makeSample(objects);
  DataDir dir;
  fill(dir, sample, objects);
  const std::string first = "/p:" + std::to_string(kMars);
  const std::vector<std::string> one = {"/e:1", first};
  const std::vector<std::string> pair = {"/e:1", "/p:" + std::to_string(kSun), "/e:2", first};

  std::vector<std::vector<Measure>> a(programs.size()), b(programs.size()), c(programs.size());
  std::vector<double> compute, raw, peer;
  for (int r = 0; r < repeats; ++r) {
    std::fprintf(stderr, "[%d objects] round %d of %d\n", objects, r + 1, repeats);
    // The programs take turns within a round, so that both meet the same load.
    for (std::size_t p = 0; p < programs.size(); ++p) {
      removeResults(dir.data());
      const ProgramRun ra = runTimed(dir.base(), one, programs[p]);
      const ProgramRun rb = runTimed(dir.base(), one, programs[p]);
      removeResults(dir.data());
      const ProgramRun rc = runTimed(dir.base(), pair, programs[p]);
      if (ra.exitCode != 0 || rb.exitCode != 0 || rc.exitCode != 0) {
        std::fprintf(stderr, "a run of %s failed at %d objects: exit codes %d %d %d\n", programs[p].c_str(),
                     objects, ra.exitCode, rb.exitCode, rc.exitCode);
        return false;
      }
      a[p].push_back(measure(ra));
      b[p].push_back(measure(rb));
      c[p].push_back(measure(rc));
    }
    double d = 0;
    const std::vector<PositionRecord> records = firstRunRecords(sample, d);
    compute.push_back(d);
    raw.push_back(rawInsertSeconds(dir.root(), records));
    peer.push_back(peerSeconds(dir.root(), sample));
  }
  removeResults(dir.data());
  out.objects = objects;
  for (std::size_t p = 0; p < programs.size(); ++p) out.programs.push_back({medianOf(a[p]), medianOf(b[p]), medianOf(c[p])});
  out.compute = median(compute);
  out.rawInsert = median(raw);
  out.peer = median(peer);
  return true;
}

void printRuns(const std::vector<SizeResult>& sizes, std::size_t program) {
  std::printf("%-9s %-7s %10s %9s %7s %10s %10s\n", "objects", "run", "objects/s", "cost us", "x10k",
              "peak RSS", "private");
  const ProgramResult& base = sizes.front().programs[program];
  const int baseObjects = sizes.front().objects;
  for (const SizeResult& s : sizes) {
    const ProgramResult& r = s.programs[program];
    const std::pair<const char*, std::pair<const Measure*, const Measure*>> rows[] = {
        {"first", {&r.first, &base.first}}, {"second", {&r.second, &base.second}}, {"pair", {&r.pair, &base.pair}}};
    for (const auto& [name, m] : rows) {
      const double cost = m.first->seconds / s.objects * 1e6;
      const double baseCost = m.second->seconds / baseObjects * 1e6;
      std::printf("%-9d %-7s %10.0f %9.2f %7.2f %7ld MB %7ld MB\n", s.objects, name, s.objects / m.first->seconds,
                  cost, cost / baseCost, m.first->peakKb / 1024, m.first->privateKb / 1024);
    }
  }
}

void printTable(const std::vector<SizeResult>& sizes, int repeats, double peerComputeUs,
                const std::vector<std::string>& programs) {
  std::printf("medians of %d rounds; cost = microseconds an object; x10k = cost / cost at %d objects\n", repeats,
              sizes.front().objects);
  std::printf("peak RSS = VmHWM (mapped file pages included); private = highest RssAnon seen\n\n");
  for (std::size_t p = 0; p < programs.size(); ++p) {
    std::printf("%s\n", p == 0 ? "this build" : ("compared: " + programs[p]).c_str());
    printRuns(sizes, p);
    std::printf("\n");
  }
  if (programs.size() > 1) {
    std::printf("objects/s of this build over the compared program's\n%-9s %8s %8s %8s\n", "objects", "first",
                "second", "pair");
    for (const SizeResult& s : sizes) {
      const ProgramResult& x = s.programs[0];
      const ProgramResult& y = s.programs[1];
      std::printf("%-9d %8.2f %8.2f %8.2f\n", s.objects, y.first.seconds / x.first.seconds,
                  y.second.seconds / x.second.seconds, y.pair.seconds / x.pair.seconds);
    }
    std::printf("\n");
  }
  std::printf("%-9s %9s %9s %9s %11s %9s %11s %11s %11s\n", "objects", "compute", "raw ins.", "limit",
              "limit/first", "peer", "peer obj/s", "pair/peer", "pair/peer*");
  for (const SizeResult& s : sizes) {
    const double n = s.objects;
    const double limit = s.compute + s.rawInsert;
    // The peer with a slower computation: its measured time, our computation
    // replaced by peerComputeUs a position.
    const double peerSlow = s.peer - s.compute + n * peerComputeUs * 1e-6;
    const ProgramResult& r = s.programs[0];
    std::printf("%-9d %8.2fus %8.2fus %8.2fus %11.2f %8.2fus %11.0f %11.2f %11.2f\n", s.objects,
                s.compute / n * 1e6, s.rawInsert / n * 1e6, limit / n * 1e6, limit / r.first.seconds,
                s.peer / n * 1e6, n / s.peer, s.peer / r.pair.seconds, peerSlow / r.pair.seconds);
  }
  std::printf("limit = computation + raw insert in one transaction (this build's first run: limit/first >= 0.7 is "
              "the target)\n");
  std::printf("pair/peer = objects/s of this build's pair run over the peer's with our computation;\n"
              "pair/peer* = the same with the peer's computation taken as %.1f us a position\n",
              peerComputeUs);
}

}  // namespace

int makeBaseMain(int objects, const std::string& directory) {
  if (objects < 1) return 2;
  DataDir dir;
  fill(dir, makeSample(objects), objects);
  std::filesystem::remove_all(directory);
  std::filesystem::copy(dir.root(), directory, std::filesystem::copy_options::recursive);
  const std::string data = std::filesystem::absolute(directory).string() + "/data/";
  ConfigRecord record;
  record.setDataDirectoryCp866(data);
  std::ofstream(directory + "/" + kConfigFileName, std::ios::binary)
      .write(reinterpret_cast<const char*>(record.bytes.data()), static_cast<std::streamsize>(record.bytes.size()));
  std::printf("%s/ holds %d objects; data directory %s\n", directory.c_str(), objects, data.c_str());
  return 0;
}

int scaleMain(int argc, char** argv) {
  bool million = false;
  int repeats = 3;
  double peerComputeUs = 26.0;
  std::vector<int> sizes = {10000, 100000};
  std::vector<std::string> programs = {programPath()};
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--million") {
      million = true;
    } else if (a.rfind("--repeats=", 0) == 0) {
      repeats = std::max(1, std::atoi(a.c_str() + 10));
    } else if (a.rfind("--compare=", 0) == 0) {
      programs.push_back(a.substr(10));
    } else if (a.rfind("--peer-compute-us=", 0) == 0) {
      peerComputeUs = std::atof(a.c_str() + 18);
    } else if (a.rfind("--sizes=", 0) == 0) {
      sizes.clear();
      for (const char* p = a.c_str() + 8; *p != '\0';) {
        sizes.push_back(std::atoi(p));
        p = std::strchr(p, ',');
        if (p == nullptr) break;
        ++p;
      }
    } else {
      std::fprintf(stderr, "unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  if (million) sizes.push_back(1000000);
  std::vector<SizeResult> results;
  for (int n : sizes) {
    if (n < 10) continue;
    SizeResult r;
    if (!runSize(n, repeats, programs, r)) return 1;
    results.push_back(r);
  }
  if (results.empty()) return 2;
  printTable(results, repeats, peerComputeUs, programs);
  return 0;
}

}  // namespace planets::test
