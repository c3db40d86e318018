#include "files/file_set.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/record_manager.h"
#include "records/bytes.h"

namespace planets {
namespace {

namespace fs = std::filesystem;

// The real engine, with a log of the opens, creates and closes it was asked
// for, and one armed failure: the next call of an operation answers a given
// status instead of reaching the engine.
class RecordingManager : public RecordManager {
 public:
  RecordingManager() : real_(selectedRecordManager()) { selectRecordManager(this); }
  ~RecordingManager() override { selectRecordManager(real_); }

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
    if (!logFile.empty() && !log.empty() && log.size() != logged_) {
      // Written as it happens, so that a process that exits keeps its log.
      std::ofstream(logFile, std::ios::app) << log.back() << "\n";
      logged_ = log.size();
    }
    return status;
  }

  void failNext(std::uint16_t operation, std::int16_t status) {
    armed_ = true;
    failOperation_ = operation;
    failStatus_ = status;
  }

  std::vector<std::string> log;
  std::string logFile;  // when set, every entry is also appended here

 private:
  std::size_t logged_ = 0;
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

FileStats statFile(const std::string& name) {
  FileStats s;
  std::array<std::uint8_t, kPositionBlockSize> block{};
  std::string key = name;
  key.push_back('\0');
  std::uint16_t length = 0;
  s.status = recordManagerCall(kOpOpen, block.data(), nullptr, length, key.data(),
                               static_cast<std::uint16_t>(key.size()), 0);
  if (s.status != kStatusOk) return s;
  std::array<std::uint8_t, 1024> stat{};
  std::array<std::uint8_t, 64> scratch{};
  length = static_cast<std::uint16_t>(stat.size());
  s.status = recordManagerCall(kOpStat, block.data(), stat.data(), length, scratch.data(),
                               static_cast<std::uint16_t>(scratch.size()), 0);
  if (s.status == kStatusOk) {
    s.recordLength = loadU16(stat.data() + kSpecRecordLength);
    s.pageSize = loadU16(stat.data() + kSpecPageSize);
    s.fileFlags = loadU16(stat.data() + kSpecFileFlags);
    s.recordCount = loadU32(stat.data() + kSpecRecordCount);
    const int keys = loadU16(stat.data() + kSpecKeyCount);
    std::size_t at = kSpecHeaderSize;
    for (int k = 0; k < keys && at + kSpecSegmentSize <= length; ++k) {
      KeySegment seg;
      do {
        seg.position = loadU16(stat.data() + at + kSegPosition);
        seg.length = loadU16(stat.data() + at + kSegLength);
        seg.flags = loadU16(stat.data() + at + kSegFlags);
        seg.extendedType = stat[at + kSegExtendedType];
        seg.nullValue = stat[at + kSegNullValue];
        s.segments.push_back(seg);
        at += kSpecSegmentSize;
      } while ((seg.flags & kKeySegmented) != 0 && at + kSpecSegmentSize <= length);
    }
  }
  length = 0;
  recordManagerCall(kOpClose, block.data(), nullptr, length, nullptr, 0, 0);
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
  static void makeInput(const std::string& name) {
    std::array<std::uint8_t, kSpecHeaderSize + kSpecSegmentSize> fileSpec{};
    storeU16(fileSpec.data() + kSpecRecordLength, 16);
    storeU16(fileSpec.data() + kSpecPageSize, 1024);
    storeU16(fileSpec.data() + kSpecKeyCount, 1);
    storeU16(fileSpec.data() + kSpecHeaderSize + kSegPosition, 1);
    storeU16(fileSpec.data() + kSpecHeaderSize + kSegLength, 4);
    storeU16(fileSpec.data() + kSpecHeaderSize + kSegFlags, kKeyDuplicates | kKeyBinary);
    std::array<std::uint8_t, kPositionBlockSize> block{};
    std::string key = name;
    key.push_back('\0');
    auto length = static_cast<std::uint16_t>(fileSpec.size());
    ASSERT_EQ(recordManagerCall(kOpCreate, block.data(), fileSpec.data(), length, key.data(),
                                static_cast<std::uint16_t>(key.size()), 0),
              kStatusOk)
        << name;
  }

  // Inserts one record of 16 bytes (all 7Fh) into an input file.
  static void addRecord(const std::string& name) {
    std::array<std::uint8_t, kPositionBlockSize> block{};
    std::string key = name;
    key.push_back('\0');
    std::uint16_t length = 0;
    ASSERT_EQ(recordManagerCall(kOpOpen, block.data(), nullptr, length, key.data(),
                                static_cast<std::uint16_t>(key.size()), 0),
              kStatusOk);
    std::array<std::uint8_t, 16> record{};
    record.fill(0x7F);
    std::array<std::uint8_t, 4> recordKey{};
    length = static_cast<std::uint16_t>(record.size());
    EXPECT_EQ(recordManagerCall(kOpInsert, block.data(), record.data(), length, recordKey.data(),
                                static_cast<std::uint16_t>(recordKey.size()), 0),
              kStatusOk);
    length = 0;
    EXPECT_EQ(recordManagerCall(kOpClose, block.data(), nullptr, length, nullptr, 0, 0), kStatusOk);
  }

  static std::string fileBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  int open() { return openFileSet(files_, base_, config_, noDelay_); }

  std::string root_;
  std::string base_;
  Configuration config_;
  FileSet files_;
  NoDelay noDelay_;
};

TEST_F(FileSetTest, CreatesMissingResultFilesWithTheirKeyLayouts) {
  ASSERT_EQ(open(), kExitOk);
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

  const FileStats positions = statFile(config_.dataDirectory + "PLANETS.TMP");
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

  const FileStats aspects = statFile(config_.dataDirectory + "ASPECTS.TMP");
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
  ASSERT_EQ(open(), kExitOk);
  std::memset(files_.positions->recordBuffer(), 0, 44);
  storeI32(files_.positions->recordBuffer(), 17);
  ASSERT_EQ(files_.positions->insert(), kStatusOk);
  closeFileSet(files_);

  RecordingManager recorder;
  ASSERT_EQ(open(), kExitOk);
  for (const std::string& entry : recorder.log) {
    EXPECT_EQ(entry.rfind("create", 0), std::string::npos) << entry;
  }
  EXPECT_EQ(files_.positions->recordCount(), 1);

  // Closing goes in the reverse of the opening order.
  recorder.log.clear();
  closeFileSet(files_);
  EXPECT_EQ(recorder.log, (std::vector<std::string>{
                              "close ASPECTS.TMP 0", "close PLANETS.TMP 0", "close PLANETS.DSC 0",
                              "close TOWNS.DSC 0", "close EVENTS.BTV 0", "close OBJECTS.BTV 0"}));
}

TEST_F(FileSetTest, MissingInputClosesWhatWasOpenedAndGivesExitCode2) {
  {
    fs::remove(base_ + kTownsFileName);
    RecordingManager recorder;
    EXPECT_EQ(open(), kExitMissingFile);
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
    EXPECT_EQ(open(), kExitMissingFile) << input;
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
  ASSERT_EQ(open(), kExitOk);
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

  ASSERT_EQ(open(), kExitOk);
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

TEST(ShutdownMessageTest, NamesStatusOperationAndFileOnOneLine) {
  EXPECT_EQ(shutdownMessage(2, "I/O error", 5, "Get equal", "/data/PLANETS.TMP"),
            "planets: record manager status 2 (I/O error), operation 5 (Get equal), "
            "file /data/PLANETS.TMP");
  EXPECT_EQ(shutdownMessage(30, "x", 0, "y", "a\nb\tc"),
            "planets: record manager status 30 (x), operation 0 (y), file a?b?c");
}

using FileSetDeathTest = FileSetTest;

// The close calls a recording manager logged, in order.
std::vector<std::string> closesLogged(const std::string& logFile) {
  std::vector<std::string> closes;
  std::ifstream in(logFile);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("close", 0) == 0) closes.push_back(line);
  }
  return closes;
}

// Every file of the set closed, in the reverse of the opening order.
const std::vector<std::string> kWholeSetClosed = {"close ASPECTS.TMP 0", "close PLANETS.TMP 0",
                                                  "close PLANETS.DSC 0", "close TOWNS.DSC 0",
                                                  "close EVENTS.BTV 0", "close OBJECTS.BTV 0"};

TEST_F(FileSetDeathTest, DamagedResultFileEndsWithExitCode3AndOneLine) {
  std::ofstream(config_.dataDirectory + kPositionsFileName) << "not a record file\n";
  EXPECT_EXIT(open(), ::testing::ExitedWithCode(kExitRecordManager),
              "^planets: record manager status [0-9]+ [^\n]*operation 0 [^\n]*"
              "PLANETS\\.TMP\n$");
}

TEST_F(FileSetDeathTest, AbsentRecordManagerEndsWithExitCode3) {
  EXPECT_EXIT(
      {
        selectRecordManager(nullptr);
        open();
      },
      ::testing::ExitedWithCode(kExitRecordManager),
      "^planets: record manager status 20 [^\n]*operation 0 [^\n]*OBJECTS\\.BTV\n$");
}

TEST_F(FileSetDeathTest, FailureDuringTheRunClosesTheFilesBeforeExiting) {
  // In the child: open the set, then a read fails with an I/O error.
  const std::string logFile = root_ + "/calls.log";
  EXPECT_EXIT(
      {
        RecordingManager recorder;
        recorder.logFile = logFile;
        if (open() != kExitOk) std::exit(99);
        recorder.failNext(kOpGetEqual, kStatusIoError);
        files_.positions->perform(kOpGetEqual);
        std::exit(97);  // not reached: the reporter ends the program
      },
      ::testing::ExitedWithCode(kExitRecordManager),
      "^planets: record manager status 2 [^\n]*operation 5 [^\n]*PLANETS\\.TMP\n$");

  EXPECT_EQ(closesLogged(logFile), kWholeSetClosed);
}

TEST_F(FileSetDeathTest, FailingCloseAtTheEndStillClosesTheRest) {
  // The normal end's first close fails: the reporter closes the whole set
  // from inside that close and the run still ends with exit code 3.
  const std::string logFile = root_ + "/calls.log";
  EXPECT_EXIT(
      {
        RecordingManager recorder;
        recorder.logFile = logFile;
        if (open() != kExitOk) std::exit(99);
        recorder.failNext(kOpClose, kStatusCloseError);
        closeFileSet(files_);
        std::exit(97);
      },
      ::testing::ExitedWithCode(kExitRecordManager),
      "^planets: record manager status 17 [^\n]*operation 1 [^\n]*ASPECTS\\.TMP\n$");

  EXPECT_EQ(closesLogged(logFile), kWholeSetClosed);
}

}  // namespace
}  // namespace planets
