// A data directory in a temporary folder, made through the record-file layer
// on the real engine: ORNICA.CFG, the four input files and, after a run, the
// two result files. Runs the real program binary on it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/base_engine.h"
#include "files/error_policy.h"
#include "files/record_file.h"
#include "records/layouts.h"
#include "tests/support/binaries.h"
#include "tests/support/process.h"
#include "tests/support/server.h"
#include "tests/support/temp_dir.h"

namespace planets::test {

// Encodings for building events.
PackedDate date(int day, int month, int year);
PackedTime timeOfDay(int hours, int minutes, int seconds = 0, int hundredths = 0);

struct Event {
  std::int32_t object = 0;
  std::uint16_t number = 1;
  std::int32_t eventId = 0;
  PackedDate date;
  PackedTime time;
  std::uint16_t town = 0;
  double latitude = 0.0;
  double longitude = 0.0;
};

using test::ProcessOptions;
using test::RunAs;
using test::RunResult;
using test::runProgram;
using test::unprivilegedUser;

// Path of the program under test.
inline std::string programPath() { return planetsBinary(); }

// PLANETS_E2E_ENGINE=postgres: every DataDir keeps its record files in the
// test server (ENGINE.CONF names it) instead of SQLite files.
inline bool dataDirsOnServer() { return e2eEngine() == EngineKind::postgres; }

class DataDir {
 public:
  // withInputs: make the four input files (empty) and ORNICA.CFG naming the
  // data directory and the house system. onServer: the record files in the
  // test server (ENGINE.CONF names it).
  explicit DataDir(int houseSystem = 0, bool withInputs = true, bool onServer = dataDirsOnServer());
  ~DataDir();
  DataDir(const DataDir&) = delete;
  DataDir& operator=(const DataDir&) = delete;

  const std::string& root() const { return root_; }
  // Base directory with its trailing separator, as the program expects it.
  const std::string& base() const { return base_; }
  const std::string& data() const { return data_; }
  // The engine of the base, for files a test opens beside the fixture's.
  RecordManager& engine() { return engine_.manager(); }

  void writeConfig(const std::string& dataDirectory, int houseSystem);

  void addObject(std::int32_t object);
  void addEvent(const Event& e);
  // Rewrites the event (object, number) with e's date, time and place.
  void changeEvent(const Event& e);
  void addTown(std::uint16_t number, double latitude, double longitude);
  void changeTown(std::uint16_t number, double latitude, double longitude);

  std::vector<PositionRecord> positions();
  std::vector<AspectRecord> aspects();
  bool findPosition(std::int32_t object, std::uint16_t event, BodyCode body, PositionRecord& out);
  bool findAspect(std::int32_t object, AspectRecord& out);
  void removePosition(std::int32_t object, std::uint16_t event, BodyCode body);
  // Rewrites the stored positions record with the same key fields.
  void writePosition(const PositionRecord& record);
  void removeAspect(std::int32_t object);

  // Closes what the fixture holds open (the program needs the files free).
  void closeFiles();

  // planets base args..., after closing the fixture's files; under `as` when
  // given.
  RunResult run(const std::vector<std::string>& args, const std::optional<RunAs>& as = std::nullopt);

  // Gives the root and every file and directory under it to `user`, so a
  // run under that user reads the base and writes its data directory as the
  // owner of a base does.
  void handTo(const RunAs& user);

  // Name, size and modification time of every file under the root.
  std::map<std::string, std::string> fileState() const;

  // The records of a record file of the base as its engine counts them; -1
  // when there is no such file.
  std::int32_t recordCount(const std::string& path);
  // Removes a record file of the base: its SQLite file, or on the server
  // its table and its entry in the catalog. False when there was none.
  bool removeFile(const std::string& path);

 private:
  RecordFile& file(const std::string& path, int kind);
  template <class Record>
  std::vector<Record> readAll(const std::string& path, int kind);

  TempDir dir_;
  std::string root_;
  std::string base_;
  std::string data_;
  ErrorPolicy policy_;
  BaseEngine engine_;  // the engine of the base: SQLite, or the test server
  std::map<std::string, std::unique_ptr<RecordFile>> open_;
};

}  // namespace planets::test
