// Events entered in local time, through the real planets-db and planets
// binaries on a real base: the UT stored for each zone form, the refusals of
// skipped and repeated clock times, the warnings for pre-standard-time
// dates and for nudged midnights and zero coordinates (whose events then get
// their cusps), the export of the entered times and its re-import, and an
// event whose UT a host changed afterwards. Also: events entered in the
// local mean time of their town follow it when a towns import moves it,
// with the towns or not at all; a local midnight keeps its time on export;
// the days the calendar reform skipped, unusable zone files and zone names
// too long to keep are refused with their line and field; and a time
// repeated at the end of a zone's mean time warns of mean time only for
// the reading that is.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "files/base_engine.h"
#include "files/error_policy.h"
#include "files/file_set.h"
#include "files/record_file.h"
#include "records/layouts.h"
#include "tests/support/binaries.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/server.h"
#include "tools/table_text.h"

namespace planets::tools {
namespace {

using ::planets::test::initArgs;

using ::planets::test::RunResult;

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class LocalTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = dir_.file("base/");
    ASSERT_EQ(db(initArgs(base_, {"--house-system", "2"})).exitCode, 0);
    ASSERT_EQ(db({"import", base_, "towns", ::planets::test::sourceFile("tools/sample/towns.csv")}).exitCode, 0);
    ASSERT_EQ(db({"import", base_, "objects", input("objects.csv", "object\n1\n2\n")}).exitCode, 0);
  }
  RunResult planets(const std::vector<std::string>& args) {
    return ::planets::test::runProgram(::planets::test::planetsBinary(), args);
  }
  RunResult db(const std::vector<std::string>& args) {
    return ::planets::test::runProgram(::planets::test::dbBinary(), args);
  }

  std::string input(const std::string& name, const std::string& text) {
    const std::string path = dir_.file(name);
    writeFile(path, text);
    return path;
  }

  // The rows of a CSV export, by event_id (or by the given column).
  std::map<std::string, TableRow> exported(const std::string& what, const std::string& keyColumn = "event_id") {
    const RunResult r = db({"export", base_, what});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> columns;
    std::stringstream header(r.out.substr(0, r.out.find('\n')));
    for (std::string c; std::getline(header, c, ',');) columns.push_back(c);
    std::istringstream in(r.out);
    std::string error;
    const auto rows = readTable(in, TextFormat::Csv, columns, error);
    EXPECT_TRUE(rows) << error;
    std::map<std::string, TableRow> byKey;
    if (rows) {
      for (const TableRow& row : *rows) byKey[std::string(row.field(keyColumn))] = row;
    }
    return byKey;
  }

  std::string dump(const std::string& file) { return db({"dump", base_ + "data/" + file}).out; }

  RunResult db(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    return ::planets::test::runProgram(::planets::test::dbBinary(), args, ::planets::test::ProcessOptions().env(env));
  }
  RunResult import(const std::string& kind, const std::string& name, const std::string& text,
                   const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"import", base_, kind, input(name, text)};
    args.insert(args.end(), extra.begin(), extra.end());
    return db(args);
  }
  std::string events() { return dump(kEventsFileName); }
  std::string kept() { return dump("LOCALTIM.BTV"); }
  std::string towns() { return db({"dump", base_ + kTownsFileName}).out; }

  // The events export imported back: every event unchanged, the same bytes.
  void expectExportImportsBack() {
    const std::string eventsBefore = events();
    const std::string keptBefore = kept();
    const RunResult out = db({"export", base_, "events"});
    ASSERT_EQ(out.exitCode, 0) << out.err;
    const RunResult back = import("events", "again.csv", out.out);
    ASSERT_EQ(back.exitCode, 0) << back.err << out.out;
    EXPECT_NE(back.out.find(" 0 added, 0 updated, "), std::string::npos) << back.out;
    EXPECT_EQ(events(), eventsBefore);
    EXPECT_EQ(kept(), keptBefore);
  }

  // A host changes the hours of an event's UT time, in the bytes it owns,
  // through the base's own engine (SQLite or the test server).
  void hostSetsHours(std::uint8_t eventId, std::uint8_t hours) {
    BaseEngine engine;
    std::string why;
    ASSERT_TRUE(engine.choose(base_, why)) << why;
    ErrorPolicy policy;
    RecordFile file(base_ + "data/" + kEventsFileName, engine.manager(), policy);
    ASSERT_EQ(file.open(), 0);
    std::uint8_t key[4] = {eventId, 0, 0, 0};
    file.setKey(0);
    file.makeKey(key);
    ASSERT_EQ(file.getEqual(), 0);
    file.recordBuffer()[15] = hours;  // hours of the event time
    ASSERT_EQ(file.update(), 0);
    ASSERT_EQ(file.close(), 0);
  }

  ::planets::test::TempDir dir_{"planets-local-time"};
  std::string base_;
};

const char* kHeader = "object,event,event_id,date,time,town,latitude,longitude,zone\n";

TEST_F(LocalTimeTest, EachZoneFormGivesTheUtTheProgramComputesWith) {
  struct Case {
    const char* row;  // event_id first; object 1
    const char* utDate;
    const char* utTime;
  };
  const Case cases[] = {
      {"1,1989-01-15,18:53,0,52.52,13.405,Europe/Berlin", "1989-01-15", "17:53:00"},  // winter, CET
      {"2,2021-07-01,12:00,0,52.52,13.405,Europe/Berlin", "2021-07-01", "10:00:00"},  // summer, CEST
      {"3,2040-07-01,12:00,0,52.52,13.405,Europe/Berlin", "2040-07-01", "10:00:00"},  // past the listed changes
      {"4,2001-01-01,05:00,0,28.61,77.21,+05:30", "2000-12-31", "23:30:00"},
      {"5,1850-06-01,12:00,0,52.52,13.405,LMT", "1850-06-01", "11:06:22.80"},  // 13.405 E: 53m37.2s
      {"6,1850-06-01,12:00,9,,,LMT", "1850-06-01", "03:12:27.47"},  // the town's longitude, 131:53:08 E
      {"7,2021-06-30,20:30,0,40.71,-74.01,America/New_York", "2021-07-01", "00:30:00"},  // next day in UT
      {"8,1989-01-15,18:53+01:00,0,52.52,13.405,", "1989-01-15", "17:53:00"},        // ISO offset in time
      {"9,1989-01-15,18:53Z,0,52.52,13.405,", "1989-01-15", "18:53:00"},
      {"10,1500-03-01,00:30,0,52.52,13.405,Europe/Berlin", "1500-02-29", "23:36:32"},  // Julian leap day
      {"11,1989-01-15,,0,52.52,13.405,Europe/Berlin", "1989-01-15", ""},  // no time: nothing to convert
  };
  std::string csv = kHeader;
  int event = 0;
  for (const Case& c : cases) csv += "1," + std::to_string(++event) + "," + c.row + "\n";
  const RunResult imported = db({"import", base_, "events", input("events.csv", csv)});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;

  auto rows = exported("events");
  for (const Case& c : cases) {
    const std::string id = std::string(c.row).substr(0, std::string(c.row).find(','));
    EXPECT_EQ(rows[id].field("ut_date"), c.utDate) << c.row;
    EXPECT_EQ(rows[id].field("ut_time"), c.utTime) << c.row;
  }
  EXPECT_EQ(rows["1"].field("date"), "1989-01-15");
  EXPECT_EQ(rows["1"].field("time"), "18:53:00");
  EXPECT_EQ(rows["1"].field("zone"), "Europe/Berlin");
  EXPECT_EQ(rows["8"].field("zone"), "+01:00");
  EXPECT_EQ(rows["9"].field("zone"), "");

  // The program reads the UT: the Sun's records carry it.
  ASSERT_EQ(planets({base_, "/e:7", "/p:257"}).exitCode, 0);
  ASSERT_EQ(planets({base_, "/e:4", "/p:257"}).exitCode, 0);
  auto positions = exported("positions");
  EXPECT_EQ(positions["7"].field("date"), "2021-07-01");
  EXPECT_EQ(positions["7"].field("time"), "00:30:00");
  EXPECT_EQ(positions["4"].field("date"), "2000-12-31");
  EXPECT_EQ(positions["4"].field("time"), "23:30:00");

  // An export imports back to the same bytes, in both forms.
  for (const std::string format : {"csv", "jsonl"}) {
    const std::string events = dump(kEventsFileName);
    const std::string kept = dump("LOCALTIM.BTV");
    const RunResult out = db({"export", base_, "events", "--format", format});
    ASSERT_EQ(out.exitCode, 0) << out.err;
    const RunResult back = db({"import", base_, "events", input("again." + format, out.out), "--format", format});
    ASSERT_EQ(back.exitCode, 0) << back.err;
    EXPECT_NE(back.out.find(std::to_string(event) + " unchanged"), std::string::npos) << back.out;
    EXPECT_EQ(dump(kEventsFileName), events);
    EXPECT_EQ(dump("LOCALTIM.BTV"), kept);
  }
}

TEST_F(LocalTimeTest, SkippedAndRepeatedClockTimes) {
  const std::string gap = input("gap.csv", std::string(kHeader) + "1,1,1,2021-03-28,02:30,0,52.52,13.405,Europe/Berlin\n");
  const std::string twice =
      input("twice.csv", std::string(kHeader) + "1,1,1,2021-10-31,02:30,0,52.52,13.405,Europe/Berlin\n");
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--ambiguous", "earlier"}}) {
    std::vector<std::string> args = {"import", base_, "events", gap};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult r = db(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("gap.csv: line 2: field \"time\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("did not occur"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2021-03-28 00:30:00 UT (+02:00) or 2021-03-28 01:30:00 UT (+01:00)"), std::string::npos)
        << r.err;
  }
  const RunResult refused = db({"import", base_, "events", twice});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("twice.csv: line 2: field \"time\""), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("2021-10-31 00:30:00 UT (+02:00) or 2021-10-31 01:30:00 UT (+01:00)"),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("--ambiguous"), std::string::npos);
  EXPECT_TRUE(exported("events").empty());

  for (const auto& [choice, ut] : {std::pair<std::string, std::string>{"earlier", "00:30:00"}, {"later", "01:30:00"}}) {
    const RunResult r = db({"import", base_, "events", twice, "--ambiguous", choice});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(exported("events")["1"].field("ut_time"), ut);
  }
  // Re-imported without the option, the export's UT columns say which.
  const RunResult out = db({"export", base_, "events"});
  EXPECT_EQ(db({"import", base_, "events", input("again.csv", out.out)}).exitCode, 0);
  EXPECT_EQ(exported("events")["1"].field("ut_time"), "01:30:00");
  // UT columns that disagree with the conversion are refused.
  std::string edited = out.out;
  edited.replace(edited.rfind("01:30:00"), 8, "02:30:00");
  const RunResult wrong = db({"import", base_, "events", input("edited.csv", edited)});
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_NE(wrong.err.find("edited.csv: line 2: field \"ut_time\""), std::string::npos) << wrong.err;
  EXPECT_EQ(db({"import", base_, "events", twice, "--ambiguous", "sooner"}).exitCode, 1);
}

TEST_F(LocalTimeTest, WarningsForMeanTimeMidnightAndZeroCoordinatesAndTheirCusps) {
  const RunResult r = db({"import", base_, "events",
                    input("events.csv", std::string(kHeader) +
                                            "1,1,1,1850-06-01,12:00,0,51.0,7.0,Europe/Berlin\n"  // Cologne
                                            "1,2,2,1932-03-19,00:00,21,,,\n"      // midnight UT at Greenwich
                                            "2,1,3,1932-03-19,01:00,0,0,0,Europe/Berlin\n"  // midnight UT again
                                            "2,2,4,1932-03-19,,0,51.48,0,\n")});    // no time stays no time
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("events.csv: line 2: field \"zone\": Europe/Berlin had no standard time yet on 1850-06-01"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("(+00:53:28); for a place elsewhere give zone LMT"), std::string::npos) << r.err;
  for (const char* line : {"line 3: field \"time\"", "line 4: field \"time\"", "line 4: field \"latitude\"",
                           "line 4: field \"longitude\"", "line 5: field \"longitude\""}) {
    EXPECT_NE(r.err.find(std::string("events.csv: ") + line), std::string::npos) << line << "\n" << r.err;
  }
  EXPECT_EQ(r.err.find("line 5: field \"time\""), std::string::npos) << r.err;

  auto rows = exported("events");
  EXPECT_EQ(rows["2"].field("time"), "00:00:00.01");
  EXPECT_EQ(rows["3"].field("ut_time"), "00:00:00.01");
  EXPECT_EQ(rows["3"].field("latitude"), "0.000278");
  EXPECT_EQ(rows["4"].field("time"), "");

  // Midnight UT at Greenwich gets its Ascendant; the event without a time does not.
  ASSERT_EQ(planets({base_, "/e:2", "/p:513"}).exitCode, 0);
  ASSERT_EQ(planets({base_, "/e:1", "/p:513"}).exitCode, 0);
  auto cusps = exported("positions");
  EXPECT_EQ(cusps.count("2"), 1u);
  EXPECT_EQ(cusps.count("3"), 1u);
  EXPECT_EQ(cusps.count("4"), 0u);

  // Greenwich itself imported as a town on the meridian.
  const RunResult towns = db({"import", base_, "towns", input("towns.csv", "town,name,latitude,longitude\n99,Meridian,51.4779,0\n")});
  ASSERT_EQ(towns.exitCode, 0);
  EXPECT_NE(towns.err.find("towns.csv: line 2: field \"longitude\""), std::string::npos) << towns.err;
  EXPECT_EQ(exported("towns", "town")["99"].field("longitude"), "0.000278");
}

TEST_F(LocalTimeTest, JsonLinesTakeTheZoneKeyAndEveryNumberForm) {
  const RunResult r = db({"import", base_, "events",
                    input("events.jsonl",
                          "{\"object\":1.0,\"event\":1e0,\"event_id\":1E1,\"date\":\"1989-01-15\",\"time\":\"18:53\","
                          "\"town\":0,\"latitude\":5.252e1,\"longitude\":1.3405e1,\"zone\":\"Europe/Berlin\"}\n"),
                    "--format", "jsonl"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto rows = exported("events");
  ASSERT_EQ(rows.count("10"), 1u);
  EXPECT_EQ(rows["10"].field("ut_time"), "17:53:00");
  EXPECT_EQ(rows["10"].field("latitude"), "52.520000");
  const RunResult unknown = db({"import", base_, "events", input("bad.jsonl", "{\"object\":1,\"zones\":\"UT\"}\n"), "--format",
                          "jsonl"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.err.find("unknown field \"zones\""), std::string::npos) << unknown.err;
}

TEST_F(LocalTimeTest, AnEventWhoseUtAHostChangedIsExportedInUt) {
  ASSERT_EQ(db({"import", base_, "events",
                input("events.csv", std::string(kHeader) + "1,1,1,1989-01-15,18:53,0,52.52,13.405,Europe/Berlin\n"
                                                             "1,2,2,1989-01-16,18:53,0,52.52,13.405,Europe/Berlin\n"
                                                             "2,1,3,1989-01-17,18:53,0,52.52,13.405,Europe/Berlin\n")})
                .exitCode,
            0);
  // The host moves events 1 and 2 by an hour, in the bytes it owns.
  BaseEngine engine;
  std::string why;
  ASSERT_TRUE(engine.choose(base_, why)) << why;  // the base's own engine: SQLite or the test server
  ErrorPolicy policy;
  RecordFile events(base_ + "data/" + kEventsFileName, engine.manager(), policy);
  ASSERT_EQ(events.open(), 0);
  for (const std::uint8_t id : {std::uint8_t{1}, std::uint8_t{2}}) {
    std::uint8_t key[4] = {id, 0, 0, 0};
    events.setKey(0);
    events.makeKey(key);
    ASSERT_EQ(events.getEqual(), 0);
    events.recordBuffer()[15] = 18;  // hours of the event time
    ASSERT_EQ(events.update(), 0);
  }
  ASSERT_EQ(events.close(), 0);

  const RunResult r = db({"export", base_, "events"});
  ASSERT_EQ(r.exitCode, 0);
  std::istringstream lines(r.err);
  int warnings = 0;
  for (std::string line; std::getline(lines, line);) ++warnings;
  EXPECT_EQ(warnings, 1) << r.err;
  EXPECT_NE(r.err.find("2 events (the first: event_id 1)"), std::string::npos) << r.err;
  auto rows = exported("events");
  EXPECT_EQ(rows["1"].field("time"), "18:53:00");
  EXPECT_EQ(rows["1"].field("zone"), "");
  EXPECT_EQ(rows["1"].field("ut_time"), "18:53:00");
  EXPECT_EQ(rows["3"].field("time"), "18:53:00");
  EXPECT_EQ(rows["3"].field("zone"), "Europe/Berlin");
  EXPECT_EQ(rows["3"].field("ut_time"), "17:53:00");
}

TEST_F(LocalTimeTest, LmtEventsFollowTheirTownWithTheTownsOrNotAtAll) {
  ASSERT_EQ(import("towns", "towns.csv", "town,name,latitude,longitude\n1,East,10,30\n2,Other,10,30\n3,Far,10,10\n")
                .exitCode,
            0);
  // 12:00 LMT at 30 E is 10:00 UT.
  const RunResult r = import("events", "events.csv",
                             std::string(kHeader) +
                                 "1,1,1,1900-06-01,12:00,1,,,LMT\n"            // follows town 1
                                 "1,2,2,1900-06-01,00:00,1,,,LMT\n"            // a local midnight follows too
                                 "1,3,3,1900-06-01,12:00,2,,,LMT\n"            // another town
                                 "1,4,4,1900-06-01,12:00,1,,,+02:00\n"         // not mean time
                                 "1,5,5,1900-06-01,12:00,0,10,30,LMT\n"        // its own place
                                 "1,6,6,1900-06-01,12:00,1,,,LMT\n"            // changed by a host below
                                 "1,7,7,1900-06-01,,1,,,LMT\n"                 // no time: nothing to move
                                 "1,8,8,32767-12-31,23:30,3,,,LMT\n");         // at the end of the years
  ASSERT_EQ(r.exitCode, 0) << r.err;
  hostSetsHours(6, 18);
  const std::string townsBefore = towns();
  const std::string eventsBefore = events();
  const std::string keptBefore = kept();

  // Town 3 moved to 179 W would put event 8 past the last year a record
  // holds: the import is refused on that town's line, and neither town 1
  // nor its events change.
  const RunResult refused =
      import("towns", "moved.csv", "town,name,latitude,longitude\n1,East,10,-60\n3,Far,10,-179\n");
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_TRUE(contains(refused.err, "moved.csv: line 3: field \"longitude\": town 3 moves event_id 8 "
                                    "(32767-12-31 23:30:00 LMT)"))
      << refused.err;
  EXPECT_TRUE(contains(refused.err, "nothing was written")) << refused.err;
  EXPECT_EQ(towns(), townsBefore);
  EXPECT_EQ(events(), eventsBefore);
  EXPECT_EQ(kept(), keptBefore);

  // Town 1 moved to 60 W: 12:00 LMT there is 16:00 UT.
  const RunResult moved = import("towns", "moved.csv", "town,name,latitude,longitude\n1,East,10,-60\n");
  ASSERT_EQ(moved.exitCode, 0) << moved.err;
  EXPECT_TRUE(contains(moved.out, "EVENTS.BTV: 2 events entered in local mean time (LMT)")) << moved.out;
  auto rows = exported("events");
  struct Expected {
    const char* id;
    const char* utDate;
    const char* utTime;
  };
  for (const Expected& e : {Expected{"1", "1900-06-01", "16:00:00"}, {"2", "1900-06-01", "04:00:00"},
                            {"3", "1900-06-01", "10:00:00"}, {"4", "1900-06-01", "10:00:00"},
                            {"5", "1900-06-01", "10:00:00"}, {"6", "1900-06-01", "18:00:00"},
                            {"7", "1900-06-01", ""}}) {
    EXPECT_EQ(rows[e.id].field("ut_date"), e.utDate) << "event_id " << e.id;
    EXPECT_EQ(rows[e.id].field("ut_time"), e.utTime) << "event_id " << e.id;
  }
  EXPECT_EQ(rows["1"].field("time"), "12:00:00");
  EXPECT_EQ(rows["1"].field("zone"), "LMT");
  EXPECT_EQ(rows["6"].field("zone"), "") << "the host's change stands";
  // Taken in UT as the host left it, it keeps no local time.
  ASSERT_EQ(import("events", "six.csv", std::string(kHeader) + "1,6,6,1900-06-01,18:00,1,,,\n").exitCode, 0);

  // The program computes at the new place with the new UT.
  ASSERT_EQ(planets({base_, "/e:1", "/p:257"}).exitCode, 0);
  auto positions = exported("positions");
  EXPECT_EQ(positions["1"].field("time"), "16:00:00");
  EXPECT_EQ(positions["1"].field("longitude"), "-60.000000");

  expectExportImportsBack();
  // The same towns again change nothing.
  const RunResult again = import("towns", "moved.csv", "town,name,latitude,longitude\n1,East,10,-60\n");
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_FALSE(contains(again.out, "EVENTS.BTV")) << again.out;
}

TEST_F(LocalTimeTest, ALocalMidnightKeepsItsTimeAndImportsBack) {
  const RunResult r = import("events", "events.csv",
                             std::string(kHeader) +
                                 "1,1,1,1942-05-15,00:00,0,23.7,90.4,Asia/Dhaka\n"
                                 "1,2,2,1942-05-15,00:00,0,23.7,90.4,+05:30\n"
                                 "1,3,3,1942-05-15,00:00:00.00,0,23.7,90.4,LMT\n"
                                 "1,4,4,1942-05-15,00:00+05:30,0,23.7,90.4,\n"
                                 "1,5,5,1942-05-15,00:00,0,51.5,0,+00:00\n");  // midnight UT too
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto rows = exported("events");
  struct Expected {
    const char* id;
    const char* zone;
    const char* utDate;
    const char* utTime;
  };
  for (const Expected& e : {Expected{"1", "Asia/Dhaka", "1942-05-14", "18:30:00"},
                            {"2", "+05:30", "1942-05-14", "18:30:00"},
                            {"3", "LMT", "1942-05-14", "17:58:24"},  // 90.4 E: 6 h 1 min 36 s
                            {"4", "+05:30", "1942-05-14", "18:30:00"},
                            {"5", "+00:00", "1942-05-15", "00:00:00.01"}}) {
    EXPECT_EQ(rows[e.id].field("date"), "1942-05-15") << "event_id " << e.id;
    EXPECT_EQ(rows[e.id].field("time"), "00:00:00") << "event_id " << e.id;
    EXPECT_EQ(rows[e.id].field("zone"), e.zone) << "event_id " << e.id;
    EXPECT_EQ(rows[e.id].field("ut_date"), e.utDate) << "event_id " << e.id;
    EXPECT_EQ(rows[e.id].field("ut_time"), e.utTime) << "event_id " << e.id;
  }
  expectExportImportsBack();
}

TEST_F(LocalTimeTest, DaysTheCalendarReformSkippedAreRefused) {
  const RunResult refused = import("events", "events.csv",
                                   std::string(kHeader) +
                                       "1,1,1,1582-10-04,12:00,0,41.9,12.5,\n"
                                       "1,2,2,1582-10-05,12:00,0,41.9,12.5,\n"
                                       "1,3,3,1582-10-14,,0,41.9,12.5,\n"
                                       "1,4,4,1582-10-15,12:00,0,41.9,12.5,\n");
  EXPECT_EQ(refused.exitCode, 2);
  for (const char* line : {"line 3: field \"date\": \"1582-10-05\": 5 to 14 October 1582 did not exist",
                           "line 4: field \"date\": \"1582-10-14\""}) {
    EXPECT_TRUE(contains(refused.err, std::string("events.csv: ") + line)) << line << "\n" << refused.err;
  }
  EXPECT_FALSE(contains(refused.err, "line 2")) << refused.err;
  EXPECT_FALSE(contains(refused.err, "line 5")) << refused.err;
  EXPECT_TRUE(exported("events").empty());
  // Either side of the gap is taken, and exported as entered.
  ASSERT_EQ(import("events", "sides.csv",
                   std::string(kHeader) + "1,1,1,1582-10-04,12:00,0,41.9,12.5,\n1,4,4,1582-10-15,12:00,0,41.9,12.5,\n")
                .exitCode,
            0);
  auto rows = exported("events");
  EXPECT_EQ(rows["1"].field("date"), "1582-10-04");
  EXPECT_EQ(rows["4"].field("date"), "1582-10-15");
}

TEST_F(LocalTimeTest, UnusableZoneFilesAndOverlongZoneNamesAreRefused) {
  // A tz database of our own: Berlin cut short (it still starts with
  // TZif), a FIFO where a zone file would be, and Tokyo under a name of 64
  // characters.
  const std::string tz = dir_.file("zoneinfo");
  std::filesystem::create_directories(tz + "/Europe");
  std::filesystem::create_directories(tz + "/Asia");
  std::ifstream berlin("/usr/share/zoneinfo/Europe/Berlin", std::ios::binary);
  ASSERT_TRUE(berlin) << "the system's tz database is missing";
  const std::string whole((std::istreambuf_iterator<char>(berlin)), std::istreambuf_iterator<char>());
  writeFile(tz + "/Europe/Berlin", whole.substr(0, whole.size() / 2));
  ASSERT_EQ(::mkfifo((tz + "/Asia/Pipe").c_str(), 0600), 0);
  const std::string longName = "Asia/" + std::string(59, 'T');
  std::filesystem::copy_file("/usr/share/zoneinfo/Asia/Tokyo", tz + "/" + longName);
  std::filesystem::copy_file("/usr/share/zoneinfo/Asia/Tokyo", tz + "/Asia/Tokyo");

  const std::string rows = std::string(kHeader) + "1,1,1,2020-06-01,12:00,0,52.52,13.405,Europe/Berlin\n" +
                           "1,2,2,2020-06-01,12:00,0,35.7,139.7,Asia/Pipe\n" +
                           "1,3,3,2020-06-01,12:00,0,35.7,139.7," + longName + "\n" +
                           "1,4,4,2020-06-01,12:00,0,35.7,139.7,Asia/Tokyo\n";
  // A FIFO opened for reading would wait for a writer: the import is given
  // time to end, and killed otherwise.
  ::planets::test::Child child(::planets::test::dbBinary(), {"import", base_, "events", input("events.csv", rows)},
                               ::planets::test::ProcessOptions().env({"TZDIR=" + tz}));
  bool ended = false;
  for (int waited = 0; !ended && waited < 60000; waited += 10) {
    ended = !child.running();
    if (!ended) ::usleep(10000);
  }
  if (!ended) child.signal(SIGKILL);
  const int code = child.wait();
  ASSERT_TRUE(ended) << "the import hung on the FIFO";
  EXPECT_EQ(code, 2) << child.err();
  const std::string& err = child.err();
  EXPECT_TRUE(contains(err, "events.csv: line 2: field \"zone\": \"Europe/Berlin\": the zone file " + tz +
                                "/Europe/Berlin cannot be used, it is cut short"))
      << err;
  EXPECT_TRUE(contains(err, "events.csv: line 3: field \"zone\": \"Asia/Pipe\": " + tz +
                                "/Asia/Pipe is not a regular file"))
      << err;
  EXPECT_TRUE(contains(err, "events.csv: line 4: field \"zone\": \"Asia/TTT")) << err;
  EXPECT_TRUE(contains(err, "is longer than 63 characters")) << err;
  EXPECT_FALSE(contains(err, "line 5")) << err;
  EXPECT_TRUE(exported("events").empty());
}

TEST_F(LocalTimeTest, ARepeatedTimeWarnsOfMeanTimeOnlyForItsMeanTimeReading) {
  // Kathmandu went from its mean time, +05:41:16, to +05:30 at midnight
  // into 1920: 23:48:44 to midnight of 1919-12-31 came twice.
  struct Case {
    const char* choice;
    const char* utTime;
    bool warned;
  };
  for (const Case& c : {Case{"later", "18:21:58", false}, Case{"earlier", "18:10:42", true}}) {
    const RunResult r = import("events", "events.csv",
                               std::string(kHeader) + "1,1,1,1919-12-31,23:51:58,0,27.7,85.3,Asia/Kathmandu\n",
                               {"--ambiguous", c.choice});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(contains(r.err, "no standard time yet"), c.warned) << c.choice << ": " << r.err;
    if (c.warned) {
      EXPECT_TRUE(contains(r.err, "(+05:41:16)")) << r.err;
    }
    EXPECT_EQ(exported("events")["1"].field("ut_time"), c.utTime) << c.choice;
  }
}

}  // namespace
}  // namespace planets::tools
