#include "files/config.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace planets {
namespace {

namespace fs = std::filesystem;

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "config_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base_ = pattern + "/";
  }
  void TearDown() override { fs::remove_all(base_); }

  void writeConfig(const ConfigRecord& record, std::size_t size = ConfigRecord::kSize) {
    std::string bytes(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
    bytes.resize(size, '\x55');
    std::ofstream(base_ + kConfigFileName, std::ios::binary) << bytes;
  }

  std::string base_;
};

TEST_F(ConfigTest, ReadsDirectoryAndHouseSystem) {
  ConfigRecord record;
  record.setDataDirectoryCp866("C:\\DATA\\");
  record.setHouseSystem(2);
  record.bytes[218] = 0xEE;  // neighbours of the house byte belong to the host
  record.bytes[220] = 0xEE;
  writeConfig(record);

  Configuration config;
  ASSERT_EQ(readConfiguration(base_, config), 0);
  EXPECT_EQ(config.dataDirectory, "C:\\DATA\\");
  EXPECT_EQ(config.houseSystem, 2);
}

TEST_F(ConfigTest, DirectoryEncodingAndLength) {
  struct Case {
    const char* what;
    std::string stored;  // bytes after the length byte
    int lengthByte;
    std::string expected;
  };
  const std::string cyrillic = "/home/\x84\xa0\xad\xad\xeb\xa5/";  // "Данные" in CP866
  const Case cases[] = {
      {"empty: bare file names", "", 0, ""},
      {"cyrillic converted to UTF-8", cyrillic, static_cast<int>(cyrillic.size()),
       "/home/\xd0\x94\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd0\xb5/"},
      {"length above 79 cut to 79", std::string(79, 'a'), 200, std::string(79, 'a')},
      {"length 79 taken whole", std::string(79, 'b'), 79, std::string(79, 'b')},
  };
  for (const Case& c : cases) {
    ConfigRecord record;
    record.bytes[0] = static_cast<std::uint8_t>(c.lengthByte);
    std::copy(c.stored.begin(), c.stored.end(), record.bytes.begin() + 1);
    record.bytes[80] = 'X';  // first byte past the field, never part of it
    writeConfig(record);
    Configuration config;
    config.dataDirectory = "stale";
    ASSERT_EQ(readConfiguration(base_, config), 0) << c.what;
    EXPECT_EQ(config.dataDirectory, c.expected) << c.what;
  }
}

TEST_F(ConfigTest, FailuresLeaveTheConfigurationUnchanged) {
  Configuration config{"keep/", 7};
  EXPECT_EQ(readConfiguration(base_, config), ENOENT);

  ConfigRecord record;
  record.setDataDirectoryCp866("D/");
  writeConfig(record, ConfigRecord::kSize - 1);
  EXPECT_EQ(readConfiguration(base_, config), kConfigShortRecord);

  fs::remove(base_ + kConfigFileName);
  fs::create_directory(base_ + kConfigFileName);  // opens, but cannot be read
  EXPECT_EQ(readConfiguration(base_, config), EISDIR);
  fs::remove(base_ + kConfigFileName);

  record.bytes[0] = 3;
  record.bytes[1] = 'a';
  record.bytes[2] = '\0';  // would cut every file name built on it
  record.bytes[3] = 'b';
  writeConfig(record);
  EXPECT_EQ(readConfiguration(base_, config), kConfigBadDirectory);

  EXPECT_EQ(config.dataDirectory, "keep/");
  EXPECT_EQ(config.houseSystem, 7);
}

TEST_F(ConfigTest, OnlyTheFirstRecordIsReadAndLongBaseDirectoriesWork) {
  // A base directory far beyond 79 characters is taken whole.
  std::string deep = base_;
  while (deep.size() < 300) deep += "long_directory_name/";
  fs::create_directories(deep);
  ConfigRecord record;
  record.setDataDirectoryCp866("data/");
  record.setHouseSystem(10);
  std::string bytes(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
  bytes += std::string(1024, '\xFF');  // a second record of the host's
  std::ofstream(deep + kConfigFileName, std::ios::binary) << bytes;

  Configuration config;
  ASSERT_EQ(readConfiguration(deep, config), 0);
  EXPECT_EQ(config.dataDirectory, "data/");
  EXPECT_EQ(config.houseSystem, 10);
}

// A relative data directory lies in the base only where planets-db's marker
// says so; a host's relative or empty one keeps meaning the current
// directory, and an absolute one is used as it stands either way.
TEST_F(ConfigTest, TheMarkerPutsARelativeDataDirectoryInTheBase) {
  struct Case {
    std::string stored;
    bool marked;
    std::string expected;  // after the base directory when it starts with '+'
  };
  const Case cases[] = {
      {"data/", true, "+data/"},
      {"", true, "+"},
      {"/srv/planets/", true, "/srv/planets/"},
      {"data/", false, "data/"},
      {"", false, ""},
      {"/srv/planets/", false, "/srv/planets/"},
  };
  for (const Case& c : cases) {
    ConfigRecord record;
    record.setDataDirectoryCp866(c.stored);
    writeConfig(record);
    fs::remove(base_ + kRelativeDataMarkerName);
    if (c.marked) std::ofstream(base_ + kRelativeDataMarkerName) << kRelativeDataMarkerText;
    Configuration config;
    ASSERT_EQ(readConfiguration(base_, config), 0);
    const std::string expected = c.expected.rfind('+', 0) == 0 ? base_ + c.expected.substr(1) : c.expected;
    EXPECT_EQ(config.dataDirectory, expected) << "\"" << c.stored << "\" marked " << c.marked;
  }
}

// The marker's ephemeris line is the base's method; without the marker or
// the line the base is classical, and a line that names neither method
// refuses the configuration, leaving it as it was.
TEST_F(ConfigTest, TheMarkersEphemerisLineIsTheMethod) {
  struct Case {
    const char* marker;  // nullptr: no marker
    std::int16_t status;
    Method method;
  };
  const std::string first = kRelativeDataMarkerText;
  const std::string modern = first + "ephemeris: modern\n";
  const std::string classical = first + "ephemeris: classical\n";
  const std::string changed = classical + "ephemeris: modern\n";
  const std::string unknown = first + "ephemeris: Modern\n";
  const std::string unended = first + "ephemeris: modern";
  const Case cases[] = {
      {nullptr, 0, Method::classical},
      {first.c_str(), 0, Method::classical},
      {modern.c_str(), 0, Method::modern},
      {classical.c_str(), 0, Method::classical},
      {changed.c_str(), 0, Method::modern},
      {unended.c_str(), 0, Method::modern},
      {unknown.c_str(), kConfigBadMethod, Method::classical},
  };
  ConfigRecord record;
  record.setDataDirectoryCp866("data/");
  writeConfig(record);
  for (const Case& c : cases) {
    fs::remove(base_ + kRelativeDataMarkerName);
    if (c.marker != nullptr) std::ofstream(base_ + kRelativeDataMarkerName) << c.marker;
    Configuration config;
    config.method = Method::classical;
    EXPECT_EQ(readConfiguration(base_, config), c.status) << (c.marker ? c.marker : "no marker");
    EXPECT_EQ(config.method, c.method) << (c.marker ? c.marker : "no marker");
  }
  EXPECT_EQ(markerText(Method::modern), modern);
}

}  // namespace
}  // namespace planets
