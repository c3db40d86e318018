/*
 * Decides which record manager serves a base, SQLite or PostgreSQL, and takes the base's run lock
 * in the way that suits the choice. The choice comes from the environment variable if it is set
 * and not empty, then from the base's ENGINE.CONF, and otherwise falls to SQLite. Its whole result
 * is whether pg_ holds a manager: the other methods test that pointer, so a choice has to be made
 * before their answers mean anything.
 */
#include "files/base_engine.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/pg_engine.h"
#include "engine/sqlite_engine.h"

namespace planets {

namespace {

namespace fs = std::filesystem;

// The absolute directory without a separator at its end: the schema of a
// base is derived from it, so every spelling of the same path agrees.
std::string absoluteDirectory(const std::string& directory) {
  std::error_code ec;
  // Normalising works on the text alone: "/a/./b/../c/" becomes "/a/c/", and the loop below then
  // takes off the last slash. The root "/" keeps its only one.
  std::string path = fs::absolute(fs::path(directory.empty() ? "." : directory), ec).lexically_normal().string();
  if (ec) path = directory;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The URI of ENGINE.CONF: its first line that is neither empty nor a comment.
bool readEngineConf(const std::string& path, std::string& uri, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    std::size_t start = 0;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
    // Blanks go before the test for '#', so an indented comment is skipped too. A '#' further
    // along stays part of the URI.
    line.erase(0, start);
    if (line.empty() || line[0] == '#') continue;
    uri = line;
    return true;
  }
  error = path + ": holds no connection URI";
  return false;
}

}  // namespace

// A manager passed in is borrowed and must outlive this object; with null, one is created and
// owned here. sqlite_ is initialised from ownSqlite_, so the class must declare ownSqlite_ first.
BaseEngine::BaseEngine(RecordManager* sqlite)
    : ownSqlite_(sqlite == nullptr ? std::make_unique<SqliteRecordManager>(programEngineOptions()) : nullptr),
      sqlite_(sqlite != nullptr ? sqlite : ownSqlite_.get()) {}
BaseEngine::~BaseEngine() = default;

RecordManager& BaseEngine::manager() {
  if (pg_) return *pg_;
  return *sqlite_;
}

std::string BaseEngine::describe() const {
  return pg_ ? "PostgreSQL (schema " + pg_->options().schema + ")" : "SQLite";
}

std::string BaseEngine::runLockName(const std::string& dataDirectory) const {
  return pg_ ? describe() : runLockPath(dataDirectory);
}

const PgEngineOptions* BaseEngine::serverOptions() const { return pg_ ? &pg_->options() : nullptr; }

std::string BaseEngine::serverSchema() const { return pg_ ? pg_->options().schema : std::string(); }

// A schema derived from the directory is written into the URI, so that the URI still names the
// same schema when used from another directory. "?" starts the query, "&" extends one that is
// already there.
std::string BaseEngine::uriToKeep(const std::string& uri) const {
  if (!pg_ || schemaNamed_) return uri;
  return uri + (uri.find('?') == std::string::npos ? "?" : "&") + "schema=" + pg_->options().schema;
}

bool BaseEngine::chooseUri(const std::string& baseDirectory, const std::string& uri, std::string& error) {
  // Dropping the old server manager first means a URI that fails to parse leaves SQLite selected.
  // References taken earlier from manager() to the server manager dangle from here on.
  pg_.reset();
  schemaNamed_ = false;
  if (uri == "sqlite") return true;
  const std::string base = absoluteDirectory(baseDirectory);
  PgTarget target;
  if (!parsePgUri(uri, base, target, error)) return false;
  PgEngineOptions options;
  options.conninfo = target.conninfo;
  options.schema = target.schema;
  options.baseDirectory = base;
  pg_ = std::make_unique<PgRecordManager>(options);
  schemaNamed_ = target.schemaNamed;
  return true;
}

bool BaseEngine::choose(const std::string& baseDirectory, std::string& error) {
  if (const char* forced = std::getenv(kEngineVariable); forced != nullptr && *forced != '\0') {
    if (!chooseUri(baseDirectory, forced, error)) {
      error = std::string(kEngineVariable) + ": " + error;
      return false;
    }
    return true;
  }
  const std::string conf = absoluteDirectory(baseDirectory) + "/" + kEngineConfFileName;
  std::error_code ec;
  if (!fs::exists(conf, ec)) {
    pg_.reset();
    return true;
  }
  std::string uri;
  if (!readEngineConf(conf, uri, error)) return false;
  if (!chooseUri(baseDirectory, uri, error)) {
    error = conf + ": " + error;
    return false;
  }
  return true;
}

bool BaseEngine::chooseForFile(const std::string& fileName, std::string& error) {
  fs::path dir = fs::path(absoluteDirectory(fileName)).parent_path();
  std::error_code ec;
  for (;;) {
    // The base directory holds ENGINE.CONF (a base on a server) or at
    // least ORNICA.CFG.
    if (fs::exists(dir / kEngineConfFileName, ec) || fs::exists(dir / "ORNICA.CFG", ec))
      return choose(dir.string(), error);
    // The root has itself as parent, so without this test the climb would never end. For /a/b/F
    // the directories tried are /a/b, /a and /.
    if (!dir.has_relative_path()) break;  // the root
    dir = dir.parent_path();
  }
  // No base found: the file's own directory stands for it.
  return choose(fs::path(absoluteDirectory(fileName)).parent_path().string(), error);
}

// With a server, `lock` is left untouched and the attempt is repeated about every 50 ms. `waiting`
// is called once, after the first refusal; `stop` is asked after each refusal, so at least one
// attempt is always made.
RunLockResult lockBase(BaseEngine& engine, const std::string& dataDirectory, RunLock& lock,
                       const RunLockWait& wait, std::string* reason) {
  PgRecordManager* pg = engine.pg_.get();
  if (pg == nullptr) return lockDataDirectory(dataDirectory, lock, wait, reason);
  bool announced = false;
  for (;;) {
    std::int16_t st = kStatusOk;
    const BaseLock outcome = pg->tryLockBase(st);
    if (outcome == BaseLock::acquired) return RunLockResult::acquired;
    if (outcome == BaseLock::failed) {
      if (reason != nullptr) *reason = "the PostgreSQL server cannot be reached (status " + std::to_string(st) + ")";
      return RunLockResult::failed;
    }
    if (!announced) {
      announced = true;
      if (wait.waiting) wait.waiting();
    }
    if (wait.stop && wait.stop()) return RunLockResult::stopped;
    ::usleep(50 * 1000);
  }
}

}  // namespace planets
