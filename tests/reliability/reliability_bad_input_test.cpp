// Bad input through the real program: a configuration file that is missing,
// short or names no directory; input and result files that are missing,
// empty, not databases, truncated or foreign databases; events with garbage
// in every packed field; records shorter and longer than the program's
// buffers; body, cusp and star numbers out of range; house systems beyond 10.
// Each has a clear outcome (an exit code, at most one line on standard
// error), never a crash, and nothing out of range in a stored field.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "files/config.h"
#include "records/bytes.h"
#include "records/layouts.h"
#include "tests/e2e_util.h"
#include "tests/reliability/reliability_support.h"
#include "tools/import/input_layouts.h"

namespace planets::reliability {
namespace {

const char* kBanner = "Karvelo Professional, версия 1.1";

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void makeForeignDatabase(const std::string& path) {
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

// What a stored positions record may hold in its four angle fields.
void expectStoredAnglesInRange(const std::vector<std::uint8_t>& r) {
  ASSERT_EQ(r.size(), PositionRecord::kSize);
  PositionRecord p;
  p.assign(r.data(), r.size());
  const struct {
    PackedAngle a;
    double lo, hi;
    const char* name;
  } fields[] = {{p.geoLongitude(), 0, 360, "geoLongitude"},
                {p.geoLatitude(), -90, 90, "geoLatitude"},
                {p.helioLongitude(), 0, 360, "helioLongitude"},
                {p.helioLatitude(), -90, 90, "helioLatitude"}};
  for (const auto& f : fields) {
    const auto seconds = static_cast<std::int8_t>(f.a.bytes[0]);
    const auto minutes = static_cast<std::int8_t>(f.a.bytes[1]);
    const double deg = packedAngleToDegrees(f.a);
    EXPECT_TRUE(seconds >= 0 && seconds <= 59 && minutes >= 0 && minutes <= 59 && std::isfinite(deg) &&
                deg >= f.lo && deg <= f.hi && !(f.hi == 360 && deg == 360))
        << f.name << " = " << deg << " of object " << p.objectNumber() << " body " << p.bodyCode();
  }
}

// ---- The configuration file.

struct ConfigCase {
  const char* name;
  std::function<void(const SampleBase&)> spoil;
  int exitCode;
};

void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

class BadConfiguration : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(BadConfiguration, EndsWithItsExitCodeBeforeAnyResultFileIsMade) {
  SampleBase base(5);
  GetParam().spoil(base);
  const RunResult r = base.run({"/e:1", "/p:258"});
  EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.err;
  if (GetParam().exitCode == 1) {
    EXPECT_NE(r.out.find(kBanner), std::string::npos) << r.out;
  }
  EXPECT_FALSE(fileExists(base.data() + "PLANETS.TMP"));
  EXPECT_FALSE(fileExists(base.data() + "ASPECTS.TMP"));
}

std::string configBytes(const std::string& directory, int houseSystem, std::size_t size = ConfigRecord::kSize) {
  ConfigRecord c;
  c.setDataDirectoryCp866(directory);
  c.setHouseSystem(static_cast<std::uint8_t>(houseSystem));
  return std::string(reinterpret_cast<const char*>(c.bytes.data()), size);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadConfiguration,
    ::testing::Values(
        ConfigCase{"Missing", [](const SampleBase& b) { std::filesystem::remove(b.base() + "ORNICA.CFG"); }, 1},
        ConfigCase{"Empty", [](const SampleBase& b) { writeBytes(b.base() + "ORNICA.CFG", ""); }, 1},
        ConfigCase{"ShortRecord",
                   [](const SampleBase& b) { writeBytes(b.base() + "ORNICA.CFG", configBytes(b.data(), 0, 219)); },
                   1},
        ConfigCase{"DirectoryIsADirectoryNamedLikeTheFile",
                   [](const SampleBase& b) {
                     std::filesystem::remove(b.base() + "ORNICA.CFG");
                     std::filesystem::create_directory(b.base() + "ORNICA.CFG");
                   },
                   1},
        ConfigCase{"DataDirectoryMissing",
                   [](const SampleBase& b) {
                     writeBytes(b.base() + "ORNICA.CFG", configBytes(b.root() + "/nowhere/", 0));
                   },
                   2},
        ConfigCase{"DataDirectoryWithoutSeparator",
                   [](const SampleBase& b) {
                     std::string d = b.data();
                     d.pop_back();
                     writeBytes(b.base() + "ORNICA.CFG", configBytes(d, 0));
                   },
                   2},
        ConfigCase{"NulInsideTheDirectory",
                   [](const SampleBase& b) {
                     writeBytes(b.base() + "ORNICA.CFG", configBytes(b.data() + std::string(1, '\0') + "x/", 0));
                   },
                   1},
        // 79 characters are taken: the directory's own, then the zeros behind it.
        ConfigCase{"LengthByteBeyondTheDirectory",
                   [](const SampleBase& b) {
                     std::string c = configBytes(b.data(), 0);
                     c[0] = static_cast<char>(0xFF);
                     writeBytes(b.base() + "ORNICA.CFG", c);
                   },
                   1}),
    [](const ::testing::TestParamInfo<ConfigCase>& p) { return std::string(p.param.name); });

// ---- Input and result files that are not what they should be.

enum class Spoil { missing, empty, text, truncated, foreign };

struct FileCase {
  const char* name;
  const char* file;  // relative to the base directory
  Spoil spoil;
};

void spoilFile(const std::string& path, Spoil how) {
  switch (how) {
    case Spoil::missing:
      std::filesystem::remove(path);
      break;
    case Spoil::empty:
      writeBytes(path, "");
      break;
    case Spoil::text:
      writeBytes(path, "object,event\n1,1\n");
      break;
    case Spoil::truncated:
      std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
      break;
    case Spoil::foreign:
      makeForeignDatabase(path);
      break;
  }
}

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class BadFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(BadFile, EndsTheRunCleanlyAndLeavesTheFileAsItWas) {
  const FileCase& c = GetParam();
  SampleBase base(300);
  const bool result = std::string(c.file).find(".TMP") != std::string::npos;
  // Result files are spoiled after a first run has filled them.
  if (result) {
    ASSERT_EQ(base.run({"/e:1", "/p:258", "/e:2", "/p:513"}).exitCode, 0);
  }
  const std::string path = base.base() + c.file;
  spoilFile(path, c.spoil);
  const std::string before = fileExists(path) ? readFileBytes(path) : "";

  const RunResult r = base.run({"/e:1", "/p:259", "/e:2", "/p:514"});
  const auto errLines = lines(r.err);
  if (c.spoil == Spoil::missing) {
    // Exit code 2, and one line with the file's full name.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(errLines, std::vector<std::string>{"planets: input file not found: " + path});
  } else {
    // Not a record file of ours (status 30) or a damaged one (status 2):
    // reported once, the run ends through the shutdown path.
    EXPECT_EQ(r.exitCode, 3);
    ASSERT_EQ(errLines.size(), 1u) << r.err;
    EXPECT_NE(errLines[0].find(c.file), std::string::npos) << errLines[0];
  }
  if (fileExists(path)) {
    EXPECT_EQ(readFileBytes(path), before) << "the program wrote into a file not its own";
  }
  // An input file that fails stops the run before the result files are made.
  if (!result) {
    EXPECT_FALSE(fileExists(base.data() + "PLANETS.TMP"));
  }
}

std::vector<FileCase> fileCases() {
  static const struct {
    const char* file;
    const char* tag;
  } files[] = {{"data/OBJECTS.BTV", "Objects"}, {"data/EVENTS.BTV", "Events"}, {"TOWNS.DSC", "Towns"},
               {"PLANETS.DSC", "Bodies"},      {"data/PLANETS.TMP", "Positions"}, {"data/ASPECTS.TMP", "Aspects"}};
  static const struct {
    Spoil spoil;
    const char* tag;
  } spoils[] = {{Spoil::missing, "Missing"}, {Spoil::empty, "Empty"}, {Spoil::text, "NotADatabase"},
                {Spoil::truncated, "Truncated"}, {Spoil::foreign, "ForeignDatabase"}};
  static std::vector<std::string> names;
  std::vector<FileCase> all;
  names.reserve(64);
  for (const auto& f : files) {
    for (const auto& s : spoils) {
      // A missing result file is simply created; that is the normal case.
      if (s.spoil == Spoil::missing && std::string(f.file).find(".TMP") != std::string::npos) continue;
      names.push_back(std::string(f.tag) + s.tag);
      all.push_back({names.back().c_str(), f.file, s.spoil});
    }
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Cases, BadFile, ::testing::ValuesIn(fileCases()),
                         [](const ::testing::TestParamInfo<FileCase>& p) { return std::string(p.param.name); });

// ---- Garbage in the events, and numbers out of range.

std::vector<std::uint8_t> event(std::int32_t object, std::uint16_t number, std::int32_t id,
                                std::array<std::uint8_t, 4> date, std::array<std::uint8_t, 4> time,
                                std::uint16_t town, std::array<std::uint8_t, 4> latitude,
                                std::array<std::uint8_t, 4> longitude) {
  std::vector<std::uint8_t> e(tools::kEventRecordLength, 0);
  storeI32(e.data(), id);
  storeI32(e.data() + tools::kEventObjectOffset, object);
  std::memcpy(e.data() + 8, date.data(), 4);
  std::memcpy(e.data() + 12, time.data(), 4);
  storeU16(e.data() + tools::kEventNumberOffset, number);
  storeU16(e.data() + 18, town);
  std::memcpy(e.data() + 36, latitude.data(), 4);
  std::memcpy(e.data() + 40, longitude.data(), 4);
  return e;
}

std::vector<std::uint8_t> object(std::int32_t n) {
  std::vector<std::uint8_t> o(4);
  storeI32(o.data(), n);
  return o;
}

// Body codes of every kind, in and out of range.
const std::vector<int> kBodyCodes = {
    0,    255,                                                    // kind 0
    256,  257,  258,  262,  266,  267,  268,  270,  271,  272,  511,  // kind 1: 0, 1..15, 16, 255
    512,  513,  518,  524,  525,  526,  767,                          // kind 2: Vertex 0/13, cusps, 14, 255
    768,                                                          // kind 3: stored without angles
    1280, 1281, 1404, 1405, 1535,                                 // kind 5: 0, 1, 124, 125, 255
    65535};

class GarbageEvents : public ::testing::TestWithParam<int> {};

TEST_P(GarbageEvents, EveryRunEndsNormallyAndStoresOnlyAnglesInRange) {
  const int houseSystem = GetParam();
  SampleBase base(0, houseSystem);
  {
    RawFile objects(base.data() + "OBJECTS.BTV");
    RawFile events(base.data() + "EVENTS.BTV");
    const std::array<std::uint8_t, 4> noon{0, 0, 0, 12};
    const std::array<std::uint8_t, 4> london{0x1A, 0x1E, 51, 0};  // 51 30' 26"
    const std::array<std::uint8_t, 4> west{0x27, 0x07, 0, 0x80};  // -0 7' 39"
    const std::array<std::uint8_t, 4> ff{0xFF, 0xFF, 0xFF, 0xFF};
    const std::vector<std::vector<std::uint8_t>> garbage = {
        event(1, 1, 1, {15, 13, 0xD0, 0x07}, noon, 0, london, west),               // month 13
        event(2, 1, 2, {0xFB, 6, 0xD0, 0x07}, noon, 0, london, west),              // day -5
        event(3, 1, 3, {15, 6, 0xD0, 0x07}, {0, 0, 200, 12}, 0, london, west),     // minutes 200
        event(4, 1, 4, {15, 6, 0xFF, 0x7F}, noon, 0, london, west),                // year 32767
        event(5, 1, 5, {0, 0, 0x00, 0x80}, noon, 0, london, west),                 // day 0, month 0, year -32768
        event(6, 1, 6, {0x7F, 0x7F, 0, 0}, {0x7F, 0x7F, 0x7F, 0x7F}, 0, {0x7F, 0x7F, 0xFF, 0x7F},
              {0x80, 0x80, 0xFF, 0xFF}),                                           // every field at its limit
        event(7, 1, 7, {1, 1, 0xD0, 0x07}, noon, 65535, london, west),             // a town that does not exist
        event(8, 1, 8, {1, 1, 0xD0, 0x07}, noon, 0, {0, 0, 90, 0}, {0, 0, 0x68, 0x01}),  // the pole, 360 east
        event(-1, 0xFFFF, -1, ff, ff, 0xFFFF, ff, ff),                             // every byte 0xFF
    };
    for (std::int32_t n : {-1, 1, 2, 3, 4, 5, 6, 7, 8}) ASSERT_EQ(objects.insert(object(n)), 0);
    for (const auto& e : garbage) {
      std::vector<std::uint8_t> all = e;
      if (loadI32(e.data()) == -1) all.assign(tools::kEventRecordLength, 0xFF);
      ASSERT_EQ(events.insert(all), 0);
    }
  }

  for (const char* eventNumber : {"/e:1", "/e:$FFFF"}) {
    for (int code : kBodyCodes) {
      const RunResult r = base.run({eventNumber, "/p:" + std::to_string(code)});
      ASSERT_EQ(r.exitCode, 0) << eventNumber << " /p:" << code << ": " << r.err;
      EXPECT_TRUE(test::endedNormally(r.err)) << eventNumber << " /p:" << code << ": " << r.err;
    }
  }
  // A second pair on top, with the aspects.
  ASSERT_EQ(base.run({"/e:1", "/p:258", "/e:1", "/p:525"}).exitCode, 0);

  const auto stored = dumpRecords(base.dump("PLANETS.TMP"));
  // The garbage is computed through, not skipped: every object has its Moon.
  std::set<std::int32_t> withMoon;
  for (const auto& r : stored) {
    if (loadU16(r.data() + 10) == 258) withMoon.insert(loadI32(r.data()));
  }
  EXPECT_EQ(withMoon, (std::set<std::int32_t>{-1, 1, 2, 3, 4, 5, 6, 7, 8}));
  for (const auto& r : stored) {
    expectStoredAnglesInRange(r);
    const int kind = loadU16(r.data() + 10) >> 8;
    const int number = loadU16(r.data() + 10) & 0xFF;
    // Numbers outside the tables store nothing.
    if (kind == 1) {
      EXPECT_TRUE(number >= 1 && number <= 15) << number;
    }
    if (kind == 2) {
      EXPECT_TRUE(number <= 13) << number;
    }
    if (kind == 2 && number >= 1 && number <= 12 && (houseSystem < 0 || houseSystem > 10)) {
      ADD_FAILURE() << "cusp " << number << " stored under house system " << houseSystem;
    }
    if (kind == 5) {
      EXPECT_TRUE(number >= 1 && number <= 124) << number;
    }
    if (kind != 1 && kind != 2 && kind != 5) {
      EXPECT_EQ(std::vector<std::uint8_t>(r.begin() + 28, r.end()), std::vector<std::uint8_t>(16, 0));
    }
  }
  for (const auto& a : dumpRecords(base.dump("ASPECTS.TMP"))) {
    ASSERT_EQ(a.size(), AspectRecord::kSize);
    for (std::size_t off : {52u, 56u}) {
      PackedAngle angle;
      std::memcpy(angle.bytes.data(), a.data() + off, 4);
      const double deg = packedAngleToDegrees(angle);
      EXPECT_TRUE(deg >= 0 && deg <= 180 && angle.bytes[0] <= 59 && angle.bytes[1] <= 59) << deg;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(HouseSystems, GarbageEvents, ::testing::Values(2, 4, 11, 255),
                         [](const ::testing::TestParamInfo<int>& p) { return "System" + std::to_string(p.param); });

// ---- Records shorter and longer than the program's buffers.

struct LengthCase {
  const char* name;
  std::uint16_t objectLength, eventLength, townLength;
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class RecordLengths : public ::testing::TestWithParam<LengthCase> {};

TEST_P(RecordLengths, AreCutOrPaddedAndTheRunEndsNormally) {
  const LengthCase& c = GetParam();
  SampleBase base(0);
  for (const char* name : {"OBJECTS.BTV", "EVENTS.BTV"}) std::filesystem::remove(base.data() + name);
  std::filesystem::remove(base.base() + "TOWNS.DSC");
  // The key fields the program looks up by stay where they are; what the
  // records hold beyond their length is missing (short) or extra (long).
  createRecordFile(base.data() + "OBJECTS.BTV", c.objectLength, {{{1, std::min<int>(4, c.objectLength)}}});
  createRecordFile(base.data() + "EVENTS.BTV", c.eventLength, {{{1, 4}}, {{5, 4}, {17, 2}}});
  createRecordFile(base.base() + "TOWNS.DSC", c.townLength, {{{1, 2}}});
  {
    RawFile objects(base.data() + "OBJECTS.BTV");
    RawFile events(base.data() + "EVENTS.BTV");
    RawFile towns(base.base() + "TOWNS.DSC");
    for (std::int32_t n = 1; n <= 3; ++n) {
      std::vector<std::uint8_t> o(c.objectLength, 0xA5);
      std::vector<std::uint8_t> n4 = object(n);
      std::memcpy(o.data(), n4.data(), std::min<std::size_t>(4, o.size()));
      ASSERT_EQ(objects.insert(o), 0);
      std::vector<std::uint8_t> e = event(n, 1, n, {15, 6, 0xD0, 0x07}, {0, 30, 10, 9}, n == 3 ? 1 : 0,
                                          {0x1A, 0x1E, 51, 0}, {0, 0, 30, 0});
      e.resize(c.eventLength, 0x5A);
      ASSERT_EQ(events.insert(e), 0);
    }
    std::vector<std::uint8_t> t(c.townLength, 0x33);
    storeU16(t.data(), 1);
    ASSERT_EQ(towns.insert(t), 0);
  }
  for (const char* body : {"/p:258", "/p:513", "/p:525", "/p:1281"}) {
    const RunResult r = base.run({"/e:1", body});
    EXPECT_EQ(r.exitCode, 0) << body << ": " << r.err;
    EXPECT_TRUE(test::endedNormally(r.err)) << body << ": " << r.err;
  }
  const auto stored = dumpRecords(base.dump("PLANETS.TMP"));
  EXPECT_FALSE(stored.empty());
  for (const auto& r : stored) expectStoredAnglesInRange(r);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordLengths,
                         ::testing::Values(LengthCase{"Shorter", 2, 40, 20}, LengthCase{"Longer", 64, 300, 200}),
                         [](const ::testing::TestParamInfo<LengthCase>& p) { return std::string(p.param.name); });

// A result file of another record length is not written into.
TEST(ResultFileLayout, OfAnotherRecordLengthIsRefusedAndLeftAlone) {
  SampleBase base(5);
  createRecordFile(base.data() + "PLANETS.TMP", 40, {{{1, 4}, {9, 2}, {11, 2}}});
  const std::string before = readFileBytes(base.data() + "PLANETS.TMP");
  const RunResult r = base.run({"/e:1", "/p:258"});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_EQ(readFileBytes(base.data() + "PLANETS.TMP"), before);
}

}  // namespace
}  // namespace planets::reliability
