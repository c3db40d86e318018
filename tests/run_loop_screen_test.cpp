// The run loop against an in-memory screen, on real files: what row 25
// shows, and how Esc and other keys act between objects.
#include <gtest/gtest.h>

#include "console/memory_screen.h"
#include "files/file_set.h"
#include "run/run_loop.h"
#include "tests/data_dir.h"

namespace planets::test {
namespace {

constexpr int kObjects = 5;

class RunLoopTest : public ::testing::Test {
 protected:
  virtual int objectCount() const { return kObjects; }

  void SetUp() override {
    for (int object = 1; object <= objectCount(); ++object) {
      dir_.addObject(object);
      dir_.addEvent({.object = object, .number = 1, .eventId = object, .date = date(1, 3, 2000),
                     .time = timeOfDay(8, 0), .latitude = 10.0, .longitude = 20.0});
    }
    dir_.closeFiles();
  }

  // One run through the loop with the given options; the screen stays.
  void run(RunOptions options) {
    options.baseDirectory = dir_.base();
    options.eventNumber1 = 1;
    options.bodyCode1 = 258;
    Configuration config{dir_.data(), 0};
    FileSet files(dir_.engine());
    ASSERT_EQ(openFileSet(files, options.baseDirectory, config).result, FileSetOpening::open);
    runObjects(options, config.houseSystem,
               {*files.objects, *files.events, *files.towns, *files.positions, *files.aspects}, screen_,
               [](Screen& s) { return s.escapePressed(); });
    closeFileSet(files);
  }

  std::vector<std::string> percentWrites() const {
    std::vector<std::string> out;
    for (const auto& w : screen_.writes()) {
      if (w.column == 57 && w.row == 25) out.push_back(w.text);
    }
    return out;
  }

  DataDir dir_;
  MemoryScreen screen_;
};

TEST_F(RunLoopTest, AllObjectsShowProgressOnRow25AndEraseItAtTheEnd) {
  run({});
  EXPECT_EQ(percentWrites(), (std::vector<std::string>{" 20%", " 40%", " 60%", " 80%", "100%"}));
  EXPECT_EQ(screen_.polls(), kObjects);
  const auto& w = screen_.writes();
  ASSERT_GE(w.size(), 3u);
  EXPECT_EQ(w[0].column, 1);
  EXPECT_EQ(w[0].text, std::string(79, ' '));
  EXPECT_EQ(w[1].column, 3);
  EXPECT_EQ(w[1].text, "Вычисляются положения планет ...  (Esc - прервать)");
  EXPECT_EQ(w.back().column, 3);
  EXPECT_EQ(w.back().text, std::string(70, ' '));
  EXPECT_EQ(screen_.rowText(25), std::string(80, ' '));
  EXPECT_EQ(dir_.positions().size(), static_cast<std::size_t>(kObjects));
}

TEST_F(RunLoopTest, EscStopsAfterTheCurrentObjectAndOtherKeysAreIgnored) {
  screen_.pressKeyAtPoll(1, 'q');
  screen_.pressKeyAtPoll(1, ' ');
  screen_.pressKeyAtPoll(2, 27);
  run({});
  // Objects 1 and 2 were handled; the third, already read, was not.
  EXPECT_EQ(percentWrites(), (std::vector<std::string>{" 20%", " 40%"}));
  EXPECT_EQ(dir_.positions().size(), 2u);
  EXPECT_EQ(screen_.rowText(25), std::string(80, ' '));
}

// More objects than percentage steps: most objects leave the percentage
// as it was.
class ManyObjects : public RunLoopTest {
 protected:
  int objectCount() const override { return 250; }
};

TEST_F(ManyObjects, SecondRunWritesEachExitAfterThePercentage) {
  run({});
  MemoryScreen fresh;
  screen_ = fresh;
  run({});
  // Each percentage is written once, 1% to 100% (0.4% rounds to 0).
  EXPECT_EQ(percentWrites().size(), 101u);
  int exits = 0;
  for (const auto& w : screen_.writes()) {
    if (!w.atCursor) continue;
    EXPECT_EQ(w.text, " Exit ");
    // After the progress text for the first object, after the percentage
    // for the others, whether or not it was written again.
    EXPECT_EQ(w.column, exits == 0 ? 53 : 61) << "object " << exits + 1;
    EXPECT_EQ(w.row, 25);
    ++exits;
  }
  EXPECT_EQ(exits, 250);
}

TEST_F(RunLoopTest, SingleObjectShowsOkAtColumn60AndNeverPolls) {
  RunOptions o;
  o.singleObject = true;
  o.objectNumber = 3;
  run(o);
  EXPECT_EQ(screen_.textAt(60, 25, 4), " Ok ");
  EXPECT_EQ(screen_.polls(), 0);
  EXPECT_TRUE(percentWrites().empty());
  ASSERT_EQ(dir_.positions().size(), 1u);
  EXPECT_EQ(dir_.positions()[0].objectNumber(), 3);
}

}  // namespace
}  // namespace planets::test
