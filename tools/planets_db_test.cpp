// planets-db against real record files in temporary directories: import and
// export round trips, historical dates, imports that fail part-way, the
// longitude search, and a base that the program itself accepts.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "files/base_engine.h"
#include "files/config.h"
#include "files/file_set.h"
#include "files/record_file.h"
#include "files/write_faults.h"
#include "tests/support/binaries.h"
#include "tests/support/process.h"
#include "tests/support/server.h"
#include "tools/cli.h"
#include "tools/db_test_support.h"
#include "tools/import/importer.h"
#include "tools/import/input_layouts.h"
#include "tools/table_text.h"
#include "tools/text_fields.h"

namespace planets::tools {
namespace {

using ::planets::test::initArgs;

using test::db;
using test::DbRun;
using test::TempDir;
using test::writeFile;

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

std::string sampleTowns() { return ::planets::test::sourceFile("tools/sample/towns.csv"); }

// Rows of a CSV export, header first.
std::vector<TableRow> csvRows(const std::string& text) {
  std::istringstream in(text);
  std::string error;
  std::string header = text.substr(0, text.find('\n'));
  std::vector<std::string> columns;
  std::stringstream h(header);
  for (std::string c; std::getline(h, c, ',');) columns.push_back(c);
  auto rows = readTable(in, TextFormat::Csv, columns, error);
  EXPECT_TRUE(rows) << error;
  return rows ? *rows : std::vector<TableRow>{};
}

// A base with the sample towns, made in a temporary directory.
class BaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = dir_.path() + "/base/";
    ASSERT_EQ(db(initArgs(base_)).code, 0);
    ASSERT_EQ(db({"import", base_, "towns", sampleTowns()}).code, 0);
  }

  // Every record of the file in key order, in hexadecimal.
  std::string dump(const std::string& path) {
    const DbRun r = db({"dump", path});
    EXPECT_EQ(r.code, 0) << r.err;
    return r.out;
  }
  std::string events() { return base_ + "data/" + kEventsFileName; }
  std::string towns() { return base_ + kTownsFileName; }
  std::string input(const std::string& name, const std::string& text) {
    const std::string path = dir_.file(name);
    writeFile(path, text);
    return path;
  }

  TempDir dir_;
  std::string base_;
};

const char* kEventsCsv =
    "object,event,event_id,date,time,town,latitude,longitude\n"
    "1,1,101,-0044-03-15,10:30,0,41:53:36,12:29:03\n"   // Rome, 44 BC, own coordinates
    "1,2,102,1582-10-04,,23,,\n"                        // last Julian day, no time, at a town
    "2,1,201,1582-10-15,23:59:59.99,0,-0.1807,-78.4678\n"  // first Gregorian day
    "2,2,202,-0001-02-29,00:00:01,0,-33:55:30,18:25:27\n"   // 1 BC, a Julian leap day
    "3,1,301,2000-02-29,12:00,20,51.5,-0.5\n";           // a town and coordinates both kept

TEST_F(BaseTest, ExportImportsBackToTheSameBytes) {
  ASSERT_EQ(db({"import", base_, "objects", input("objects.csv", "object\n1\n2\n3\n-7\n")}).code, 0);
  ASSERT_EQ(db({"import", base_, "events", input("events.csv", kEventsCsv)}).code, 0);

  for (const std::string format : {"csv", "jsonl"}) {
    const std::string copy = dir_.path() + "/copy-" + format + "/";
    ASSERT_EQ(db(initArgs(copy)).code, 0);
    for (const std::string kind : {"towns", "objects", "events"}) {
      const DbRun exported = db({"export", base_, kind, "--format", format});
      ASSERT_EQ(exported.code, 0) << exported.err;
      const DbRun imported = db({"import", copy, kind, input(kind + "." + format, exported.out), "--format", format});
      ASSERT_EQ(imported.code, 0) << imported.err;
      // And once more: the second export is the first one, character for character.
      EXPECT_EQ(db({"export", copy, kind, "--format", format}).out, exported.out);
    }
    EXPECT_EQ(dump(copy + kTownsFileName), dump(towns()));
    EXPECT_EQ(dump(copy + "data/" + kObjectsFileName), dump(base_ + "data/" + kObjectsFileName));
    EXPECT_EQ(dump(copy + "data/" + kEventsFileName), dump(events()));
  }

  // Importing the same file again changes nothing.
  const DbRun again = db({"import", base_, "events", dir_.file("events.csv")});
  EXPECT_EQ(again.code, 0);
  EXPECT_NE(again.out.find("0 added, 0 updated, 5 unchanged"), std::string::npos) << again.out;
}

// The sample's events go in as given: no warning about a time it made
// itself (an exact midnight would be one).
TEST_F(BaseTest, SampleMakesNoTimeItThenWarnsAbout) {
  const DbRun r = db({"sample", base_, "--objects", "3000", "--events", "2"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("6000 added"), std::string::npos) << r.out;
}

TEST_F(BaseTest, HistoricalDatesAreStoredAsTheProgramReadsThem) {
  ASSERT_EQ(db({"import", base_, "events", input("events.csv", kEventsCsv)}).code, 0);
  test::EngineOfBase engine(base_);
  ErrorPolicy policy;
  RecordFile file(events(), engine.manager(), policy);
  ASSERT_EQ(file.open(), kOk);
  struct Expected {
    std::int32_t eventId;
    std::array<std::uint8_t, 4> date;  // day, month, year low, year high
    std::array<std::uint8_t, 4> time;  // hundredths, seconds, minutes, hours
    std::uint16_t town;
  };
  const std::vector<Expected> expected = {
      {101, {15, 3, 0xD4, 0xFF}, {0, 0, 30, 10}, 0},     // -44
      {102, {4, 10, 0x2E, 0x06}, {0, 0, 0, 0}, 23},      // 1582, no time
      {201, {15, 10, 0x2E, 0x06}, {99, 59, 59, 23}, 0},  //
      {202, {29, 2, 0xFF, 0xFF}, {0, 1, 0, 0}, 0},       // -1
  };
  for (const Expected& e : expected) {
    std::uint8_t key[4];
    storeI32(key, e.eventId);
    file.setKey(0);
    file.makeKey(key);
    ASSERT_EQ(file.getEqual(), kOk) << e.eventId;
    EventRecord r;
    r.assign(file.recordBuffer(), file.dataLength());
    EXPECT_EQ(r.eventDate().bytes, e.date) << e.eventId;
    EXPECT_EQ(r.eventTime().bytes, e.time) << e.eventId;
    EXPECT_EQ(r.townNumber(), e.town) << e.eventId;
  }
  // Rome's coordinates sit where the program reads them, latitude first.
  std::uint8_t key[4];
  storeI32(key, 101);
  file.makeKey(key);
  ASSERT_EQ(file.getEqual(), kOk);
  EventRecord rome;
  rome.assign(file.recordBuffer(), file.dataLength());
  EXPECT_EQ(rome.latitude().bytes, (std::array<std::uint8_t, 4>{36, 53, 41, 0}));
  EXPECT_EQ(rome.longitude().bytes, (std::array<std::uint8_t, 4>{3, 29, 12, 0}));
  EXPECT_EQ(eventObjectNumber(rome), 1);
  EXPECT_EQ(eventNumber(rome), 1);
  file.close();

  const DbRun exported = db({"export", base_, "events"});
  EXPECT_NE(exported.out.find("1,1,101,-0044-03-15,10:30:00,0,41.893333,12.484167"), std::string::npos)
      << exported.out;
  EXPECT_NE(exported.out.find("1,2,102,1582-10-04,,23,,"), std::string::npos) << exported.out;
}

TEST_F(BaseTest, ReimportingAnEditedEventUpdatesIt) {
  ASSERT_EQ(db({"import", base_, "events", input("events.csv", kEventsCsv)}).code, 0);
  const DbRun r = db({"import", base_, "events",
                    input("edit.csv", "object,event,event_id,date,time,town\n1,2,102,1582-10-04,18:00,24\n")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("0 added, 1 updated, 0 unchanged"), std::string::npos) << r.out;
  EXPECT_NE(db({"export", base_, "events"}).out.find("1,2,102,1582-10-04,18:00:00,24,,"), std::string::npos);
}

// Every one of these inputs has good rows before and after the bad one; the
// import must refuse all of it, name the file, line and field, and leave the
// files as they were.
// A towns file whose key is wider than the town number: the events import
// looks towns up by a 2-byte number, which must be widened, never read past
// (under the sanitizer build a read past it ends the test).
TEST_F(BaseTest, EventsImportAgainstATownsFileWithAWiderKeyReadsNothingPastTheNumber) {
  PLANETS_SQLITE_BASES_ONLY("the towns file is replaced by removing its SQLite file");
  ASSERT_EQ(std::remove(towns().c_str()), 0);
  {
    BaseEngine engine;
    ErrorPolicy policy;
    RecordFile wide(towns(), engine.manager(), policy);
    wide.addKeySegment(1, 4, kKeyBinary);
    ASSERT_EQ(wide.create(0, 57, 1024), kOk);
  }
  ASSERT_EQ(db({"import", base_, "objects", input("objects.csv", "object\n1\n")}).code, 0);
  const DbRun r = db({"import", base_, "events",
                      input("events.csv", "object,event,event_id,date,time,town,latitude,longitude\n"
                                          "1,1,101,2000-01-01,12:00,23,,\n")});
  EXPECT_NE(r.err.find("23"), std::string::npos) << "the town that is not there is named: " << r.err;
}

TEST_F(BaseTest, AnErrorInTheMiddleWritesNothing) {
  ASSERT_EQ(db({"import", base_, "events", input("events.csv", kEventsCsv)}).code, 0);
  const std::string header = "object,event,event_id,date,time,town,latitude,longitude\n";
  const std::string good1 = "7,1,701,1990-01-01,12:00,1,,\n";
  const std::string good2 = "7,2,702,1991-01-01,,0,10,20\n";
  struct Case {
    std::string kind;
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"events", header + good1 + "8,1,801,0000-05-05,12:00,1,,\n" + good2,
       "bad.csv: line 3: field \"date\": \"0000-05-05\": there is no year 0"},
      {"events", header + good1 + "8,1,801,1900-02-29,12:00,1,,\n" + good2, "line 3: field \"date\""},
      {"events", header + good1 + "8,1,801,1990-05-05,25:00,1,,\n" + good2, "line 3: field \"time\""},
      {"events", header + good1 + "8,1,801,1990-05-05,12:00,0,,20\n" + good2, "line 3: field \"latitude\": missing"},
      {"events", header + good1 + "8,1,801,1990-05-05,12:00,0,91,20\n" + good2, "line 3: field \"latitude\""},
      {"events", header + good1 + "8,1,701,1990-05-05,12:00,1,,\n" + good2, "event_id 701 already on line 2"},
      {"events", header + good1 + "7,1,801,1990-05-05,12:00,1,,\n" + good2, "object 7 event 1 already on line 2"},
      {"events", header + good1 + "1,1,999,1990-05-05,12:00,1,,\n" + good2,
       "object 1 event 1 is stored with event_id 101, not 999"},
      {"events", header + good1 + "8,1\n" + good2, "line 3: 2 fields, the header has 8"},
      {"towns", "town,name,latitude,longitude\n60,Oslo,59.91,10.75\n61,Αθήνα,37.98,23.73\n62,Bern,46.95,7.45\n",
       "line 3: field \"name\": holds \"Α\" (U+0391), which code page 866 cannot store"},
      {"towns", "town,name,latitude,longitude\n60,Oslo,59.91,10.75\n0,Nowhere,1,1\n", "line 3: field \"town\""},
      {"objects", "object\n50\n5x\n51\n", "line 3: field \"object\""},
  };
  const std::string eventsBefore = dump(events());
  const std::string townsBefore = dump(towns());
  const std::string objectsBefore = dump(base_ + "data/" + kObjectsFileName);
  for (const Case& c : cases) {
    const DbRun r = db({"import", base_, c.kind, input("bad.csv", c.text)});
    EXPECT_EQ(r.code, 2) << c.text;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.text << "\n" << r.err;
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
  }
  EXPECT_EQ(dump(events()), eventsBefore);
  EXPECT_EQ(dump(towns()), townsBefore);
  EXPECT_EQ(dump(base_ + "data/" + kObjectsFileName), objectsBefore);
}

TEST_F(BaseTest, AWriteThatFailsPartWayIsPutBack) {
  PLANETS_SQLITE_BASES_ONLY("the failing insert is put into the SQLite engine");
  ASSERT_EQ(db({"import", base_, "events", input("events.csv", kEventsCsv)}).code, 0);
  const std::string before = dump(events());
  // Two updates of stored events and three new ones; the third new one fails.
  const std::string text =
      "object,event,event_id,date,time,town\n"
      "1,2,102,1600-01-01,01:00,1\n"
      "9,1,901,1700-01-01,02:00,1\n"
      "3,1,301,1800-01-01,03:00,1\n"
      "9,2,902,1701-01-01,04:00,1\n"
      "9,3,903,1702-01-01,05:00,1\n";
  {
    BaseEngine real;
    FailingInsert failing(real.manager(), kEventRecordLength, 3);  // the third new event
    Base base(base_, &failing);
    std::istringstream in(text);
    TableReader rows(in, TextFormat::Csv, inputColumns(InputKind::Events));
    std::ostringstream warnings;
    try {
      importRows(base, InputKind::Events, rows, "more.csv", warnings);
      ADD_FAILURE() << "the import ended normally";
    } catch (const CommandError& e) {
      EXPECT_EQ(e.exitCode, DbExitCode::failure);
      EXPECT_NE(e.message.find("more.csv: line 6: writing event_id 903"), std::string::npos) << e.message;
      EXPECT_NE(e.message.find("status 18"), std::string::npos) << e.message;
      EXPECT_NE(e.message.find("nothing was written"), std::string::npos) << e.message;
    }
  }
  EXPECT_EQ(dump(events()), before);
}

// PLANETS.TMP made the way the program makes it, with positions of three
// bodies at two events; longitudes on and around the ends of the range and
// around 0/360.
class FindTest : public BaseTest {
 protected:
  void SetUp() override {
    BaseTest::SetUp();
    test::EngineOfBase engine(base_);
    ErrorPolicy policy;
    RecordFile file(base_ + "data/" + kPositionsFileName, engine.manager(), policy);
    addPositionsKeys(file);
    ASSERT_EQ(file.create(0, kPositionsRecordLength, kResultPageSize), kOk);
    ASSERT_EQ(file.open(), kOk);
    const std::vector<std::int64_t> seconds = {
        0,          1,          5 * 3600,          10 * 3600,       10 * 3600 + 1, 180 * 3600,
        349 * 3600 + 59 * 60 + 59, 350 * 3600, 355 * 3600, 360 * 3600 - 1, 42 * 3600, 200 * 3600 + 17};
    std::int32_t object = 0;
    for (const std::uint16_t event : {std::uint16_t{1}, std::uint16_t{2}}) {
      for (const BodyCode body : {BodyCode{257}, BodyCode{258}, BodyCode{1281}}) {
        for (std::size_t k = 0; k < seconds.size(); ++k) {
          PositionRecord p;
          p.setObjectNumber(++object);
          p.setEventId(object * 10);
          p.setEventNumber(event);
          p.setBodyCode(body);
          // Vary the longitudes between the bodies a little, so that a walk
          // that ran on into the next body would show.
          p.setGeoLongitude(angleFromSeconds(seconds[(k + body) % seconds.size()]));
          p.setHelioLongitude(angleFromSeconds(seconds[(k + 3 * body + event) % seconds.size()]));
          std::copy(p.bytes.begin(), p.bytes.end(), file.recordBuffer());
          ASSERT_EQ(file.insert(), kOk);
        }
      }
    }
    file.close();
  }

  // The objects of a full export whose longitude lies in the range, filtered
  // here by hand.
  std::set<std::string> byHand(const std::string& event, const std::string& body, std::int64_t from,
                               std::int64_t to, bool helio) {
    std::set<std::string> objects;
    for (const TableRow& row : csvRows(db({"export", base_, "positions"}).out)) {
      if (row.field("event") != event || row.field("body_code") != body) continue;
      // Whole seconds, as stored: six decimals read back to the same second.
      std::string error;
      const auto angle = parseAngle(row.field(helio ? "helio_longitude" : "geo_longitude"), 360, error);
      EXPECT_TRUE(angle) << error;
      const std::int64_t lon = angleSeconds(*angle);
      const bool inside = from <= to ? (lon >= from && lon <= to) : (lon >= from || lon <= to);
      if (inside) objects.emplace(row.field("object"));
    }
    return objects;
  }

  std::set<std::string> found(const std::vector<std::string>& args) {
    const DbRun r = db(args);
    EXPECT_EQ(r.code, 0) << r.err;
    std::set<std::string> objects;
    for (const TableRow& row : csvRows(r.out)) objects.emplace(row.field("object"));
    return objects;
  }
};

TEST_F(FindTest, MatchesAFilteredExport) {
  struct Case {
    std::string event, body, from, to;
    std::int64_t fromSeconds, toSeconds;
    bool helio;
  };
  const std::vector<Case> cases = {
      {"1", "258", "350", "10", 350 * 3600, 10 * 3600, false},  // across 0/360, ends included
      {"2", "1281", "350", "10", 350 * 3600, 10 * 3600, true},  // the same on key 2
      {"1", "257", "10", "350", 10 * 3600, 350 * 3600, false},  // the complement
      {"2", "258", "0", "360", 0, 360 * 3600, false},           // everything
      {"1", "1281", "355", "355", 355 * 3600, 355 * 3600, false},  // one point
      {"2", "257", "359:59:59", "0:00:01", 360 * 3600 - 1, 1, false},
      {"2", "258", "9.9999", "10.0001", 10 * 3600, 10 * 3600, true},  // bounds between seconds
      {"1", "257", "10:00:01", "10:00:01", 10 * 3600 + 1, 10 * 3600 + 1, false},  // one stored second
      {"2", "258", "10.00005", "10.00001", 10 * 3600 + 1, 10 * 3600, false},  // all but a sliver
      {"1", "258", "100", "150", 100 * 3600, 150 * 3600, false},  // nothing
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"find", base_, "--event", c.event, "--body", c.body, "--from", c.from, "--to", c.to};
    if (c.helio) args.push_back("--helio");
    const auto expected = byHand(c.event, c.body, c.fromSeconds, c.toSeconds, c.helio);
    EXPECT_EQ(found(args), expected) << c.event << " " << c.body << " " << c.from << ".." << c.to;
  }
  EXPECT_EQ(found({"find", base_, "--event", "1", "--body", "258", "--from", "350", "--to", "10"}).size(), 7u);
}

// A closed range that holds no whole second holds no stored longitude:
// its ends rounded inwards cross, and that is not a range past 360.
TEST_F(FindTest, ARangeBetweenTwoWholeSecondsFindsNothing) {
  const std::vector<std::pair<std::string, std::string>> ranges = {
      {"123.456789", "123.456789"}, {"10.0001", "10.0002"}, {"359.99999", "359.99999"}, {"0.0001", "0.0002"}};
  for (const auto& [from, to] : ranges) {
    for (const bool helio : {false, true}) {
      std::vector<std::string> args = {"find", base_, "--event", "1", "--body", "258", "--from", from, "--to", to};
      if (helio) args.push_back("--helio");
      EXPECT_EQ(found(args), std::set<std::string>{}) << from << ".." << to << (helio ? " helio" : "");
    }
  }
}

// A longitude as export prints it, given as both bounds, finds the records
// stored at that second and no other.
TEST_F(FindTest, ALongitudeCopiedFromAnExportFindsItsRecord) {
  int tried = 0;
  for (const TableRow& row : csvRows(db({"export", base_, "positions"}).out)) {
    if (row.field("event") != "1" || row.field("body_code") != "258") continue;
    for (const bool helio : {false, true}) {
      const std::string lon(row.field(helio ? "helio_longitude" : "geo_longitude"));
      std::string error;
      const auto angle = parseAngle(lon, 360, error);
      ASSERT_TRUE(angle) << error;
      const std::int64_t second = angleSeconds(*angle);
      std::vector<std::string> args = {"find", base_, "--event", "1", "--body", "258", "--from", lon, "--to", lon};
      if (helio) args.push_back("--helio");
      const auto expected = byHand("1", "258", second, second, helio);
      EXPECT_EQ(expected.count(std::string(row.field("object"))), 1u) << lon;
      EXPECT_EQ(found(args), expected) << lon << (helio ? " helio" : "");
      ++tried;
    }
  }
  EXPECT_GT(tried, 10);
}

TEST_F(FindTest, TakesABodyByItsShortNameAsPlotAndComputeDo) {
  const std::vector<std::pair<std::string, std::string>> names = {{"moon", "258"}, {"SUN", "257"}, {"star:1", "1281"}};
  for (const auto& [name, code] : names) {
    const auto byName = found({"find", base_, "--event", "1", "--body", name, "--from", "0", "--to", "360"});
    EXPECT_FALSE(byName.empty()) << name;
    EXPECT_EQ(byName, found({"find", base_, "--event", "1", "--body", code, "--from", "0", "--to", "360"})) << name;
  }
  for (const std::string bad : {"plutoo", "999", ""}) {
    const DbRun r = db({"find", base_, "--event", "1", "--body", bad, "--from", "0", "--to", "10"});
    EXPECT_EQ(r.code, 1) << bad;
    EXPECT_NE(r.err.find("--body: \""), std::string::npos) << bad << ": " << r.err;
  }
}

TEST_F(FindTest, BoundsOutsideATurnOrNotAnglesAreRefusedInWords) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"-1", "--from: longitudes run from 0 to 360"},
      {"361", "--from: longitudes run from 0 to 360"},
      {"360:00:01", "--from: longitudes run from 0 to 360"},
      {"12x", "--from: \"12x\" is not an angle"},
      {"10:60", "--from: \"10:60\": minutes and seconds of arc run from 0 to 59"},
  };
  for (const auto& [from, text] : cases) {
    const DbRun r = db({"find", base_, "--event", "1", "--body", "258", "--from", from, "--to", "10"});
    EXPECT_EQ(r.code, 1) << from;
    EXPECT_NE(r.err.find(text), std::string::npos) << from << ": " << r.err;
  }
}

TEST_F(FindTest, StatShowsTheResultFileAsTheProgramCreatesIt) {
  const DbRun r = db({"stat", base_ + "data/" + kPositionsFileName});
  ASSERT_EQ(r.code, 0) << r.err;
  for (const char* line : {"record length: 44\n", "page size: 1024\n", "records: 72\n", "keys: 4\n",
                           "key 1: (position 9, length 2, flags 17h) (position 11, length 2, flags 17h) "
                           "(position 29, length 4, flags 07h)\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  }
}

TEST_F(BaseTest, InitAgainKeepsTheRecordsAndChangesTheSettings) {
  ASSERT_EQ(db({"import", base_, "events", input("events.csv", kEventsCsv)}).code, 0);
  const std::string before = dump(events());
  const std::string bodies = dump(base_ + kBodiesFileName);
  const DbRun again = db(initArgs(base_, {"--house-system", "7"}));
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_NE(again.out.find("kept"), std::string::npos) << again.out;
  EXPECT_EQ(dump(events()), before);
  EXPECT_EQ(dump(base_ + kBodiesFileName), bodies);
  Configuration config;
  ASSERT_EQ(readConfiguration(base_, config), 0);
  EXPECT_EQ(config.houseSystem, 7);
  EXPECT_EQ(config.dataDirectory, base_ + "data/");
  // 155 body codes with their names (kind 1 numbers 1 to 17, the cusps, the stars).
  EXPECT_NE(db({"stat", base_ + kBodiesFileName}).out.find("records: 155\n"), std::string::npos);
  EXPECT_NE(bodies.find("02 01 04 4d 6f 6f 6e"), std::string::npos) << "the Moon's name";

  // A data directory that ORNICA.CFG cannot hold is refused before anything is made.
  const DbRun tooLong = db(initArgs(dir_.path() + "/other", {"--data", std::string(80, 'd')}));
  EXPECT_EQ(tooLong.code, 2);
  EXPECT_NE(tooLong.err.find("at most 79"), std::string::npos) << tooLong.err;
  EXPECT_FALSE(fileExists(dir_.path() + "/other/ORNICA.CFG"));
}

TEST(PlanetsDbLongNames, ABaseDeeperThan79CharactersIsUsedWhole) {
  // Only the data directory string of ORNICA.CFG has a limit; the base and
  // the full file names in it are taken whole.
  TempDir dir;
  const std::string base = dir.path() + "/" + std::string(100, 'b') + "/";
  ASSERT_EQ(db(initArgs(base, {"--data", dir.path() + "/d/"})).code, 0);
  const DbRun imported = db({"import", base, "towns", sampleTowns()});
  ASSERT_EQ(imported.code, 0) << imported.err;
  const DbRun exported = db({"export", base, "towns"});
  ASSERT_EQ(exported.code, 0) << exported.err;
  EXPECT_GT(csvRows(exported.out).size(), 1u);
  EXPECT_EQ(db({"stat", base + kTownsFileName}).code, 0);
}

TEST(PlanetsDbCommandLine, UsageErrorsAndHelp) {
  for (const std::string command : {"init", "import", "export", "find", "stat", "dump", "sample"}) {
    const DbRun help = db({command, "--help"});
    EXPECT_EQ(help.code, 0) << command;
    EXPECT_NE(help.out.find("usage: planets-db " + command), std::string::npos) << help.out;
  }
  EXPECT_EQ(db({"--help"}).code, 0);
  EXPECT_EQ(db({}).code, 1);
  EXPECT_EQ(db({"frobnicate"}).code, 1);
  EXPECT_EQ(db({"export", "/nonexistent-base", "planets"}).code, 1);
  EXPECT_EQ(db({"import", "/nonexistent-base", "towns"}).code, 1);
  EXPECT_EQ(db({"init", "/tmp/x", "--house-system", "11"}).code, 1);
  EXPECT_EQ(db({"find", "/tmp/x", "--event", "1"}).code, 1);
  const DbRun missing = db({"export", "/nonexistent-base", "towns"});
  EXPECT_EQ(missing.code, 2);
  EXPECT_NE(missing.err.find("ORNICA.CFG: cannot be read"), std::string::npos) << missing.err;
}

// ---------------------------------------------------------------------------
// With the program itself.

using ::planets::test::planetsBinary;

// planets BASE args..., its exit code.
int runPlanets(const std::string& base, std::vector<std::string> args) {
  args.insert(args.begin(), base);
  return ::planets::test::runProgram(planetsBinary(), args).exitCode;
}

TEST_F(BaseTest, ACopyTakesTheHouseSystemOfItsCuspsAlong) {
  if (!fileExists(planetsBinary())) GTEST_SKIP() << "no planets binary at " << planetsBinary();
  ASSERT_EQ(db({"sample", base_, "--objects", "20"}).code, 0);
  ASSERT_EQ(runPlanets(base_, {"/e:1", "/p:513"}), 0);
  const std::string info = base_ + "data/PLANETS.INF";
  const std::string copy = dir_.path() + "/copy/";
  ASSERT_EQ(db(initArgs(copy)).code, 0);
  const DbRun copied = db({"copy", base_, copy});
  ASSERT_EQ(copied.code, 0) << copied.err;
  // Without it the copy's first run would not know the cusps' system.
  EXPECT_EQ(dump(copy + "data/PLANETS.INF"), dump(info));
  EXPECT_NE(dump(info), "");
}

TEST_F(BaseTest, TheProgramRunsOnAFreshBase) {
  if (!fileExists(planetsBinary())) GTEST_SKIP() << "no planets binary at " << planetsBinary();
  ASSERT_EQ(db({"sample", base_, "--objects", "60"}).code, 0);
  // The Sun at event 1 and, with aspects, the Moon at event 1 against Mars at event 2.
  ASSERT_EQ(runPlanets(base_, {"/e:1", "/p:257"}), 0);
  ASSERT_EQ(runPlanets(base_, {"/e:1", "/p:258", "/e:2", "/p:262"}), 0);
  // The house system of ORNICA.CFG is used: the Ascendant of event 1.
  ASSERT_EQ(runPlanets(base_, {"/e:1", "/p:513"}), 0);

  const auto positions = csvRows(db({"export", base_, "positions"}).out);
  const auto aspects = csvRows(db({"export", base_, "aspects"}).out);
  std::map<std::string, int> perBody;
  for (const TableRow& row : positions) ++perBody[std::string(row.field("body"))];
  EXPECT_EQ(perBody["Sun"], 60);
  EXPECT_EQ(perBody["Moon"], 60);
  EXPECT_EQ(perBody["Mars"], 60);
  // Events without a time or place give no cusp.
  EXPECT_GT(perBody["Cusp 1"], 30);
  EXPECT_LT(perBody["Cusp 1"], 60);
  EXPECT_EQ(aspects.size(), 60u);

  // The search over what the program stored, across 0/360.
  std::set<std::string> expected;
  for (const TableRow& row : positions) {
    if (row.field("body_code") != "258") continue;
    const double lon = std::stod(std::string(row.field("geo_longitude")));
    if (lon >= 300 || lon <= 60) expected.emplace(row.field("object"));
  }
  const DbRun find = db({"find", base_, "--event", "1", "--body", "258", "--from", "300", "--to", "60"});
  ASSERT_EQ(find.code, 0) << find.err;
  std::set<std::string> got;
  for (const TableRow& row : csvRows(find.out)) got.emplace(row.field("object"));
  EXPECT_EQ(got, expected);
  EXPECT_FALSE(expected.empty());
}

}  // namespace
}  // namespace planets::tools
