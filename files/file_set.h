// The seven record files of a run, the error policy they share and the
// program's reporter, which stops the run when the record manager fails.
//
//   order  file          directory       when missing
//   1      OBJECTS.BTV   data directory  the opening stops (inputMissing)
//   2      EVENTS.BTV    data directory  the opening stops
//   3      TOWNS.DSC     base directory  the opening stops
//   4      PLANETS.DSC   base directory  the opening stops
//   5      PLANETS.TMP   data directory  created: 44-byte records, 4 keys
//   6      ASPECTS.TMP   data directory  created: 60-byte records, 4 keys
//   7      PLANETS.INF   data directory  created: 16-byte records, 1 key
//                                        (files/results_info.h)
//
// A file's full name is the directory string followed directly by the file
// name; both are taken whole, whatever their length.
//
// Typical use by the program:
//   FileSet files(engine.manager());   // the base's engine (files/base_engine.h)
//   const OpenOutcome opened = openFileSet(files, baseDirectory, config);
//   if (opened.result == FileSetOpening::open) {
//     ... files.positions->makeKey(...); files.positions->getEqual(); ...
//   }
//   closeFileSet(files);
//   if (files.failure) ... the run ended with a record-manager failure ...
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "files/config.h"
#include "files/error_policy.h"
#include "files/record_file.h"
#include "files/results_info.h"

namespace planets {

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

// A record-manager failure as the reporter was told it. The run ends with
// it: nothing is written after it, and the program names it on one line.
struct RecordManagerFailure {
  std::int16_t status = 0;
  std::string statusText;
  std::uint16_t operation = 0;
  std::string operationText;
  std::string fileName;
  // Not a status of the record manager: the file at fileName is no longer
  // the one the run opened (removed, or another put in its place), so what
  // was written to it is not at that name. Found by closeFileSet.
  bool replaced = false;
};

// The failure lost nothing: a close that did not finish its last step after
// every record of the file was stored (kStatusCloseError).
bool lostNothing(const RecordManagerFailure& failure);

// The failure on one line: the status number and text, the operation number
// and text, and the file name. Control characters of the file name are shown
// as '?', so it stays one line.
std::string failureText(const RecordManagerFailure& failure);

// The text with its control characters shown as '?', so that a file name
// in a message stays on its line.
std::string lineSafe(std::string_view text);

// The program's reporter. It records the first reported failure in the file
// set and answers abort, which stops the policy: the call that failed and
// every later one but the closes come back with the failing status, so the
// run loop ends at its next call. Closing the set and the exit are main's.
class ShutdownReporter : public ErrorReporter {
 public:
  explicit ShutdownReporter(FileSet& files) : files_(files) {}
  ReportAnswer report(std::int16_t status, std::string_view statusText, std::uint16_t operation,
                      std::string_view operationText, std::string_view fileName) override;

 private:
  FileSet& files_;
};

// Program-wide state of the files: the directories and configuration values
// of the run, the reporter, the policy and the seven files. Pointers are empty
// while the set is closed; a file not yet reached while opening stays empty.
struct FileSet {
  // The engine of the base (files/base_engine.h); it must outlive the set.
  explicit FileSet(RecordManager& baseEngine) : engine(baseEngine) {}

  RecordManager& engine;  // every file of the set calls it
  // Where the files get their buffers (nullptr: allocateNothrow); tests make
  // an allocation fail here.
  BufferAllocator bufferAllocator = nullptr;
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
  // PLANETS.INF, the house system of the stored cusps. Opened last, so that
  // a transaction's end commits it after the result files it speaks for.
  std::unique_ptr<RecordFile> resultsInfo;
  // What the opening did to keep the stored cusps to the configured house
  // system (the run says so, and counts the deleted records).
  HouseSystemChange houseSystemChange;
  // What it did to keep the stored bodies and cusps to the base's method.
  MethodChange methodChange;

  // The failure that stopped the run, once the reporter was told one. It
  // outlives closeFileSet, which may itself add it (a close that fails).
  std::optional<RecordManagerFailure> failure;

  // Which file each result file was when the set opened (device and inode;
  // known is false where no file stands at the name, as on a server).
  struct Identity {
    bool known = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
  };
  std::array<Identity, 3> resultIdentities;  // positions, aspects, resultsInfo

  // The file slots in opening order.
  std::array<std::unique_ptr<RecordFile>*, 7> inOpeningOrder() {
    return {&objects, &events, &towns, &bodies, &positions, &aspects, &resultsInfo};
  }
};

// How openFileSet ended.
enum class FileSetOpening {
  open,              // all seven files are open
  inputMissing,      // an input file does not exist (fileName names it)
  resultNotCreated,  // a result file could not be opened after its create
  failed,            // a reported record-manager failure (FileSet::failure)
};

struct OpenOutcome {
  FileSetOpening result = FileSetOpening::open;
  std::string fileName;     // the file the opening stopped at; empty when open
  std::int16_t status = 0;  // that file's last status
};

// Opens the set. Stores the base directory and configuration in `files`,
// constructs the shutdown reporter and the error policy (which then passes
// statuses 0, 4, 9 and 12 back and reports every other failure), opens the
// four input files in order and opens the two result files and PLANETS.INF,
// creating them first when they are missing. Then it keeps the stored bodies
// and cusps those of the base's method (keepResultsOfMethod) and the cusps
// those of the configured house system (keepCuspsOfHouseSystem: when the
// system recorded is another, the old cusps and their aspects are deleted in
// one transaction). The policy waits out lock conflicts with `delay`. Unless
// all seven are open, the files opened so far are closed and the set is
// released before it returns.
// REQUIRES: the set is closed (all pointers empty).
OpenOutcome openFileSet(FileSet& files, const std::string& baseDirectory, const Configuration& config,
                        Delay& delay = systemDelay());

// Checks that the run has its inputs, before it takes the run lock: the
// directory that the data directory names (the prefix up to its last
// separator; the current directory when it has none) exists and is a
// directory, and the four input files open. Answers `open`, or
// `inputMissing` with the first input file not found (OBJECTS.BTV when the
// directory is missing); nothing stays open. A file that is there but fails
// otherwise is left to openFileSet to report. `engine`: the base's engine.
OpenOutcome checkInputs(const std::string& baseDirectory, const Configuration& config,
                        RecordManager& engine);

// Closes the files in the reverse of the opening order and releases them,
// then the policy and the reporter. Empty slots are skipped; closing a closed
// set does nothing.
void closeFileSet(FileSet& files);

}  // namespace planets
