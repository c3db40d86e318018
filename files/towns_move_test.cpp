/*
 * Takes a towns import's mark through its life on real files: written and locked, left behind,
 * completed, cleared. One process can play several programs here because a flock lock belongs to
 * the open file description, so a second open of the same file is refused the lock as another
 * program would be. The second test writes its files by hand, to check how damaged marks are
 * reported and which side files go.
 */
#include "files/towns_move.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "tests/support/temp_dir.h"

namespace planets {
namespace {

// The first line that towns_move.cpp writes, newline included; if the two differ, the cases built
// on it report a wrong start instead of their own problem.
constexpr const char* kHeader = "planets-db: a towns import moves the events entered in LMT at these towns\n";

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

TEST(TownsMove, AMarkCountsAsLeftOnlyOnceItsImportHasEnded) {
  test::TempDir dir("towns-move");
  const std::string base = dir.path() + "/";
  auto mark = std::make_unique<TownsMoveMark>();
  ASSERT_EQ(mark->write(base, {1, 7, 65535}), "");
  ASSERT_EQ(namesIn(base).size(), 1u) << "the side file is gone";
  // The import runs: its mark is nobody else's to complete or refuse for.
  EXPECT_TRUE(LeftTownsMoves(base).empty());
  EXPECT_EQ(leftTownsMoveRefusal(base), "");

  // Ended without clearing (killed, or a commit failed): left.
  const std::string path = mark->path();
  // The destructor closes the descriptor, which frees the lock but leaves the file, as the end of
  // a process would.
  mark.reset();
  {
    LeftTownsMoves left(base);
    ASSERT_EQ(left.marks().size(), 1u);
    EXPECT_EQ(left.marks()[0].path, path);
    EXPECT_EQ(left.marks()[0].problem, "");
    EXPECT_EQ(left.marks()[0].towns, (std::vector<std::uint16_t>{1, 7, 65535}));
    // One program at a time completes it.
    EXPECT_TRUE(LeftTownsMoves(base).empty());
    EXPECT_EQ(left.removeAll(), "");
  }
  EXPECT_TRUE(namesIn(base).empty());

  // Cleared once its commits landed: nothing is left.
  TownsMoveMark cleared;
  ASSERT_EQ(cleared.write(dir.path(), {2}), "");
  cleared.clear();
  EXPECT_TRUE(namesIn(base).empty());
  EXPECT_EQ(leftTownsMoveRefusal(base), "");
}

TEST(TownsMove, AMarkThatIsNotWholeIsNamedAndSideFilesOfDeadImportsGo) {
  test::TempDir dir("towns-move");
  const std::string base = dir.path() + "/";
  const struct {
    const char* text;
    const char* problem;
  } cases[] = {
      {"", "it does not start as a towns import's mark"},
      {"planets-db: something else\n1\nend\n", "it does not start as a towns import's mark"},
      {"\n1\n", "it has no end line (cut short)"},  // header added below
      {"\n1\n2", "it has no end line (cut short)"},
      {"\n0\nend\n", "\"0\" is not a town number"},
      {"\n65536\nend\n", "\"65536\" is not a town number"},
      {"\n12x\nend\n", "\"12x\" is not a town number"},
      {"\n-3\nend\n", "\"-3\" is not a town number"},
      {"\n1\nend\n2\n", "it goes on past its end line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A leading newline stands for the header: "\n1\n" becomes the header line and "1", with no
    // end line. The other texts are written as they are.
    const std::string text = c.text[0] == '\n' ? std::string(kHeader) + (c.text + 1) : c.text;
    std::ofstream(base + kTownsMovePrefix + "abc123") << text;
    {
      // Must be gone before the refusal is asked for: while it holds the lock, a second scan skips
      // the mark and finds nothing to refuse.
      LeftTownsMoves left(base);
      ASSERT_EQ(left.marks().size(), 1u);
      EXPECT_EQ(left.marks()[0].problem, c.problem);
    }
    EXPECT_NE(leftTownsMoveRefusal(base), "") << "the program refuses over it all the same";
  }
  std::filesystem::remove(base + kTownsMovePrefix + "abc123");

  // A side file is litter once no import holds it; the one of a running
  // import stays.
  const std::string dead = base + "." + kTownsMovePrefix + "dead00";
  const std::string live = base + "." + kTownsMovePrefix + "live00";
  std::ofstream(dead) << kHeader;
  std::ofstream(live) << kHeader;
  const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
  // Held through a descriptor of its own, so the scan's non-blocking try fails on live00 and only
  // dead00 is noted as litter.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  LeftTownsMoves left(base);
  EXPECT_TRUE(left.empty());
  left.removeLitter();
  EXPECT_EQ(namesIn(base), std::vector<std::string>{"." + std::string(kTownsMovePrefix) + "live00"});
  ::close(held);
}

}  // namespace
}  // namespace planets
