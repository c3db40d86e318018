/*
 * Builds throwaway bases by running the planets-db tool, runs the programs under test as child
 * processes, and reads stored files back in a form that can be compared. A SampleBase is filled by
 * tool commands in its constructor; tests then run the program over it and take dumps, which
 * dumpRecords and dumpDifference turn into bytes and a short message. Setup failures throw through
 * check, while probes such as recordCount, percentOf and integrityOk answer -1 or false.
 */
#include "tests/reliability/reliability_support.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "engine/pg_engine.h"
#include "tests/support/binaries.h"
#include "engine/record_manager.h"
#include "files/base_engine.h"

namespace planets::reliability {

namespace {

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

}  // namespace

std::string planetsPath() {
  if (const char* p = std::getenv("PLANETS_RELIABILITY_PROGRAM"); p != nullptr && *p != '\0') return p;
  return test::planetsBinary();
}

std::string dbToolPath() { return test::dbBinary(); }

// Zero, negative numbers and text without a leading number all give the fallback: "0", "-3" and
// "abc" do, while "12" gives 12.
int envCount(const char* name, int fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  const int n = std::atoi(v);
  return n > 0 ? n : fallback;
}

unsigned testSeed() {
  // The lambda runs once, at the first call, so a drawn seed is printed one time and later calls
  // in the process return the same number.
  static const unsigned seed = [] {
    const char* v = std::getenv("PLANETS_RELIABILITY_SEED");
    const unsigned s = v != nullptr && *v != '\0' ? static_cast<unsigned>(std::strtoul(v, nullptr, 10))
                                                  : std::random_device{}();
    std::cerr << "PLANETS_RELIABILITY_SEED=" << s << "\n";
    return s;
  }();
  return seed;
}

RunResult runTool(const std::string& path, const std::vector<std::string>& args) {
  return test::runProgram(path, args);
}

SampleBase::SampleBase(int objects, int houseSystem, bool onServer) : onServer_(onServer) {
  root_ = dir_.path();
  base_ = root_ + "/base/";
  data_ = base_ + "data/";
  const std::string tool = dbToolPath();
  // Throws at the first command that fails, since each later command works on what the earlier
  // ones stored.
  auto must = [&](const std::vector<std::string>& args) {
    const RunResult r = runTool(tool, args);
    check(r.exitCode == 0, "planets-db failed: " + r.err);
  };
  // Classical: what these tests try (kills, signals, locks, engines) does
  // not depend on the method, and the classical series are the cheaper
  // ones for the large bases they walk.
  std::vector<std::string> init = {"init", base_, "--ephemeris", "classical", "--house-system",
                                   std::to_string(houseSystem >= 0 && houseSystem <= 10 ? houseSystem : 0)};
  if (onServer) {
    check(!testServer().empty(), kNoServerMessage);
    init.insert(init.end(), {"--engine", testServer()});
  }
  must(init);
  if (houseSystem < 0 || houseSystem > 10) {
    // A number the tool refuses to write; the host's file may hold any byte.
    std::fstream cfg(base_ + "ORNICA.CFG", std::ios::binary | std::ios::in | std::ios::out);
    cfg.seekp(219);
    cfg.put(static_cast<char>(houseSystem));
  }
  if (objects < 0) return;  // init alone: every record file empty
  must({"import", base_, "towns", test::sourceFile("tools/sample/towns.csv")});
  if (objects > 0) must({"sample", base_, "--objects", std::to_string(objects)});
}

SampleBase::~SampleBase() {
  // The base's schema, derived from its directory, goes with it (the
  // directory goes with dir_).
  if (onServer_) test::dropServerSchema(pgSchemaForBase(root_ + "/base"));
}

std::vector<std::string> SampleBase::planetsArgs(const std::vector<std::string>& args) const {
  std::vector<std::string> all{base_};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

RunResult SampleBase::run(const std::vector<std::string>& args) const {
  return runTool(planetsPath(), planetsArgs(args));
}

std::string SampleBase::dump(const std::string& fileName) const {
  // Without a server a missing file shows on disk. With one there is no such file to look for, so
  // the dump is tried and the tool's error text tells a missing file from a real failure, which
  // throws.
  if (!onServer_ && !fileExists(data_ + fileName)) return "";
  const RunResult r = runTool(dbToolPath(), {"dump", data_ + fileName});
  if (onServer_ && r.exitCode != 0 && r.err.find("no such record file") != std::string::npos) return "";
  check(r.exitCode == 0, "planets-db dump failed: " + r.err);
  return r.out;
}

// Gives -1 when no engine can be chosen or the file does not open, which keeps failure apart from
// an empty file's 0.
std::int32_t SampleBase::recordCount(const std::string& path) const {
  ErrorPolicy policy;
  policy.setActive(false);
  BaseEngine engine;
  std::string why;
  if (!engine.chooseForFile(path, why)) return -1;
  RecordFile f(path, engine.manager(), policy);
  if (f.open() != kStatusOk) return -1;
  const std::int32_t n = f.recordCount();
  f.close();
  return n;
}

int percentOf(const std::string& line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  const std::size_t digits = i;
  int value = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') value = value * 10 + (line[i++] - '0');
  // Needs at least one digit and the percent sign as the last character: "12%" gives 12, "%" and
  // "7% done" give -1. The value has no upper limit, so "250%" gives 250.
  if (i == digits || i + 1 != line.size() || line[i] != '%') return -1;
  return value;
}

bool integrityOk(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, and it must still be closed.
    sqlite3_close(db);
    return false;
  }
  // Waits up to five seconds for a lock another process holds before reporting failure.
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* s = nullptr;
  bool ok = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW &&
            std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "ok") == 0;
  sqlite3_finalize(s);
  sqlite3_close(db);
  return ok;
}

// lstat does not follow links, so a symbolic link counts as existing even when its target is gone.
bool fileExists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

// A file that cannot be opened gives "", the same as an empty one.
std::string readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// file_ takes its manager from engine_ and keeps to policy_, so both must stay declared before it.
RawFile::RawFile(const std::string& path) : policy_(nullptr), file_(path, engine_.manager(), policy_) {
  policy_.setActive(false);
  check(file_.open() == kStatusOk, "open " + path);
}

RawFile::~RawFile() {
  file_.close();
  file_.done();
}

std::int16_t RawFile::insert(const std::vector<std::uint8_t>& record) {
  // Clears what an earlier insert left: 3 bytes in a 10-byte buffer are followed by 7 zeros. A
  // record longer than the buffer is cut.
  std::memset(file_.recordBuffer(), 0, file_.bufferSize());
  std::memcpy(file_.recordBuffer(), record.data(), std::min<std::size_t>(record.size(), file_.bufferSize()));
  return file_.insert();
}

void createRecordFile(const std::string& path, std::uint16_t recordLength,
                      const std::vector<std::vector<std::pair<int, int>>>& keys) {
  BaseEngine engine;  // SQLite
  ErrorPolicy policy;
  policy.setActive(false);
  RecordFile f(path, engine.manager(), policy);
  for (const auto& key : keys) {
    for (std::size_t i = 0; i < key.size(); ++i) {
      // Each segment but the last is marked as continued, which is what separates one key from the
      // next. For segments (1,2) and (3,4) only the first carries kKeySegmented.
      const std::uint16_t flags = static_cast<std::uint16_t>(kKeyBinary | (i + 1 < key.size() ? kKeySegmented : 0));
      f.addKeySegment(static_cast<std::uint16_t>(key[i].first), static_cast<std::uint16_t>(key[i].second), flags);
    }
  }
  check(f.create(0, recordLength, 1024) == kStatusOk, "create " + path);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> all;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) all.push_back(line);
  return all;
}

std::vector<std::vector<std::uint8_t>> dumpRecords(const std::string& dump) {
  std::vector<std::vector<std::uint8_t>> records;
  for (const std::string& line : lines(dump)) {
    if (line.rfind("record ", 0) == 0) {
      records.emplace_back();
      continue;
    }
    // Skips text before the first record and lines too short for the six-character prefix, on
    // which substr could throw. From "0000: 01 ff" the bytes 1 and 255 are taken.
    if (records.empty() || line.size() < 6) continue;
    std::istringstream hex(line.substr(6));
    for (std::string byte; hex >> byte;) {
      records.back().push_back(static_cast<std::uint8_t>(std::stoi(byte, nullptr, 16)));
    }
  }
  return records;
}

std::string dumpDifference(const std::string& expected, const std::string& actual) {
  if (expected == actual) return "";
  const auto e = dumpRecords(expected);
  const auto a = dumpRecords(actual);
  auto hex = [](const std::vector<std::uint8_t>& r) {
    std::string out;
    char b[4];
    for (std::uint8_t c : r) {
      std::snprintf(b, sizeof b, "%02x ", c);
      out += b;
    }
    return out;
  };
  // Texts that differ outside the record bytes produce the counts alone.
  std::string d = "expected " + std::to_string(e.size()) + " records, got " + std::to_string(a.size());
  for (std::size_t i = 0; i < std::max(e.size(), a.size()); ++i) {
    // Both bounds are tested before indexing. With 3 records expected and 2 equal ones found, the
    // message names record 3 and says "none" for the missing side.
    if (i < e.size() && i < a.size() && e[i] == a[i]) continue;
    d += "; first difference at record " + std::to_string(i + 1) + ": expected " +
         (i < e.size() ? hex(e[i]) : "none") + " got " + (i < a.size() ? hex(a[i]) : "none");
    break;
  }
  return d;
}

}  // namespace planets::reliability
