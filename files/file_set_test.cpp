#include "files/file_set.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/failing_vfs.h"
#include "engine/record_manager.h"
#include "engine/sqlite_engine.h"
#include "files/results_info.h"
#include "records/bytes.h"

namespace planets {
namespace {

namespace fs = std::filesystem;

// The real engine, with a log of the opens, creates and closes it was asked
// for, and one armed failure: the next call of an operation answers a given
// status instead of reaching the engine.
class RecordingManager : public RecordManager {
 public:
  explicit RecordingManager(RecordManager& real) : real_(&real) {}

  std::int16_t call(std::uint16_t operation, std::uint8_t* positionBlock, void* data,
                    std::uint16_t& dataLength, void* key, std::uint16_t keyLength,
                    std::int16_t keyNumber) override {
    if (armed_ && operation == failOperation_) {
      armed_ = false;
      return failStatus_;
    }
    const std::int16_t status =
        real_->call(operation, positionBlock, data, dataLength, key, keyLength, keyNumber);
    if (operation == kOpOpen || operation == kOpCreate) {
      const std::string name = fs::path(static_cast<const char*>(key)).filename().string();
      if (operation == kOpOpen && status == kStatusOk) names_[positionBlock] = name;
      log.push_back((operation == kOpOpen ? "open " : "create ") + name + " " +
                    std::to_string(status));
    } else if (operation == kOpClose) {
      log.push_back("close " + names_[positionBlock] + " " + std::to_string(status));
    }
    return status;
  }

  void failNext(std::uint16_t operation, std::int16_t status) {
    armed_ = true;
    failOperation_ = operation;
    failStatus_ = status;
  }

  std::vector<std::string> log;

 private:
  RecordManager* real_;
  std::map<const std::uint8_t*, std::string> names_;
  bool armed_ = false;
  std::uint16_t failOperation_ = 0;
  std::int16_t failStatus_ = 0;
};

// A file's layout as the engine's statistics give it, read with a position
// block of our own.
struct FileStats {
  std::int16_t status = -1;
  std::uint16_t recordLength = 0;
  std::uint16_t pageSize = 0;
  std::uint16_t fileFlags = 0;
  std::uint32_t recordCount = 0;
  std::vector<KeySegment> segments;
};

FileStats statFile(RecordManager& engine, const std::string& name) {
  FileStats s;
  std::array<std::uint8_t, kPositionBlockSize> block{};
  std::string key = name;
  key.push_back('\0');
  std::uint16_t length = 0;
  s.status = engine.call(kOpOpen, block.data(), nullptr, length, key.data(),
                         static_cast<std::uint16_t>(key.size()), 0);
  if (s.status != kStatusOk) return s;
  std::array<std::uint8_t, 1024> stat{};
  std::array<std::uint8_t, 64> scratch{};
  length = static_cast<std::uint16_t>(stat.size());
  s.status = engine.call(kOpStat, block.data(), stat.data(), length, scratch.data(),
                         static_cast<std::uint16_t>(scratch.size()), 0);
  if (s.status == kStatusOk) {
    s.recordLength = loadU16(stat.data() + kLayoutBlockRecordLength);
    s.pageSize = loadU16(stat.data() + kLayoutBlockPageSize);
    s.fileFlags = loadU16(stat.data() + kLayoutBlockFileFlags);
    s.recordCount = loadU32(stat.data() + kLayoutBlockRecordCount);
    const int keys = loadU16(stat.data() + kLayoutBlockKeyCount);
    std::size_t at = kLayoutBlockHeaderSize;
    for (int k = 0; k < keys && at + kLayoutBlockSegmentSize <= length; ++k) {
      KeySegment seg;
      do {
        seg.position = loadU16(stat.data() + at + kSegPosition);
        seg.length = loadU16(stat.data() + at + kSegLength);
        seg.flags = loadU16(stat.data() + at + kSegFlags);
        seg.extendedType = stat[at + kSegExtendedType];
        seg.nullValue = stat[at + kSegNullValue];
        s.segments.push_back(seg);
        at += kLayoutBlockSegmentSize;
      } while ((seg.flags & kKeySegmented) != 0 && at + kLayoutBlockSegmentSize <= length);
    }
  }
  length = 0;
  engine.call(kOpClose, block.data(), nullptr, length, nullptr, 0, 0);
  return s;
}

// Keys as (position, length) lists; flags 17h on every segment but the last
// of a key, 07h on the last, extended type and null value 0.
std::vector<KeySegment> expectedSegments(
    const std::vector<std::vector<std::pair<int, int>>>& keys) {
  std::vector<KeySegment> out;
  for (const auto& key : keys) {
    for (std::size_t i = 0; i < key.size(); ++i) {
      KeySegment seg;
      seg.position = static_cast<std::uint16_t>(key[i].first);
      seg.length = static_cast<std::uint16_t>(key[i].second);
      seg.flags = i + 1 < key.size() ? 0x17 : 0x07;
      out.push_back(seg);
    }
  }
  return out;
}

void expectSegments(const std::vector<KeySegment>& actual, const std::vector<KeySegment>& expected,
                    const std::string& file) {
  ASSERT_EQ(actual.size(), expected.size()) << file;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i].position, expected[i].position) << file << " segment " << i + 1;
    EXPECT_EQ(actual[i].length, expected[i].length) << file << " segment " << i + 1;
    EXPECT_EQ(actual[i].flags, expected[i].flags) << file << " segment " << i + 1;
    EXPECT_EQ(actual[i].extendedType, 0) << file << " segment " << i + 1;
    EXPECT_EQ(actual[i].nullValue, 0) << file << " segment " << i + 1;
  }
}

// Records nothing; lock conflicts in these tests must not sleep.
class NoDelay : public Delay {
 public:
  void wait(std::uint16_t) override {}
};

class FileSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "file_set_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    base_ = pattern + "/";
    config_.dataDirectory = base_ + "data/";
    config_.houseSystem = 2;
    fs::create_directory(config_.dataDirectory);
    for (const char* name : {kObjectsFileName, kEventsFileName})
      makeInput(config_.dataDirectory + name);
    for (const char* name : {kTownsFileName, kBodiesFileName}) makeInput(base_ + name);
  }
  void TearDown() override {
    closeFileSet(files_);
    fs::remove_all(root_);
  }

  // An input file: 16-byte records, one key over the first 4 bytes. Made
  // with a raw create, so that the name reaches the engine whole.
  void makeInput(const std::string& name) {
    std::array<std::uint8_t, kLayoutBlockHeaderSize + kLayoutBlockSegmentSize> fileSpec{};
    storeU16(fileSpec.data() + kLayoutBlockRecordLength, 16);
    storeU16(fileSpec.data() + kLayoutBlockPageSize, 1024);
    storeU16(fileSpec.data() + kLayoutBlockKeyCount, 1);
    storeU16(fileSpec.data() + kLayoutBlockHeaderSize + kSegPosition, 1);
    storeU16(fileSpec.data() + kLayoutBlockHeaderSize + kSegLength, 4);
    storeU16(fileSpec.data() + kLayoutBlockHeaderSize + kSegFlags, kKeyDuplicates | kKeyBinary);
    std::array<std::uint8_t, kPositionBlockSize> block{};
    std::string key = name;
    key.push_back('\0');
    auto length = static_cast<std::uint16_t>(fileSpec.size());
    ASSERT_EQ(engine_.call(kOpCreate, block.data(), fileSpec.data(), length, key.data(),
                           static_cast<std::uint16_t>(key.size()), 0),
              kStatusOk)
        << name;
  }

  // Inserts one record of 16 bytes (all 7Fh) into an input file.
  void addRecord(const std::string& name) {
    std::array<std::uint8_t, kPositionBlockSize> block{};
    std::string key = name;
    key.push_back('\0');
    std::uint16_t length = 0;
    ASSERT_EQ(engine_.call(kOpOpen, block.data(), nullptr, length, key.data(),
                           static_cast<std::uint16_t>(key.size()), 0),
              kStatusOk);
    std::array<std::uint8_t, 16> record{};
    record.fill(0x7F);
    std::array<std::uint8_t, 4> recordKey{};
    length = static_cast<std::uint16_t>(record.size());
    EXPECT_EQ(engine_.call(kOpInsert, block.data(), record.data(), length, recordKey.data(),
                           static_cast<std::uint16_t>(recordKey.size()), 0),
              kStatusOk);
    length = 0;
    EXPECT_EQ(engine_.call(kOpClose, block.data(), nullptr, length, nullptr, 0, 0), kStatusOk);
  }

  static std::string fileBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  FileSetOpening open() { return openFileSet(files_, base_, config_, noDelay_).result; }

  // The set's engine with its log emptied, for a test that reads the log.
  RecordingManager& freshRecorder() {
    recorder_.log.clear();
    return recorder_;
  }

  std::string root_;
  std::string base_;
  Configuration config_;
  SqliteRecordManager engine_{programEngineOptions()};
  RecordingManager recorder_{engine_};
  FileSet files_{recorder_};
  NoDelay noDelay_;
};

// Every file of the set closed, in the reverse of the opening order.
const std::vector<std::string> kWholeSetClosed = {"close PLANETS.INF 0", "close ASPECTS.TMP 0", "close PLANETS.TMP 0",
                                                  "close PLANETS.DSC 0", "close TOWNS.DSC 0",
                                                  "close EVENTS.BTV 0", "close OBJECTS.BTV 0"};

TEST_F(FileSetTest, CreatesMissingResultFilesWithTheirKeyLayouts) {
  ASSERT_EQ(open(), FileSetOpening::open);
  for (auto* slot : files_.inOpeningOrder()) {
    ASSERT_TRUE(*slot);
    EXPECT_TRUE((*slot)->isOpen()) << (*slot)->name();
  }
  EXPECT_EQ(files_.objects->name(), config_.dataDirectory + "OBJECTS.BTV");
  EXPECT_EQ(files_.towns->name(), base_ + "TOWNS.DSC");
  EXPECT_EQ(files_.config.houseSystem, 2);
  EXPECT_EQ(files_.positions->recordLength(), 44);
  EXPECT_EQ(files_.positions->keyCount(), 4);
  EXPECT_EQ(files_.positions->maxKeyLength(), 10);
  EXPECT_EQ(files_.aspects->recordLength(), 60);
  EXPECT_EQ(files_.aspects->maxKeyLength(), 16);
  closeFileSet(files_);
  EXPECT_FALSE(files_.objects || files_.aspects || files_.policy || files_.reporter);

  const FileStats positions = statFile(engine_, config_.dataDirectory + "PLANETS.TMP");
  ASSERT_EQ(positions.status, kStatusOk);
  EXPECT_EQ(positions.recordLength, 44);
  EXPECT_EQ(positions.pageSize, 1024);
  EXPECT_EQ(positions.fileFlags, 0);
  expectSegments(positions.segments,
                 expectedSegments({{{1, 4}, {9, 2}, {11, 2}},
                                   {{9, 2}, {11, 2}, {29, 4}},
                                   {{9, 2}, {11, 2}, {37, 4}},
                                   {{1, 4}, {5, 4}, {11, 2}}}),
                 "PLANETS.TMP");

  const FileStats aspects = statFile(engine_, config_.dataDirectory + "ASPECTS.TMP");
  ASSERT_EQ(aspects.status, kStatusOk);
  EXPECT_EQ(aspects.recordLength, 60);
  EXPECT_EQ(aspects.pageSize, 1024);
  EXPECT_EQ(aspects.fileFlags, 0);
  expectSegments(aspects.segments,
                 expectedSegments({{{1, 4}, {13, 2}, {15, 2}, {17, 2}, {19, 2}},
                                   {{13, 2}, {15, 2}, {17, 2}, {19, 2}, {53, 4}},
                                   {{13, 2}, {15, 2}, {17, 2}, {19, 2}, {57, 4}},
                                   {{1, 4}, {5, 4}, {9, 4}, {17, 2}, {19, 2}}}),
                 "ASPECTS.TMP");
}

TEST_F(FileSetTest, SecondOpenKeepsTheExistingResultFiles) {
  ASSERT_EQ(open(), FileSetOpening::open);
  std::memset(files_.positions->recordBuffer(), 0, 44);
  storeI32(files_.positions->recordBuffer(), 17);
  ASSERT_EQ(files_.positions->insert(), kStatusOk);
  closeFileSet(files_);

  RecordingManager& recorder = freshRecorder();
  ASSERT_EQ(open(), FileSetOpening::open);
  for (const std::string& entry : recorder.log) {
    EXPECT_EQ(entry.rfind("create", 0), std::string::npos) << entry;
  }
  EXPECT_EQ(files_.positions->recordCount(), 1);

  // Closing goes in the reverse of the opening order.
  recorder.log.clear();
  closeFileSet(files_);
  EXPECT_EQ(recorder.log, kWholeSetClosed);
}

TEST_F(FileSetTest, MissingInputClosesWhatWasOpenedAndNamesTheFile) {
  {
    fs::remove(base_ + kTownsFileName);
    RecordingManager& recorder = freshRecorder();
    EXPECT_EQ(open(), FileSetOpening::inputMissing);
    EXPECT_EQ(recorder.log,
              (std::vector<std::string>{"open OBJECTS.BTV 0", "open EVENTS.BTV 0",
                                        "open TOWNS.DSC 12", "close EVENTS.BTV 0",
                                        "close OBJECTS.BTV 0"}));
    EXPECT_FALSE(files_.objects || files_.events || files_.towns || files_.policy);
    makeInput(base_ + kTownsFileName);
  }
  // Each of the four inputs is required; no result file is made without them.
  for (const std::string& input :
       {config_.dataDirectory + kObjectsFileName, config_.dataDirectory + kEventsFileName,
        base_ + kTownsFileName, base_ + kBodiesFileName}) {
    fs::rename(input, input + ".away");
    const OpenOutcome opened = openFileSet(files_, base_, config_, noDelay_);
    EXPECT_EQ(opened.result, FileSetOpening::inputMissing) << input;
    EXPECT_EQ(opened.fileName, input);
    EXPECT_EQ(opened.status, kStatusFileNotFound);
    fs::rename(input + ".away", input);
  }
  EXPECT_FALSE(fs::exists(config_.dataDirectory + kPositionsFileName));
  EXPECT_FALSE(fs::exists(config_.dataDirectory + kAspectsFileName));
}

TEST_F(FileSetTest, EmptyDataDirectoryUsesBareNamesInTheCurrentDirectory) {
  struct WorkingDirectory {
    fs::path previous = fs::current_path();
    ~WorkingDirectory() { fs::current_path(previous); }
  } restore;
  fs::current_path(config_.dataDirectory);
  config_.dataDirectory.clear();
  ASSERT_EQ(open(), FileSetOpening::open);
  EXPECT_EQ(files_.positions->name(), "PLANETS.TMP");
  closeFileSet(files_);
  EXPECT_TRUE(fs::exists("PLANETS.TMP"));
}

TEST_F(FileSetTest, LongDirectoriesOpenTheFullNamesAndLeaveCutNamesAlone) {
  // A base directory of 74 characters: every full name is longer than 79.
  // Decoys sit at the names a cut at 79 characters would give (TOWNS,
  // PLANE): the real files, each holding one record, must be the ones
  // opened, and the decoys must stay as they were.
  const std::size_t room = 74 - base_.size() - 1;
  const std::string deep = base_ + std::string(room, 'd') + "/";
  ASSERT_EQ(deep.size(), 74u);
  fs::create_directories(deep + "data/");
  std::vector<std::string> decoys;
  for (const char* name : {kTownsFileName, kBodiesFileName}) {
    makeInput(deep + name);
    addRecord(deep + name);
    decoys.push_back((deep + name).substr(0, 79));
    makeInput(decoys.back());
  }
  std::map<std::string, std::string> decoyBytes;
  for (const std::string& decoy : decoys) decoyBytes[decoy] = fileBytes(decoy);
  for (const char* name : {kObjectsFileName, kEventsFileName}) makeInput(deep + "data/" + name);
  config_.dataDirectory = deep + "data/";
  base_ = deep;

  ASSERT_EQ(open(), FileSetOpening::open);
  EXPECT_EQ(files_.towns->name(), deep + "TOWNS.DSC");
  EXPECT_EQ(files_.bodies->name(), deep + "PLANETS.DSC");
  EXPECT_EQ(files_.towns->recordCount(), 1);
  EXPECT_EQ(files_.bodies->recordCount(), 1);
  EXPECT_EQ(files_.aspects->name(), deep + "data/ASPECTS.TMP");
  // While a file is open, SQLite keeps its shared-memory index beside it.
  EXPECT_TRUE(fs::exists(deep + "TOWNS.DSC-shm"));
  for (const std::string& decoy : decoys) EXPECT_FALSE(fs::exists(decoy + "-shm")) << decoy;
  closeFileSet(files_);
  EXPECT_TRUE(fs::exists(deep + "data/PLANETS.TMP"));
  EXPECT_TRUE(fs::exists(deep + "data/ASPECTS.TMP"));
  for (const std::string& decoy : decoys) EXPECT_EQ(fileBytes(decoy), decoyBytes[decoy]) << decoy;
}

TEST(FailureTextTest, NamesStatusOperationAndFileOnOneLine) {
  EXPECT_EQ(failureText({2, "I/O error", 5, "Get equal", "/data/PLANETS.TMP"}),
            "record manager status 2 (I/O error), operation 5 (Get equal), "
            "file /data/PLANETS.TMP");
  EXPECT_EQ(failureText({30, "x", 0, "y", "a\nb\tc"}),
            "record manager status 30 (x), operation 0 (y), file a?b?c");
  // Writes that were rolled back say so in words.
  EXPECT_EQ(failureText({kStatusWritesLost, "Automatic transaction abort", 20, "End transaction", "/d/ASPECTS.TMP"}),
            "record manager status 74 (Automatic transaction abort), operation 20 (End transaction), "
            "file /d/ASPECTS.TMP: the results written to it since its last commit were not stored");
  // So does a file that cannot be written safely where it lies.
  EXPECT_EQ(failureText({kStatusOperationNotAllowed, "Operation not allowed", 2, "Insert", "/nfs/PLANETS.TMP"}),
            "record manager status 41 (Operation not allowed), operation 2 (Insert), file /nfs/PLANETS.TMP: it "
            "cannot be written in WAL mode on this file system (no shared memory), and nothing was written to it");
}


// A reported failure during the opening stops it there: the failure is
// recorded, the files opened so far are closed, and nothing after it opens.
TEST_F(FileSetTest, ReportedFailureWhileOpeningIsRecordedAndStopsTheOpening) {
  {
    SCOPED_TRACE("damaged result file");
    std::ofstream(config_.dataDirectory + kPositionsFileName) << "not a record file\n";
    RecordingManager& recorder = freshRecorder();
    const OpenOutcome opened = openFileSet(files_, base_, config_, noDelay_);
    EXPECT_EQ(opened.result, FileSetOpening::failed);
    ASSERT_TRUE(files_.failure);
    EXPECT_EQ(files_.failure->operation, kOpOpen);
    EXPECT_EQ(files_.failure->fileName, config_.dataDirectory + kPositionsFileName);
    EXPECT_EQ(std::count_if(recorder.log.begin(), recorder.log.end(),
                            [](const std::string& e) { return e.rfind("close", 0) == 0; }),
              4);
    EXPECT_FALSE(fs::exists(config_.dataDirectory + kAspectsFileName));
    EXPECT_FALSE(files_.objects || files_.positions || files_.policy || files_.reporter);
    fs::remove(config_.dataDirectory + kPositionsFileName);
    files_.failure.reset();
  }
  // The first file's open fails: the engine is not available (as a base's
  // server that cannot be reached answers), or no memory for its buffers.
  struct FirstOpenFails {
    const char* name;
    std::int16_t status;
    std::function<void()> arrange, undo;
  };
  const FirstOpenFails cases[] = {
      {"record manager not available", kStatusNotLoaded, [this] { recorder_.failNext(kOpOpen, kStatusNotLoaded); },
       [] {}},
      {"no memory for a file's buffers", kStatusNoMemory,
       [this] { files_.bufferAllocator = [](std::size_t) -> void* { return nullptr; }; },
       [this] { files_.bufferAllocator = nullptr; }},
  };
  for (const FirstOpenFails& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const FileSetOpening result = open();
    c.undo();
    EXPECT_EQ(result, FileSetOpening::failed);
    ASSERT_TRUE(files_.failure);
    EXPECT_EQ(files_.failure->status, c.status);
    EXPECT_EQ(files_.failure->fileName, config_.dataDirectory + kObjectsFileName);
    EXPECT_FALSE(files_.objects);
    files_.failure.reset();
  }
}

TEST_F(FileSetTest, FailureDuringTheRunStopsEveryCallButTheCloses) {
  RecordingManager& recorder = freshRecorder();
  ASSERT_EQ(open(), FileSetOpening::open);
  recorder.failNext(kOpGetEqual, kStatusIoError);
  EXPECT_EQ(files_.positions->perform(kOpGetEqual), kStatusIoError);
  ASSERT_TRUE(files_.failure);
  EXPECT_EQ(files_.failure->status, kStatusIoError);
  EXPECT_EQ(files_.failure->operation, kOpGetEqual);
  EXPECT_EQ(files_.failure->fileName, config_.dataDirectory + kPositionsFileName);

  // Later calls of any file of the set reach no engine and change nothing.
  const std::size_t logged = recorder.log.size();
  std::memset(files_.positions->recordBuffer(), 0, 44);
  EXPECT_EQ(files_.positions->insert(), kStatusIoError);
  EXPECT_EQ(files_.objects->perform(kOpGetFirst), kStatusIoError);
  EXPECT_EQ(recorder.log.size(), logged);

  recorder.log.clear();
  closeFileSet(files_);
  EXPECT_EQ(recorder.log, kWholeSetClosed);
  EXPECT_EQ(files_.failure->status, kStatusIoError);  // the first failure stays the one named
  EXPECT_EQ(statFile(engine_, config_.dataDirectory + kPositionsFileName).recordCount, 0u);
}

TEST_F(FileSetTest, FailingCloseAtTheEndIsRecordedAndTheRestStillClose) {
  RecordingManager& recorder = freshRecorder();
  ASSERT_EQ(open(), FileSetOpening::open);
  recorder.failNext(kOpClose, kStatusCloseError);
  recorder.log.clear();
  closeFileSet(files_);
  ASSERT_TRUE(files_.failure);
  EXPECT_EQ(files_.failure->status, kStatusCloseError);
  EXPECT_EQ(files_.failure->operation, kOpClose);
  EXPECT_EQ(files_.failure->fileName, config_.dataDirectory + kResultsInfoFileName);
  // The failed close is the armed one, which never reached the engine; the
  // other six are made.
  EXPECT_EQ(recorder.log, (std::vector<std::string>(kWholeSetClosed.begin() + 1, kWholeSetClosed.end())));
}

// The positions written during the run cannot be committed (the disk is
// full when the group is due, here at the closes of the end): the failure
// recorded for the program's line is that the results were not stored,
// never a success.
TEST_F(FileSetTest, ResultsThatCannotBeCommittedAreNamedAsNotStored) {
  testing::FailingVfs vfs;  // before the files are opened, so that they use it
  ASSERT_EQ(open(), FileSetOpening::open);
  std::memset(files_.positions->recordBuffer(), 0, files_.positions->recordLength());
  ASSERT_EQ(files_.positions->insert(), kStatusOk);
  vfs.failWrites("PLANETS.TMP-wal");
  closeFileSet(files_);
  vfs.heal();
  ASSERT_TRUE(files_.failure);
  EXPECT_EQ(files_.failure->status, kStatusWritesLost);
  EXPECT_EQ(files_.failure->fileName, config_.dataDirectory + kPositionsFileName);
  EXPECT_NE(failureText(*files_.failure).find("not stored"), std::string::npos) << failureText(*files_.failure);
  EXPECT_EQ(statFile(engine_, config_.dataDirectory + kPositionsFileName).recordCount, 0u);
}

// The records of a file are committed before the indexes left out while it
// was filled are built at its close. A build that cannot be committed then
// (the disk full by now) loses no record: the close says that it did not
// finish (17), and the line says every result is stored, never that results
// were lost.
TEST_F(FileSetTest, AnIndexBuildThatFailsAtTheCloseLosesNoResult) {
  testing::FailingVfs vfs;
  ASSERT_EQ(open(), FileSetOpening::open);
  for (std::uint8_t object = 1; object <= 3; ++object) {
    std::memset(files_.positions->recordBuffer(), 0, files_.positions->recordLength());
    files_.positions->recordBuffer()[0] = object;
    ASSERT_EQ(files_.positions->insert(), kStatusOk);
  }
  // The first close of the set commits every file's group: the records are in.
  ASSERT_EQ(files_.resultsInfo->close(), kStatusOk);
  vfs.failWrites("PLANETS.TMP-wal");
  closeFileSet(files_);
  vfs.heal();
  ASSERT_GT(vfs.failures(), 0);
  ASSERT_TRUE(files_.failure);
  EXPECT_EQ(files_.failure->status, kStatusCloseError);
  EXPECT_EQ(files_.failure->operation, kOpClose);
  EXPECT_EQ(files_.failure->fileName, config_.dataDirectory + kPositionsFileName);
  EXPECT_TRUE(lostNothing(*files_.failure));
  const std::string line = failureText(*files_.failure);
  EXPECT_NE(line.find("every result written to it is stored"), std::string::npos) << line;
  EXPECT_EQ(line.find("not stored"), std::string::npos) << line;
  EXPECT_EQ(statFile(engine_, config_.dataDirectory + kPositionsFileName).recordCount, 3u);
}

// A result file removed, renamed away or replaced by another while the run
// writes it keeps taking writes that reach no file of its name: the close
// of the set names it as the failure the run ends with.
TEST_F(FileSetTest, AResultFileNoLongerAtItsNameIsTheRunsFailure) {
  const std::string positions = config_.dataDirectory + kPositionsFileName;
  const std::string aspects = config_.dataDirectory + kAspectsFileName;
  const struct {
    const char* name;
    std::string file;
    std::function<void(const std::string&)> change;
  } cases[] = {
      {"removed", positions, [](const std::string& f) { fs::remove(f); }},
      {"renamed away", aspects, [](const std::string& f) { fs::rename(f, f + ".old"); }},
      {"another put in its place", positions,
       [](const std::string& f) {
         fs::copy_file(f, f + ".copy");
         fs::rename(f + ".copy", f);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(positions);
    fs::remove(aspects);
    ASSERT_EQ(open(), FileSetOpening::open);
    std::memset(files_.positions->recordBuffer(), 0, files_.positions->recordLength());
    ASSERT_EQ(files_.positions->insert(), kStatusOk);
    c.change(c.file);
    closeFileSet(files_);
    ASSERT_TRUE(files_.failure);
    EXPECT_TRUE(files_.failure->replaced);
    EXPECT_FALSE(lostNothing(*files_.failure));
    EXPECT_EQ(files_.failure->fileName, c.file);
    EXPECT_EQ(failureText(*files_.failure),
              "file " + c.file +
                  ": removed or replaced while the run wrote it; the results written to it are not in the file of "
                  "that name (a run stores them again)");
    files_.failure.reset();
  }
  // Left where it was, a result file is no failure.
  ASSERT_EQ(open(), FileSetOpening::open);
  closeFileSet(files_);
  EXPECT_FALSE(files_.failure);
}

}  // namespace
}  // namespace planets
