/*
 * Tests number parsing, the acceptance and refusal of argument lists, and the banner. The argument
 * tests share a fixture that writes a real configuration file into a fresh temporary directory,
 * because parseCommandLine reads the configuration before it looks at any switch. Without that
 * file, lists of three or more arguments would be refused early and the switch rules would go
 * untested.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "console/memory_screen.h"

namespace planets {
namespace {

TEST(ParseNumber, ReadsSignedDecimalAndDollarHexOrGivesZero) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  // The limits are tried from both sides: a minus sign raises the decimal limit by one, so
  // -2147483648 reads while 2147483648 gives 0, and $100000000 is one past the largest 32-bit
  // pattern.
  const Case cases[] = {
      {"258", 258},
      {"  +7", 7},
      {"-12", -12},
      {"$102", 0x102},
      {"$ff", 255},
      {"-$10", -16},
      {"$FFFFFFFF", -1},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      // Nothing that fails to parse to its end gives anything but 0.
      {"", 0},
      {"abc", 0},
      {"12x", 0},
      {"1 ", 0},
      {"+", 0},
      {"$", 0},
      {"$G", 0},
      {"0x10", 0},
      {"2147483648", 0},
      {"$100000000", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseNumber(c.text), c.value);
  }
}

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/planets-cmdline-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // The configuration's name is appended directly to the base directory, so the slash must be
    // part of it.
    base_ = dir_ + "/";
    ConfigRecord record;
    record.setDataDirectoryCp866("/data/");
    record.setHouseSystem(2);
    // The stream is a temporary: it is closed at the end of this statement, so the file is
    // complete before a test reads it.
    std::ofstream(base_ + "ORNICA.CFG", std::ios::binary)
        .write(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string dir_;
  std::string base_;
};

TEST_F(CommandLineTest, AcceptsTheSwitchOrdersTheHostUses) {
  RunOptions o;
  Configuration c;
  ASSERT_TRUE(parseCommandLine({base_, "/e:1", "/p:258"}, o, c));
  EXPECT_EQ(o.baseDirectory, base_);
  EXPECT_FALSE(o.singleObject);
  EXPECT_EQ(o.eventNumber1, 1);
  EXPECT_EQ(o.bodyCode1, 258);
  EXPECT_FALSE(o.secondPair);
  EXPECT_EQ(c.dataDirectory, "/data/");
  EXPECT_EQ(c.houseSystem, 2);

  // An /o: value that does not read still selects a single object, number 0; -1 keeps its low 16
  // bits, 65535; the argument after the second pair does not cause a refusal.
  ASSERT_TRUE(parseCommandLine({base_, "/o:abc", "/e:$10002", "/p:-1", "/e:2", "/p:513", "extra"}, o, c));
  EXPECT_TRUE(o.singleObject);
  EXPECT_EQ(o.objectNumber, 0);
  EXPECT_EQ(o.eventNumber1, 2);  // low 16 bits of 10002h
  EXPECT_EQ(o.bodyCode1, 0xFFFF);
  EXPECT_TRUE(o.secondPair);
  EXPECT_EQ(o.eventNumber2, 2);
  EXPECT_EQ(o.bodyCode2, 513);
}

// A base directory of more than 79 characters is taken whole; a cut name
// would be another directory.
TEST_F(CommandLineTest, TakesALongBaseDirectoryWhole) {
  const std::string deep = base_ + std::string(90, 'd') + "/";
  std::filesystem::create_directory(deep);
  std::filesystem::copy_file(base_ + "ORNICA.CFG", deep + "ORNICA.CFG");
  RunOptions o;
  Configuration c;
  ASSERT_TRUE(parseCommandLine({deep, "/e:1", "/p:258"}, o, c));
  EXPECT_EQ(o.baseDirectory, deep);
}

TEST_F(CommandLineTest, RefusesMisuseAndAnUnreadableConfiguration) {
  // The first two lists fail the count of three; "/o:7" with "/e:1" passes it but lacks a /p:
  // switch. The last has valid switches and fails only on its configuration.
  const std::vector<std::vector<std::string>> refused = {
      {},
      {base_, "/e:1"},
      {base_, "/e:1", "/p:258", "/e:2"},
      {base_, "/e:1", "/p:258", "x"},
      {base_, "/e:1", "/p:258", "/p:2", "/e:1"},
      {base_, "/o:7", "/e:1"},
      {base_, "/E:1", "/p:258"},
      {base_, "/p:258", "/e:1"},
      {dir_ + "/missing/", "/e:1", "/p:258"},
  };
  for (const auto& args : refused) {
    std::string trace;
    for (const auto& a : args) trace += a + " ";
    SCOPED_TRACE(trace);
    std::vector<std::string_view> views(args.begin(), args.end());
    RunOptions o;
    Configuration c;
    EXPECT_FALSE(parseCommandLine(views, o, c));
  }
}

TEST(Banner, ClearsTheScreenThenShowsTheTwoLinesAfterAnEmptyOne) {
  MemoryScreen s;
  s.writeAt(5, 5, "old");
  showBanner(s);
  EXPECT_EQ(s.clears(), 1);
  EXPECT_EQ(s.textAt(1, 1, 80), std::string(80, ' '));
  EXPECT_EQ(s.textAt(1, 2, 32), "Karvelo Professional, версия 1.1");
  EXPECT_EQ(s.textAt(1, 3, 60), "Блок вычислений положений планет - автономно не используется");
  // The empty line and the two texts each end with a line end, which leaves the cursor at the
  // start of row 4.
  EXPECT_EQ(s.cursorRow(), 4);
  EXPECT_EQ(s.cursorColumn(), 1);
}

}  // namespace
}  // namespace planets
