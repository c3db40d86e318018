#include "files/file_set.h"

#include <sys/stat.h>

#include "engine/pg_engine.h"
#include "engine/record_manager.h"
#include "files/results_info.h"

namespace planets {

namespace {

struct SegmentSpec {
  std::uint16_t position;  // counted from 1
  std::uint16_t length;
};

// PLANETS.TMP: object (1,4), event id (5,4), event number (9,2), body code
// (11,2), geocentric longitude (29,4), heliocentric longitude (37,4).
constexpr std::array<std::array<SegmentSpec, 3>, 4> kPositionsKeys{{
    {{{1, 4}, {9, 2}, {11, 2}}},
    {{{9, 2}, {11, 2}, {29, 4}}},
    {{{9, 2}, {11, 2}, {37, 4}}},
    {{{1, 4}, {5, 4}, {11, 2}}},
}};

// ASPECTS.TMP: object (1,4), event ids (5,4) (9,4), event numbers (13,2)
// (15,2), body codes (17,2) (19,2), geocentric aspect (53,4), heliocentric
// aspect (57,4).
constexpr std::array<std::array<SegmentSpec, 5>, 4> kAspectsKeys{{
    {{{1, 4}, {13, 2}, {15, 2}, {17, 2}, {19, 2}}},
    {{{13, 2}, {15, 2}, {17, 2}, {19, 2}, {53, 4}}},
    {{{13, 2}, {15, 2}, {17, 2}, {19, 2}, {57, 4}}},
    {{{1, 4}, {5, 4}, {9, 4}, {17, 2}, {19, 2}}},
}};

template <std::size_t Segments, std::size_t Keys>
void addKeys(RecordFile& file, const std::array<std::array<SegmentSpec, Segments>, Keys>& keys) {
  for (const auto& key : keys) {
    for (std::size_t i = 0; i < Segments; ++i) {
      const std::uint16_t flags = i + 1 < Segments ? kInnerSegmentFlags : kLastSegmentFlags;
      file.addKeySegment(key[i].position, key[i].length, flags);
    }
  }
}

// Constructs the file object in its slot, with the set's engine, policy and
// allocator, and opens it. false when the file did not open with status 0.
bool constructAndOpen(std::unique_ptr<RecordFile>& slot, const std::string& name, FileSet& files) {
  slot = std::make_unique<RecordFile>(name, files.engine, *files.policy);
  slot->setBufferAllocator(files.bufferAllocator);
  return slot->open() == kStatusOk;
}

bool openOrCreateResult(std::unique_ptr<RecordFile>& slot, const std::string& name, FileSet& files,
                        void (*addKeyLayout)(RecordFile&), std::uint16_t recordLength) {
  if (constructAndOpen(slot, name, files)) return true;
  addKeyLayout(*slot);
  slot->create(0, recordLength, kResultPageSize, 0, 0);
  return slot->open() == kStatusOk;
}

FileSet::Identity identityOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The directory part of a plain prefix: through its last separator.
std::string directoryOfPrefix(const std::string& prefix) {
  const std::size_t slash = prefix.rfind('/');
  return slash == std::string::npos ? std::string(".") : prefix.substr(0, slash + 1);
}

}  // namespace

void addPositionsKeys(RecordFile& file) { addKeys(file, kPositionsKeys); }
void addAspectsKeys(RecordFile& file) { addKeys(file, kAspectsKeys); }

std::string lineSafe(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return out;
}

bool lostNothing(const RecordManagerFailure& failure) {
  return failure.status == kStatusCloseError && failure.operation == kOpClose;
}

std::string failureText(const RecordManagerFailure& failure) {
  if (failure.replaced) {
    return "file " + lineSafe(failure.fileName) +
           ": removed or replaced while the run wrote it; the results written to it are not in the file "
           "of that name (a run stores them again)";
  }
  return "record manager status " + std::to_string(failure.status) + " (" +
         lineSafe(failure.statusText) + "), operation " + std::to_string(failure.operation) + " (" +
         lineSafe(failure.operationText) + "), file " + lineSafe(failure.fileName) +
         (failure.status == kStatusWritesLost ? ": the results written to it since its last commit were not stored"
          : lostNothing(failure)
              ? ": every result written to it is stored, but building its indexes at the close failed; the next "
                "run that writes it builds them"
          : failure.status == kStatusOperationNotAllowed
              ? ": it cannot be written in WAL mode on this file system (no shared memory), and nothing was "
                "written to it"
              : "");
}

ReportAnswer ShutdownReporter::report(std::int16_t status, std::string_view statusText,
                                      std::uint16_t operation, std::string_view operationText,
                                      std::string_view fileName) {
  // The first failure is the one the run ends with; the policy stops on the
  // abort answer, so a second one is not normally reported at all.
  if (!files_.failure) {
    files_.failure = RecordManagerFailure{status, std::string(statusText), operation,
                                          std::string(operationText), std::string(fileName)};
  }
  return ReportAnswer::abort;
}

OpenOutcome openFileSet(FileSet& files, const std::string& baseDirectory, const Configuration& config,
                        Delay& delay) {
  files.baseDirectory = baseDirectory;
  files.config = config;
  files.reporter = std::make_unique<ShutdownReporter>(files);
  files.policy = std::make_unique<ErrorPolicy>(files.reporter.get(), delay);
  // A missing key value is an ordinary lookup result and a missing file is
  // answered here (exit code 2 or create); neither is a failure to report.
  files.policy->excludeStatuses({kStatusKeyNotFound, kStatusFileNotFound});

  // Leaves nothing open behind a set that did not open.
  auto stopAt = [&files](FileSetOpening result, const RecordFile& file) {
    OpenOutcome outcome{result, file.name(), file.lastStatus()};
    if (files.failure) outcome.result = FileSetOpening::failed;
    closeFileSet(files);
    return outcome;
  };

  const std::string& data = files.config.dataDirectory;
  const struct {
    std::unique_ptr<RecordFile>* slot;
    std::string name;
  } inputs[] = {
      {&files.objects, data + kObjectsFileName},
      {&files.events, data + kEventsFileName},
      {&files.towns, baseDirectory + kTownsFileName},
      {&files.bodies, baseDirectory + kBodiesFileName},
  };
  for (const auto& input : inputs) {
    if (!constructAndOpen(*input.slot, input.name, files)) {
      return stopAt(FileSetOpening::inputMissing, **input.slot);
    }
  }
  if (!openOrCreateResult(files.positions, data + kPositionsFileName, files, addPositionsKeys,
                          kPositionsRecordLength)) {
    return stopAt(FileSetOpening::resultNotCreated, *files.positions);
  }
  if (!openOrCreateResult(files.aspects, data + kAspectsFileName, files, addAspectsKeys,
                          kAspectsRecordLength)) {
    return stopAt(FileSetOpening::resultNotCreated, *files.aspects);
  }
  if (!openOrCreateResult(files.resultsInfo, data + kResultsInfoFileName, files, addResultsInfoKeys,
                          kResultsInfoRecordLength) ||
      !keepResultsOfMethod(*files.positions, *files.aspects, *files.resultsInfo, files.config.method,
                           files.methodChange) ||
      !keepCuspsOfHouseSystem(*files.positions, *files.aspects, *files.resultsInfo, files.config.houseSystem,
                              files.houseSystemChange)) {
    return stopAt(FileSetOpening::resultNotCreated, *files.resultsInfo);
  }
  files.resultIdentities = {identityOf(files.positions->name()), identityOf(files.aspects->name()),
                            identityOf(files.resultsInfo->name())};
  return {};
}

OpenOutcome checkInputs(const std::string& baseDirectory, const Configuration& config, RecordManager& engine) {
  const std::string& data = config.dataDirectory;
  const std::string inputs[] = {data + kObjectsFileName, data + kEventsFileName,
                                baseDirectory + kTownsFileName, baseDirectory + kBodiesFileName};
  // Record files in SQLite live in the data directory; a server keeps them
  // in its schema, and a server base needs no data directory on disk.
  const bool filesOnDisk = dynamic_cast<const PgRecordManager*>(&engine) == nullptr;
  if (filesOnDisk && !isDirectory(directoryOfPrefix(data))) {
    return {FileSetOpening::inputMissing, inputs[0], kStatusFileNotFound};
  }
  // Every status comes back: only a missing file is answered here.
  ErrorPolicy quiet;
  quiet.setActive(false);
  for (const std::string& name : inputs) {
    RecordFile file(name, engine, quiet);
    const std::int16_t status = file.open();
    if (file.isOpen()) file.close();
    file.done();
    if (status == kStatusFileNotFound) return {FileSetOpening::inputMissing, name, status};
  }
  return {};
}

void closeFileSet(FileSet& files) {
  // A result file removed or renamed while the run wrote it goes on taking
  // writes, which then reach no file of its name: the run must not end as if
  // they were stored. Looked at before the closes, whose commits are the last.
  const std::unique_ptr<RecordFile>* results[] = {&files.positions, &files.aspects, &files.resultsInfo};
  for (std::size_t i = 0; i < std::size(results) && !files.failure; ++i) {
    const FileSet::Identity& then = files.resultIdentities[i];
    if (!*results[i] || !then.known) continue;
    const FileSet::Identity now = identityOf((*results[i])->name());
    if (!now.known || now.device != then.device || now.inode != then.inode) {
      RecordManagerFailure replaced;
      replaced.fileName = (*results[i])->name();
      replaced.replaced = true;
      files.failure = replaced;
    }
  }
  files.resultIdentities = {};
  auto slots = files.inOpeningOrder();
  for (auto it = slots.rbegin(); it != slots.rend(); ++it) {
    std::unique_ptr<RecordFile>& slot = **it;
    if (!slot) continue;
    if (slot->isOpen()) slot->close();
    slot->done();
    slot.reset();
  }
  if (files.policy) {
    files.policy->done();
    files.policy.reset();
  }
  if (files.reporter) {
    files.reporter->done();
    files.reporter.reset();
  }
}

}  // namespace planets
