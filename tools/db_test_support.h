// What the tests of planets-db share: a temporary directory, an in-process
// run of a command with its output, and small file helpers.
#pragma once

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/cli.h"

namespace planets::tools::test {

using ::planets::test::TempDir;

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
