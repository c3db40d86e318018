// What every planets-db subcommand shares: the base directory and its
// configuration, the record files opened through the same RecordFile layer
// and engine as the program, and one way of failing with a message.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "astro/method/method.h"
#include "files/base_engine.h"
#include "files/error_policy.h"
#include "files/record_file.h"
#include "tools/exit_codes.h"

namespace planets::tools {

// A subcommand ends with this; main prints the message and exits with the code.
struct CommandError {
  DbExitCode exitCode = DbExitCode::failure;
  std::string message;
};

[[noreturn]] void fail(std::string message);
[[noreturn]] void usageError(std::string message);

// The record-manager status of a file as a readable text: "status 12 (File
// not found)".
std::string describeStatus(std::int16_t status);

// The directories of one base. The base directory is taken as given with a
// separator added; the data directory comes from ORNICA.CFG, as the program
// reads it.
class Base {
 public:
  // Reads BASE/ORNICA.CFG; fails when it cannot be read. `sqlite`: the
  // SQLite engine for a base kept in SQLite files (nullptr: one of the
  // base's own), which must outlive the base.
  explicit Base(std::string_view directory, RecordManager* sqlite = nullptr);

  const std::string& baseDirectory() const { return baseDirectory_; }
  const std::string& dataDirectory() const { return dataDirectory_; }
  int houseSystem() const { return houseSystem_; }
  // How the base computes (its marker's ephemeris line).
  Method method() const { return method_; }

  // The full name of one of the six files (in the base or data directory).
  std::string pathOf(std::string_view fileName) const;

  // Opens one of the six files; fails with the file name and status when it
  // cannot be opened.
  std::unique_ptr<RecordFile> open(std::string_view fileName);

  ErrorPolicy& policy() { return policy_; }
  // The engine the base's files live in (ENGINE.CONF, PLANETS_ENGINE).
  BaseEngine& engine() { return engine_; }

 private:
  std::string baseDirectory_;
  std::string dataDirectory_;
  int houseSystem_ = 0;
  Method method_ = Method::classical;
  ErrorPolicy policy_;
  BaseEngine engine_;
};

// Walks the file in the order of key `key` from its first record and calls
// visit() at each one (the record in the file's buffer). The status that
// ended the walk: kNoMoreRecords when it reached the end, else the failed
// read's.
template <typename Visit>
std::int16_t walkRecords(RecordFile& file, std::uint16_t key, Visit&& visit) {
  file.setKey(key);
  std::int16_t status = file.getFirst();
  for (; status == kOk; status = file.getNext()) visit();
  return status;
}

// The same walk to the file's end; fails with the file's name and the status
// when a read fails before it.
template <typename Visit>
void forEachRecord(RecordFile& file, std::uint16_t key, Visit&& visit) {
  const std::int16_t status = walkRecords(file, key, visit);
  if (status != kNoMoreRecords) fail(file.name() + ": reading failed, " + describeStatus(status));
}

// The town numbers of the base's TOWNS.DSC, in key order; fails when the
// file cannot be opened or read to its end.
std::vector<std::uint16_t> storedTownNumbers(Base& base);

// The directory with a trailing separator (an empty one stays empty).
std::string withSeparator(std::string_view directory);

// Opens the file; fails with its name and the status when it cannot be
// opened.
void openOrFail(RecordFile& file);

// Closes the file and fails when the close fails (the engine commits what
// was written at the close).
void closeOrFail(RecordFile& file);

}  // namespace planets::tools
