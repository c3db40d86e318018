// The reading thread of a run with workers: it reads the objects, their
// events and their towns from the input files opened once more, and when
// one of its reads fails the writing thread reads on from the next object
// with the run's own files. Either way the run stores what a run with one
// thread stores.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "console/memory_screen.h"
#include "engine/record_manager.h"
#include "engine/sqlite_engine.h"
#include "files/file_set.h"
#include "files/input_files.h"
#include "run/run_loop.h"
#include "tests/data_dir.h"

namespace planets::test {
namespace {

constexpr BodyCode kMoon = 258;
constexpr BodyCode kMars = 262;
// Over two batches of 512 objects.
constexpr std::int32_t kObjects = 1300;

// The reading thread's engine: a real one whose n-th call of one operation
// on one file fails once with the status given.
class FailingOnce : public RecordManager {
 public:
  FailingOnce(std::string file, std::uint16_t operation, int n, std::int16_t status)
      : file_(std::move(file)), operation_(operation), n_(n), status_(status) {}

  std::int16_t call(std::uint16_t operation, std::uint8_t* positionBlock, void* data,
                    std::uint16_t& dataLength, void* key, std::uint16_t keyLength,
                    std::int16_t keyNumber) override {
    if (operation == operation_ && names_[positionBlock] == file_ && ++calls_ == n_) return status_;
    const std::int16_t status =
        real_.call(operation, positionBlock, data, dataLength, key, keyLength, keyNumber);
    if (operation == kOpOpen && status == kStatusOk)
      names_[positionBlock] = std::filesystem::path(static_cast<const char*>(key)).filename().string();
    return status;
  }
  bool changeCounter(std::uint8_t* positionBlock, std::uint64_t& counter) override {
    return real_.changeCounter(positionBlock, counter);
  }

 private:
  SqliteRecordManager real_;
  std::string file_;
  std::uint16_t operation_;
  int n_;
  std::int16_t status_;
  int calls_ = 0;
  std::map<const std::uint8_t*, std::string> names_;
};

// A base of kObjects objects, in towns and at their own coordinates, some
// without the second event.
void fill(DataDir& dir) {
  for (std::uint16_t town = 1; town <= 3; ++town) dir.addTown(town, 40.0 + town, 10.0 * town);
  for (std::int32_t object = 1; object <= kObjects; ++object) {
    dir.addObject(object);
    for (std::uint16_t n = 1; n <= (object % 9 == 0 ? 1 : 2); ++n) {
      dir.addEvent({.object = object, .number = n, .eventId = object * 10 + n,
                    .date = date(1 + object % 28, 1 + object % 12, 1900 + object % 120),
                    .time = timeOfDay(object % 24, 30), .town = static_cast<std::uint16_t>(object % 4),
                    .latitude = 1.0 + object % 50, .longitude = 2.0 + object % 90});
    }
  }
  dir.closeFiles();
}

struct Fault {
  const char* name;
  const char* file;
  std::uint16_t operation;
  int n;  // the n-th such call of the reading thread fails
  std::int16_t status;
};

void PrintTo(const Fault& f, std::ostream* out) { *out << f.name; }

class ReadAhead : public ::testing::TestWithParam<Fault> {
 protected:
  // A pair run of Moon at event 1 and Mars at event 2 in this process:
  // with one thread, or with workers and a reading thread on `reader`.
  WalkResult run(DataDir& dir, RecordManager* reader) {
    RunOptions options;
    options.baseDirectory = dir.base();
    options.eventNumber1 = 1;
    options.bodyCode1 = kMoon;
    options.secondPair = true;
    options.eventNumber2 = 2;
    options.bodyCode2 = kMars;
    Configuration config{dir.data(), 0};
    FileSet files(dir.engine());
    EXPECT_EQ(openFileSet(files, options.baseDirectory, config).result, FileSetOpening::open);
    std::unique_ptr<InputFiles> inputs;
    WalkThreads threads;
    if (reader != nullptr) {
      inputs = InputFiles::openOn(*reader, options.baseDirectory, config);
      EXPECT_NE(inputs, nullptr);
      threads = {3, bodiesOfRun(options), inputs.get()};
    }
    const WalkResult walk = runObjects(
        options, config.houseSystem, {*files.objects, *files.events, *files.towns, *files.positions, *files.aspects},
        screen_, [](Screen&) { return false; }, processObject, threads);
    inputs.reset();
    closeFileSet(files);
    EXPECT_FALSE(files.failure);
    return walk;
  }

  MemoryScreen screen_;
};

TEST_P(ReadAhead, AFailedReadOfTheReadingThreadIsReadAgainByTheWriter) {
  const Fault& f = GetParam();
  DataDir one, ahead;
  fill(one);
  fill(ahead);
  const WalkResult expected = run(one, nullptr);
  FailingOnce reader(f.file, f.operation, f.n, f.status);
  const WalkResult walk = run(ahead, &reader);

  EXPECT_EQ(walk.end, WalkEnd::normal);
  EXPECT_EQ(walk.walked, kObjects);
  EXPECT_EQ(walk.walked, expected.walked);
  EXPECT_EQ(walk.counts.computed, expected.counts.computed);
  EXPECT_EQ(walk.counts.current, expected.counts.current);
  EXPECT_EQ(walk.counts.aspectsWritten, expected.counts.aspectsWritten);
  const std::vector<PositionRecord> positions = one.positions();
  const std::vector<AspectRecord> aspects = one.aspects();
  ASSERT_EQ(ahead.positions().size(), positions.size());
  ASSERT_EQ(ahead.aspects().size(), aspects.size());
  for (std::size_t i = 0; i < positions.size(); ++i) EXPECT_EQ(ahead.positions()[i].bytes, positions[i].bytes) << i;
  for (std::size_t i = 0; i < aspects.size(); ++i) EXPECT_EQ(ahead.aspects()[i].bytes, aspects[i].bytes) << i;
}

// Every object's step looks up two events (the second may be missing), so
// the n-th get-equal of EVENTS.BTV is of object (n + 1) / 2.
INSTANTIATE_TEST_SUITE_P(
    Faults, ReadAhead,
    ::testing::Values(Fault{"none", "", kOpGetEqual, 0, kStatusOk},
                      Fault{"first object", "OBJECTS.BTV", kOpGetFirst, 1, kStatusFileInUse},
                      Fault{"first event", "EVENTS.BTV", kOpGetEqual, 1, kStatusIoError},
                      Fault{"object of the second batch", "OBJECTS.BTV", kOpGetNext, 600, kStatusIoError},
                      Fault{"event of the second batch", "EVENTS.BTV", kOpGetEqual, 1401, kStatusFileInUse},
                      Fault{"town", "TOWNS.DSC", kOpGetEqual, 3, kStatusIoError}),
    [](const ::testing::TestParamInfo<Fault>& param) {
      std::string name = param.param.name;
      for (char& ch : name)
        if (ch == ' ') ch = '_';
      return name;
    });

}  // namespace
}  // namespace planets::test
