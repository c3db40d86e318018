// A data directory in a temporary folder, made through the record-file layer
// on the real engine: ORNICA.CFG, the four input files and, after a run, the
// two result files. Runs the real program binary on it.
#pragma once

#include <sys/types.h>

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

struct RunResult {
  int exitCode = -1;  // exit code, or 128 + signal
  std::string out;
  std::string err;
};

// Path of the program under test.
std::string programPath();

// A user a run can be made under: the ids the child takes before exec.
struct RunAs {
  uid_t uid = 0;
  gid_t gid = 0;
};

// The unprivileged user `nobody`, when this process is root and the system
// lets a child become that user; otherwise nothing (permissions do not bind
// root, so a case of another user cannot be arranged).
std::optional<RunAs> unprivilegedUser();

// Runs a program with the arguments, standard input from /dev/null and both
// outputs captured; under `as` when given (with no supplementary groups).
// A child that cannot become that user ends with 126 and says so on
// standard error.
RunResult runProgram(const std::string& path, const std::vector<std::string>& args,
                     const std::optional<RunAs>& as = std::nullopt);

// The test server of scripts/with-postgres.sh; "" without one.
std::string testServer();
// PLANETS_E2E_ENGINE=postgres: every DataDir keeps its record files in the
// test server (ENGINE.CONF names it) instead of SQLite files.
bool dataDirsOnServer();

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

 private:
  RecordFile& file(const std::string& path, int kind);
  template <class Record>
  std::vector<Record> readAll(const std::string& path, int kind);

  std::string root_;
  std::string base_;
  std::string data_;
  ErrorPolicy policy_;
  BaseEngine engine_;  // the engine of the base: SQLite, or the test server
  std::map<std::string, std::unique_ptr<RecordFile>> open_;
};

}  // namespace planets::test
