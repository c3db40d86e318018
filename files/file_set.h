// The six record files of a run, the error policy they share and the
// program's reporter that shuts the run down when the record manager fails.
//
//   order  file          directory       when missing
//   1      OBJECTS.BTV   data directory  exit code 2
//   2      EVENTS.BTV    data directory  exit code 2
//   3      TOWNS.DSC     base directory  exit code 2
//   4      PLANETS.DSC   base directory  exit code 2
//   5      PLANETS.TMP   data directory  created: 44-byte records, 4 keys
//   6      ASPECTS.TMP   data directory  created: 60-byte records, 4 keys
//
// A file's full name is the directory string followed directly by the file
// name; both are taken whole, whatever their length.
//
// Typical use by the program:
//   FileSet& files = programFileSet();
//   if (int code = openFileSet(files, baseDirectory, config); code != kExitOk) return code;
//   ... files.positions->makeKey(...); files.positions->perform(kOpGetEqual); ...
//   closeFileSet(files);
//   return kExitOk;
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "files/config.h"
#include "files/error_policy.h"
#include "files/record_file.h"

namespace planets {

// Exit codes of the program, as the host application reads them.
inline constexpr int kExitOk = 0;              // normal end, also Esc and a missing single object
inline constexpr int kExitUsage = 1;           // wrong invocation or unreadable configuration file
inline constexpr int kExitMissingFile = 2;     // an input file missing or a result file not creatable
inline constexpr int kExitRecordManager = 3;   // a reported record-manager failure ended the run

inline constexpr const char* kObjectsFileName = "OBJECTS.BTV";
inline constexpr const char* kEventsFileName = "EVENTS.BTV";
inline constexpr const char* kTownsFileName = "TOWNS.DSC";
inline constexpr const char* kBodiesFileName = "PLANETS.DSC";
inline constexpr const char* kPositionsFileName = "PLANETS.TMP";
inline constexpr const char* kAspectsFileName = "ASPECTS.TMP";

// How the result files are created.
inline constexpr std::uint16_t kResultPageSize = 1024;
inline constexpr std::uint16_t kPositionsRecordLength = 44;
inline constexpr std::uint16_t kAspectsRecordLength = 60;
// Flags of a key segment that another segment follows (duplicates,
// modifiable, binary, segmented) and of the last segment of a key.
inline constexpr std::uint16_t kInnerSegmentFlags = 0x17;
inline constexpr std::uint16_t kLastSegmentFlags = 0x07;

// Adds the key segments of PLANETS.TMP / ASPECTS.TMP, keys 0 to 3 in order,
// to a file that is about to be created. Key 0 is what the program reads by;
// keys 1 to 3 serve the host application's searches.
//   PLANETS.TMP  0: object, event number, body code
//                1: event number, body code, geocentric longitude
//                2: event number, body code, heliocentric longitude
//                3: object, event id, body code
//   ASPECTS.TMP  0: object, event numbers 1 and 2, body codes 1 and 2
//                1: event numbers, body codes, geocentric aspect
//                2: event numbers, body codes, heliocentric aspect
//                3: object, event ids 1 and 2, body codes 1 and 2
void addPositionsKeys(RecordFile& file);
void addAspectsKeys(RecordFile& file);

struct FileSet;

// The program's reporter. A reported record-manager failure ends the run: it
// deactivates the policy (so that the closes that follow are neither retried
// nor reported), closes the file set, writes one line to standard error with
// the status number and text, the operation number and text and the file
// name, and ends the program with kExitRecordManager. report() never returns.
class ShutdownReporter : public ErrorReporter {
 public:
  explicit ShutdownReporter(FileSet& files) : files_(files) {}
  ReportAnswer report(std::int16_t status, std::string_view statusText, std::uint16_t operation,
                      std::string_view operationText, std::string_view fileName) override;

 private:
  FileSet& files_;
};

// The line the shutdown reporter writes (without the newline). Control
// characters of the file name are shown as '?', so it stays one line.
std::string shutdownMessage(std::int16_t status, std::string_view statusText,
                            std::uint16_t operation, std::string_view operationText,
                            std::string_view fileName);

// Program-wide state of the files: the directories and configuration values
// of the run, the reporter, the policy and the six files. Pointers are empty
// while the set is closed; a file not yet reached while opening stays empty.
struct FileSet {
  std::string baseDirectory;
  Configuration config;  // dataDirectory (UTF-8 path prefix) and houseSystem

  std::unique_ptr<ShutdownReporter> reporter;
  std::unique_ptr<ErrorPolicy> policy;

  std::unique_ptr<RecordFile> objects;    // OBJECTS.BTV, read by key 0
  std::unique_ptr<RecordFile> events;     // EVENTS.BTV, read by key 1
  std::unique_ptr<RecordFile> towns;      // TOWNS.DSC, read by key 0
  std::unique_ptr<RecordFile> bodies;     // PLANETS.DSC, opened only
  std::unique_ptr<RecordFile> positions;  // PLANETS.TMP, key 0
  std::unique_ptr<RecordFile> aspects;    // ASPECTS.TMP, key 0

  // The six file slots in opening order.
  std::array<std::unique_ptr<RecordFile>*, 6> inOpeningOrder() {
    return {&objects, &events, &towns, &bodies, &positions, &aspects};
  }
};

// The file set of the running program; lives until the process ends.
FileSet& programFileSet();

// Opens the set. Stores the base directory and configuration in `files`,
// constructs the shutdown reporter and the error policy (which then passes
// statuses 0, 4, 9 and 12 back and reports every other failure), opens the
// four input files in order and opens the two result files, creating them
// first when they are missing. The policy waits out lock conflicts with
// `delay`.
// Returns kExitOk when all six files are open. Returns kExitMissingFile when
// an input file is missing or a result file cannot be opened after its
// create; the files opened so far are closed first and the set is released.
// A reported failure does not return: it ends the program through the
// shutdown reporter (kExitRecordManager).
// REQUIRES: the set is closed (all pointers empty).
int openFileSet(FileSet& files, const std::string& baseDirectory, const Configuration& config,
                Delay& delay = systemDelay());

// Closes the files in the reverse of the opening order and releases them,
// then the policy and the reporter. Empty slots are skipped; closing a closed
// set does nothing.
void closeFileSet(FileSet& files);

}  // namespace planets
