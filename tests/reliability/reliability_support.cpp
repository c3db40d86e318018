/*
 * Builds throwaway bases with the planets-db tool, starts the real programs against them and
 * compares what they leave behind. A SampleBase owns a temporary directory and, on a server base,
 * a schema; its destructor removes both. A Child owns a process and two pipes: readSome is the one
 * place that reads them, and the waiting methods loop over it until a line, a condition, a
 * deadline or end of output. Setup failures surface as exceptions through check, while the file
 * checks report by return value. Dumps are compared as text first and parsed into records just to
 * describe a difference.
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
#include "engine/record_manager.h"
#include "files/base_engine.h"

namespace planets::reliability {

namespace {

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

std::string binaryDir() {
  const char* dir = std::getenv("PLANETS_BINARY_DIR");
  check(dir != nullptr && *dir != '\0', "PLANETS_BINARY_DIR is not set");
  return dir;
}

// The descriptors given are duplicated onto 1 and 2, and the duplicates survive the exec even when
// the originals are close-on-exec. A failed exec ends the child with 127 through _exit, so it
// neither flushes stdio buffers copied from the parent nor runs its exit handlers.
pid_t spawn(const std::string& path, const std::vector<std::string>& args, int out, int err) {
  const pid_t pid = ::fork();
  check(pid >= 0, "fork");
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // The pointers refer to path and args, which outlive the exec; execv needs the list to end
    // with a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

}  // namespace

std::string planetsPath() {
  if (const char* p = std::getenv("PLANETS_RELIABILITY_PROGRAM"); p != nullptr && *p != '\0') return p;
  return binaryDir() + "/run/planets";
}

std::string dbToolPath() { return binaryDir() + "/tools/planets-db"; }

// atoi gives 0 for text that is no number, so "abc", "0" and "-3" all yield the fallback.
int envCount(const char* name, int fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  const int n = std::atoi(v);
  return n > 0 ? n : fallback;
}

unsigned testSeed() {
  // Initialised once per process, so every caller gets the same seed and it is printed a single
  // time.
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

std::string testServer() {
  const char* uri = std::getenv("PLANETS_TEST_PG");
  return uri != nullptr ? uri : "";
}

SampleBase::SampleBase(int objects, int houseSystem, bool onServer) : onServer_(onServer) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/planets-reliability-XXXXXX";
  check(::mkdtemp(pattern) != nullptr, "mkdtemp");
  root_ = pattern;
  base_ = root_ + "/base/";
  data_ = base_ + "data/";
  const std::string tool = dbToolPath();
  auto must = [&](const std::vector<std::string>& args) {
    const RunResult r = runTool(tool, args);
    check(r.exitCode == 0, "planets-db failed: " + r.err);
  };
  // A house system outside 0 to 10 is passed as 0 here and patched into the file after init; 200,
  // for example, is first written as 0.
  std::vector<std::string> init = {"init", base_, "--house-system",
                                   std::to_string(houseSystem >= 0 && houseSystem <= 10 ? houseSystem : 0)};
  if (onServer) {
    check(!testServer().empty(), kNoServerMessage);
    init.insert(init.end(), {"--engine", testServer()});
  }
  must(init);
  if (houseSystem < 0 || houseSystem > 10) {
    // A number the tool refuses to write; the host's file may hold any byte.
    std::fstream cfg(base_ + "ORNICA.CFG", std::ios::binary | std::ios::in | std::ios::out);
    // Opening for both input and output keeps the existing contents, so the byte at offset 219 is
    // the sole change.
    cfg.seekp(219);
    cfg.put(static_cast<char>(houseSystem));
  }
  if (objects < 0) return;  // init alone: every record file empty
  must({"import", base_, "towns", std::string(PLANETS_SOURCE_DIR) + "/tools/sample/towns.csv"});
  if (objects > 0) must({"sample", base_, "--objects", std::to_string(objects)});
}

SampleBase::~SampleBase() {
  if (onServer_) {
    // The base's schema, derived from its directory, goes with it.
    PGconn* c = PQconnectdb(testServer().c_str());
    // Must be the same directory string as base_ without its trailing separator, or another schema
    // name results.
    const std::string schema = pgSchemaForBase(root_ + "/base");
    if (PQstatus(c) == CONNECTION_OK) {
      // An identifier cannot be sent as a query parameter, so it is quoted into the statement
      // text.
      if (char* quoted = PQescapeIdentifier(c, schema.data(), schema.size())) {
        PQclear(PQexec(c, ("DROP SCHEMA IF EXISTS " + std::string(quoted) + " CASCADE").c_str()));
        PQfreemem(quoted);
      }
    }
    // Needed after a failed connection too, since PQconnectdb still returns an object to free.
    PQfinish(c);
  }
  // With an error code, a file system failure is not thrown out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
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
  // On a server base there is no file to look for on disk, so absence is recognised below by the
  // tool's message. Other failures throw, so a broken dump cannot pass for a missing file.
  if (!onServer_ && !fileExists(data_ + fileName)) return "";
  const RunResult r = runTool(dbToolPath(), {"dump", data_ + fileName});
  if (onServer_ && r.exitCode != 0 && r.err.find("no such record file") != std::string::npos) return "";
  check(r.exitCode == 0, "planets-db dump failed: " + r.err);
  return r.out;
}

// Takes a full path, unlike dump. The policy is inactive so that a failed open comes back as a
// status, and the engine is chosen before its manager is handed to the record file. Returns -1
// when either step fails.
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

Child::Child(const std::string& path, const std::vector<std::string>& args) {
  int out[2];
  int err[2];
  check(::pipe2(out, O_CLOEXEC) == 0 && ::pipe2(err, O_CLOEXEC) == 0, "pipe");
  // The parent's write ends are closed right after the start; while one stayed open here, the read
  // ends would never report end of output.
  pid_ = spawn(path, args, out[1], err[1]);
  ::close(out[1]);
  ::close(err[1]);
  outFd_ = out[0];
  errFd_ = err[0];
}

Child::~Child() {
  // A reaped pid may already belong to another process, so it is not signalled again.
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (outFd_ >= 0) ::close(outFd_);
  if (errFd_ >= 0) ::close(errFd_);
}

// Does one poll and at most one read per stream; a timeout of -1 waits without limit. Both streams
// are served together so that a child filling one pipe is not blocked while the other is watched.
void Child::readSome(int timeoutMs) {
  struct pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  if (::poll(fds, 2, timeoutMs) <= 0) return;
  char buffer[65536];
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd < 0 || fds[i].revents == 0) continue;
    const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
    int& fd = i == 0 ? outFd_ : errFd_;
    if (n > 0) {
      (i == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(n));
      // out_ keeps the whole output, while pending_ holds what waitForLine has not yet consumed.
      if (i == 0) pending_.append(buffer, static_cast<std::size_t>(n));
    } else {
      ::close(fd);
      // The -1 tells the waiting loops that this stream has ended, and poll ignores negative
      // descriptors.
      fd = -1;
    }
  }
}

bool Child::waitForLine(const std::function<bool(const std::string&)>& match, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Buffered lines are tried before the end and deadline checks, so output already read still
    // counts. Lines up to the match are consumed: looking for "Ok" in "a\nOk\nb\n" leaves "b\n"
    // for the next call. A last line without a newline is not offered to match.
    for (std::size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
      const std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      if (match(line)) return true;
    }
    if (outFd_ < 0) return false;
    // Recomputed each round, so a steady flow of output does not extend the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    readSome(static_cast<int>(left.count()));
  }
}

bool Child::waitUntil(const std::function<bool()>& condition, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Asked before the end check, so the condition sees the last output read.
    if (condition()) return true;
    if (outFd_ < 0 || std::chrono::steady_clock::now() >= end) return false;
    readSome(2);
  }
}

void Child::signal(int sig) {
  if (!reaped_) ::kill(pid_, sig);
}

int Child::wait() {
  // A repeated call returns the stored code, as a process can be reaped just once. Both pipes are
  // drained before waitpid, because a child blocked on a full pipe would never exit.
  if (reaped_) return exitCode_;
  while (outFd_ >= 0 || errFd_ >= 0) readSome(-1);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  reaped_ = true;
  // SIGTERM is 15, so a child it ends gives 143, the code a shell would report.
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return exitCode_;
}

int percentOf(const std::string& line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  const std::size_t digits = i;
  int value = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') value = value * 10 + (line[i++] - '0');
  // The length test comes before line[i] is read, which keeps the index in range. For "  7%",
  // digits is 2 and i stops at 3, the last character, giving 7; "%", "7" and "7% " all give -1.
  if (i == digits || i + 1 != line.size() || line[i] != '%') return -1;
  return value;
}

bool integrityOk(const std::string& path) {
  sqlite3* db = nullptr;
  // Read-only without the create flag, so a missing file fails here instead of being created
  // empty.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* s = nullptr;
  bool ok = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW &&
            std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "ok") == 0;
  // The statement goes first, since sqlite3_close refuses a connection with unfinalised
  // statements.
  sqlite3_finalize(s);
  sqlite3_close(db);
  return ok;
}

bool fileExists(const std::string& path) {
  struct stat st{};
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

std::string readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

RawFile::RawFile(const std::string& path) : policy_(nullptr), file_(path, engine_.manager(), policy_) {
  // Set before the open, so that a failure returns a status for check to turn into an exception.
  policy_.setActive(false);
  check(file_.open() == kStatusOk, "open " + path);
}

RawFile::~RawFile() {
  file_.close();
  file_.done();
}

std::int16_t RawFile::insert(const std::vector<std::uint8_t>& record) {
  // Cleared first so that a short record is padded with zeros, not with bytes of the previous one;
  // a record longer than the buffer is cut to its size.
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
      // The segmented flag says that another segment of the same key follows: a key of three
      // segments has it on the first two, a key of one segment not at all.
      const std::uint16_t flags = static_cast<std::uint16_t>(kKeyBinary | (i + 1 < key.size() ? kKeySegmented : 0));
      f.addKeySegment(static_cast<std::uint16_t>(key[i].first), static_cast<std::uint16_t>(key[i].second), flags);
    }
  }
  check(f.create(0, recordLength, 1024) == kStatusOk, "create " + path);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> all;
  std::istringstream in(text);
  // A final newline adds no empty entry: "a\nb\n" gives two lines, "a\n\nb" three.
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
    // Lines ahead of the first record header are skipped. On the others the first six characters
    // are dropped and the rest is read as hexadecimal bytes, so "0a ff" after them adds 10 and
    // 255.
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
    // Two digits, a space and the terminating null.
    char b[4];
    for (std::uint8_t c : r) {
      std::snprintf(b, sizeof b, "%02x ", c);
      out += b;
    }
    return out;
  };
  std::string d = "expected " + std::to_string(e.size()) + " records, got " + std::to_string(a.size());
  // Runs to the longer count so that a missing or extra record shows as "none": with three
  // expected and the first two alike out of two, record 3 is reported. If the texts differ but the
  // records agree, the counts alone are returned, which is still not empty.
  for (std::size_t i = 0; i < std::max(e.size(), a.size()); ++i) {
    if (i < e.size() && i < a.size() && e[i] == a[i]) continue;
    d += "; first difference at record " + std::to_string(i + 1) + ": expected " +
         (i < e.size() ? hex(e[i]) : "none") + " got " + (i < a.size() ? hex(a[i]) : "none");
    break;
  }
  return d;
}

}  // namespace planets::reliability
