// Fixtures of the reliability tests: sample bases made with planets-db, the
// real binaries started as child processes that can be watched, signalled
// and killed, and the checks made on the files afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/base_engine.h"
#include "files/error_policy.h"
#include "files/record_file.h"
#include "tests/data_dir.h"
#include "tests/support/process.h"
#include "tests/support/server.h"

namespace planets::reliability {

using test::RunResult;

std::string planetsPath();  // PLANETS_RELIABILITY_PROGRAM overrides the built binary
std::string dbToolPath();

// A count from the environment (for longer runs than CI makes), else fallback.
int envCount(const char* name, int fallback);
// The seed of the random choices, printed by the tests so a run can be
// repeated with PLANETS_RELIABILITY_SEED.
unsigned testSeed();

RunResult runTool(const std::string& path, const std::vector<std::string>& args);

// A base directory in a temporary folder: ORNICA.CFG, the towns of the
// repository's sample and `objects` sample objects with two events each,
// all made with planets-db. objects = 0 leaves OBJECTS.BTV and EVENTS.BTV
// empty; objects < 0 makes the base with init alone (no towns either).
class SampleBase {
 public:
  // onServer: the base keeps its record files in the test server that
  // PLANETS_TEST_PG names (a schema of its own, dropped with the base).
  explicit SampleBase(int objects, int houseSystem = 0, bool onServer = false);
  ~SampleBase();
  SampleBase(const SampleBase&) = delete;
  SampleBase& operator=(const SampleBase&) = delete;

  const std::string& root() const { return root_; }
  const std::string& base() const { return base_; }  // with the trailing separator
  const std::string& data() const { return data_; }  // with the trailing separator
  bool onServer() const { return onServer_; }

  // planets BASE args...
  RunResult run(const std::vector<std::string>& args) const;
  std::vector<std::string> planetsArgs(const std::vector<std::string>& args) const;
  // planets-db dump of a result file in the data directory ("" when missing):
  // every record's bytes in key-0 order.
  std::string dump(const std::string& fileName) const;
  std::int32_t recordCount(const std::string& path) const;

 private:
  test::TempDir dir_{"planets-reliability"};
  std::string root_, base_, data_;
  bool onServer_ = false;
};

using test::Child;
using test::kNoServerMessage;
using test::testServer;

// The percentage of a progress line ("  7%"), or -1 for any other line.
int percentOf(const std::string& line);

// PRAGMA integrity_check of an SQLite file says "ok".
bool integrityOk(const std::string& path);
bool fileExists(const std::string& path);
std::string readFileBytes(const std::string& path);

// A record file written directly through the record-file layer, on an
// SQLite engine of its own (the error policy inactive: every status comes
// back).
class RawFile {
 public:
  explicit RawFile(const std::string& path);
  ~RawFile();
  RecordFile& file() { return file_; }
  std::int16_t insert(const std::vector<std::uint8_t>& record);

 private:
  BaseEngine engine_;  // SQLite
  ErrorPolicy policy_;
  RecordFile file_;
};

// Creates a record file with one key per entry of `keys` (each a list of
// (position, length) segments, binary, no duplicates), record length given.
void createRecordFile(const std::string& path, std::uint16_t recordLength,
                      const std::vector<std::vector<std::pair<int, int>>>& keys);

// Splits text into lines.
std::vector<std::string> lines(const std::string& text);

// "" when the two dumps are equal, else the record counts and the first
// record that differs (a full dump is too long for a test message).
std::string dumpDifference(const std::string& expected, const std::string& actual);

// The records of a planets-db dump, as bytes.
std::vector<std::vector<std::uint8_t>> dumpRecords(const std::string& dump);

}  // namespace planets::reliability
