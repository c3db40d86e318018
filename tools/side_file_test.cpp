// Replacing a file through a side file in its folder: a link or a file
// planted under a name the side file might take is neither written through
// nor reused, the target gets the new bytes whole, and a failure leaves the
// folder as it was.
#include "tools/side_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "tests/support/temp_dir.h"
#include "tools/db_base.h"

namespace planets::tools {
namespace {

namespace fs = std::filesystem;

std::string readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

TEST(SideFile, PlantedLinksAndFilesAreNeitherFollowedNorReused) {
  test::TempDir dir("side-file-test");
  const std::string target = dir.file("chart.svg");
  const std::string victim = dir.file("victim");
  writeAll(victim, "keep me");
  writeAll(target, "old picture");
  // Names a side file of the target could be given: the old fixed one, and
  // ones beside it; links to the victim and a plain file.
  fs::create_symlink(victim, target + ".new");
  fs::create_symlink(victim, dir.file(".chart.svg.new"));
  writeAll(dir.file(".chart.svg.new-000000"), "someone's file");
  const std::set<std::string> before = namesIn(dir.path());

  replaceFile(target, "<svg/>\n");

  EXPECT_EQ(readAll(target), "<svg/>\n");
  EXPECT_EQ(readAll(victim), "keep me");
  EXPECT_EQ(readAll(dir.file(".chart.svg.new-000000")), "someone's file");
  EXPECT_TRUE(fs::is_symlink(target + ".new"));
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(namesIn(dir.path()), before) << "a side file was left behind";
}

TEST(SideFile, ANewFileGetsTheModeTheUmaskLeaves) {
  test::TempDir dir("side-file-test");
  const mode_t old = ::umask(022);
  replaceFile(dir.file("a"), "x");
  ::umask(027);
  replaceFile(dir.file("b"), "y");
  ::umask(old);
  struct stat a {}, b {};
  ASSERT_EQ(::stat(dir.file("a").c_str(), &a), 0);
  ASSERT_EQ(::stat(dir.file("b").c_str(), &b), 0);
  EXPECT_EQ(a.st_mode & 07777, 0644u);
  EXPECT_EQ(b.st_mode & 07777, 0640u);
}

TEST(SideFile, AFailureNamesTheFileAndLeavesTheFolderAsItWas) {
  test::TempDir dir("side-file-test");
  fs::create_directory(dir.file("picture.svg"));  // the rename over a folder fails
  const std::set<std::string> before = namesIn(dir.path());
  const std::vector<std::pair<std::string, std::string>> cases = {
      {dir.file("missing/chart.svg"), "No such file or directory"},
      {dir.file("picture.svg"), "Is a directory"},
      {dir.path() + "/", "names a folder"},
  };
  for (const auto& [path, why] : cases) {
    try {
      replaceFile(path, "<svg/>");
      ADD_FAILURE() << path << ": written";
    } catch (const CommandError& e) {
      EXPECT_EQ(e.message.rfind(path + ": cannot be written", 0), 0u) << e.message;
      EXPECT_NE(e.message.find(why), std::string::npos) << e.message;
    }
    EXPECT_EQ(namesIn(dir.path()), before) << path;
  }
}

}  // namespace
}  // namespace planets::tools
