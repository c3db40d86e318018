#include "files/file_set.h"

#include <cstdio>
#include <cstdlib>

#include "engine/record_manager.h"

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
      file.addKeySegment(key[i].position, key[i].length, flags, 0, 0, 0);
    }
  }
}

// Constructs the file object in its slot and opens it. false when the file
// did not open with status 0.
bool constructAndOpen(std::unique_ptr<RecordFile>& slot, const std::string& name,
                      ErrorPolicy& policy) {
  slot = std::make_unique<RecordFile>(name, policy);
  return slot->open() == kStatusOk;
}

bool openOrCreateResult(std::unique_ptr<RecordFile>& slot, const std::string& name,
                        ErrorPolicy& policy, void (*addKeyLayout)(RecordFile&),
                        std::uint16_t recordLength) {
  if (constructAndOpen(slot, name, policy)) return true;
  addKeyLayout(*slot);
  slot->create(0, recordLength, kResultPageSize, 0, 0);
  return slot->open() == kStatusOk;
}

}  // namespace

void addPositionsKeys(RecordFile& file) { addKeys(file, kPositionsKeys); }
void addAspectsKeys(RecordFile& file) { addKeys(file, kAspectsKeys); }

std::string shutdownMessage(std::int16_t status, std::string_view statusText,
                            std::uint16_t operation, std::string_view operationText,
                            std::string_view fileName) {
  auto printable = [](std::string_view text) {
    std::string out(text);
    for (char& c : out) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u == 0x7F) c = '?';
    }
    return out;
  };
  return "planets: record manager status " + std::to_string(status) + " (" +
         printable(statusText) + "), operation " + std::to_string(operation) + " (" +
         printable(operationText) + "), file " + printable(fileName);
}

ReportAnswer ShutdownReporter::report(std::int16_t status, std::string_view statusText,
                                      std::uint16_t operation, std::string_view operationText,
                                      std::string_view fileName) {
  // The texts and the name belong to objects that closing releases: form the
  // line first. Closing also releases this reporter, so nothing of it is
  // touched afterwards.
  const std::string line =
      shutdownMessage(status, statusText, operation, operationText, fileName) + "\n";
  FileSet& files = files_;
  if (files.policy) files.policy->setActive(false);
  closeFileSet(files);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  std::exit(kExitRecordManager);
}

FileSet& programFileSet() {
  static FileSet files;
  return files;
}

int openFileSet(FileSet& files, const std::string& baseDirectory, const Configuration& config,
                Delay& delay) {
  files.baseDirectory = baseDirectory;
  files.config = config;
  files.reporter = std::make_unique<ShutdownReporter>(files);
  files.policy = std::make_unique<ErrorPolicy>(files.reporter.get(), delay);
  // A missing key value is an ordinary lookup result and a missing file is
  // answered here (exit code 2 or create); neither is a failure to report.
  files.policy->excludeStatuses({kStatusKeyNotFound, kStatusFileNotFound});
  ErrorPolicy& policy = *files.policy;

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
    if (!constructAndOpen(*input.slot, input.name, policy)) {
      // Leave nothing open behind the exit.
      closeFileSet(files);
      return kExitMissingFile;
    }
  }
  if (!openOrCreateResult(files.positions, data + kPositionsFileName, policy, addPositionsKeys,
                          kPositionsRecordLength) ||
      !openOrCreateResult(files.aspects, data + kAspectsFileName, policy, addAspectsKeys,
                          kAspectsRecordLength)) {
    closeFileSet(files);
    return kExitMissingFile;
  }
  return kExitOk;
}

void closeFileSet(FileSet& files) {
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
