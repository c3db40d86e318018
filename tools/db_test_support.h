// What the tests of planets-db share: a temporary directory, an in-process
// run of a command with its output, and small file helpers.
#pragma once

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/base_engine.h"
#include "tests/support/server.h"
#include "tests/support/temp_dir.h"
#include "tools/cli.h"

namespace planets::tools::test {

using ::planets::test::TempDir;

// The engine of the base in `baseDirectory`, chosen as the programs choose
// it (SQLite files, or the server its ENGINE.CONF names), for a test that
// writes or reads the base's record files itself.
class EngineOfBase : public BaseEngine {
 public:
  explicit EngineOfBase(const std::string& baseDirectory) {
    std::string why;
    if (!choose(baseDirectory, why)) throw std::runtime_error(baseDirectory + ": " + why);
  }
};

// A test that holds only on bases of SQLite files (the text says why).
#define PLANETS_SQLITE_BASES_ONLY(why)                                                  \
  do {                                                                                  \
    if (::planets::test::e2eEngine() == ::planets::test::EngineKind::postgres) GTEST_SKIP() << (why); \
  } while (false)

struct DbRun {
  int code = -1;
  std::string out;
  std::string err;
};

// One planets-db command run in this process.
inline DbRun db(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  DbRun r;
  r.code = runPlanetsDb(args, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

inline std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace planets::tools::test
