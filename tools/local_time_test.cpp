// Events entered in local time, through the real planets-db and planets
// binaries on a real base: the UT stored for each zone form, the refusals of
// skipped and repeated clock times, the warnings for pre-standard-time
// dates and for nudged midnights and zero coordinates (whose events then get
// their cusps), the export of the entered times and its re-import, and an
// event whose UT a host changed afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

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

// Binary mode keeps the newlines as given, and truncation lets a later file of the same name
// replace an earlier one.
void writeFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

// Each test gets its own temporary base with the sample towns and the objects 1 and 2 in it, so
// the event rows can name an object and a town that exist. The helpers run the real binaries and
// hand back exit code and output.
class LocalTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing slash matters: dump() and the record file opened in the last test append
    // "data/" straight to it.
    base_ = dir_.file("base/");
    // ASSERT stops the setup at the first failure. The order counts, since both imports need the
    // base that init makes.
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
    // The column names come from the export's own first line, so a test can ask for a column by
    // name whatever its place. The split is at plain commas, without regard to quotes.
    std::stringstream header(r.out.substr(0, r.out.find('\n')));
    for (std::string c; std::getline(header, c, ',');) columns.push_back(c);
    std::istringstream in(r.out);
    std::string error;
    const auto rows = readTable(in, TextFormat::Csv, columns, error);
    EXPECT_TRUE(rows) << error;
    std::map<std::string, TableRow> byKey;
    if (rows) {
      // Rows that share a key replace one another and the last one stays. An event with several
      // position records therefore counts once, and its date and time are read from the last of
      // them.
      for (const TableRow& row : *rows) byKey[std::string(row.field(keyColumn))] = row;
    }
    return byKey;
  }

  // The dumped text of a file in the data directory; comparing two dumps shows whether an import
  // changed the stored records.
  std::string dump(const std::string& file) { return db({"dump", base_ + "data/" + file}).out; }

  ::planets::test::TempDir dir_{"planets-local-time"};
  std::string base_;
};

// Nine columns, which the rows below fill by position. An empty field still needs its comma, as in
// the rows that give no town or zone.
const char* kHeader = "object,event,event_id,date,time,town,latitude,longitude,zone\n";

// Imports one event per zone form, compares the UT columns of the export, then lets the program
// compute from two of the events and sends the export back through import.
TEST_F(LocalTimeTest, EachZoneFormGivesTheUtTheProgramComputesWith) {
  struct Case {
    const char* row;  // event_id first; object 1
    const char* utDate;
    const char* utTime;
  };
  // Local time less the offset gives the UT. In row 5 the longitude 13.405 counts 4 minutes a
  // degree, 53m37.2s, so 12:00 becomes 11:06:22.80. In row 6 131:53:08 gives 8h47m32.53s and so
  // 03:12:27.47. Row 10 uses Berlin's mean time of 53m28s, which takes 00:30 back to 23:36:32 of
  // the day before.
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
  // The event number counts up with the rows and equals the event_id each row begins with. The /e:
  // runs below rely on that, and the final count of 11 is what the re-import must report as
  // unchanged.
  for (const Case& c : cases) csv += "1," + std::to_string(++event) + "," + c.row + "\n";
  const RunResult imported = db({"import", base_, "events", input("events.csv", csv)});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;

  auto rows = exported("events");
  for (const Case& c : cases) {
    // The id is the text before the first comma: "10,1500-03-01,..." gives "10".
    const std::string id = std::string(c.row).substr(0, std::string(c.row).find(','));
    EXPECT_EQ(rows[id].field("ut_date"), c.utDate) << c.row;
    EXPECT_EQ(rows[id].field("ut_time"), c.utTime) << c.row;
  }
  EXPECT_EQ(rows["1"].field("date"), "1989-01-15");
  EXPECT_EQ(rows["1"].field("time"), "18:53:00");
  EXPECT_EQ(rows["1"].field("zone"), "Europe/Berlin");
  // An offset written behind the time comes back in the zone column, while Z comes back as an
  // empty zone, which stands for UT.
  EXPECT_EQ(rows["8"].field("zone"), "+01:00");
  EXPECT_EQ(rows["9"].field("zone"), "");

  // The program reads the UT: the Sun's records carry it.
  ASSERT_EQ(planets({base_, "/e:7", "/p:257"}).exitCode, 0);
  // Events 7 and 4 are picked because their UT falls on another day than the local date, one later
  // and one earlier. A program that read the local time would show 2021-06-30 and 2001-01-01 here.
  ASSERT_EQ(planets({base_, "/e:4", "/p:257"}).exitCode, 0);
  auto positions = exported("positions");
  EXPECT_EQ(positions["7"].field("date"), "2021-07-01");
  EXPECT_EQ(positions["7"].field("time"), "00:30:00");
  EXPECT_EQ(positions["4"].field("date"), "2000-12-31");
  EXPECT_EQ(positions["4"].field("time"), "23:30:00");

  // An export imports back to the same bytes, in both forms.
  for (const std::string format : {"csv", "jsonl"}) {
    // The dumps are taken before the import of each form, so a change made by either form shows up
    // in that form's own comparison.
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

// Berlin's clocks change at 01:00 UT on both days. On 2021-03-28 they jump from 02:00 to 03:00, so
// 02:30 is missing; on 2021-10-31 they go back from 03:00 to 02:00, so 02:30 comes twice.
TEST_F(LocalTimeTest, SkippedAndRepeatedClockTimes) {
  const std::string gap = input("gap.csv", std::string(kHeader) + "1,1,1,2021-03-28,02:30,0,52.52,13.405,Europe/Berlin\n");
  const std::string twice =
      input("twice.csv", std::string(kHeader) + "1,1,1,2021-10-31,02:30,0,52.52,13.405,Europe/Berlin\n");
  // The gap is refused with the option as well: --ambiguous chooses between two times that both
  // occurred and cannot supply one that did not.
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--ambiguous", "earlier"}}) {
    std::vector<std::string> args = {"import", base_, "events", gap};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult r = db(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("gap.csv: line 2: field \"time\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("did not occur"), std::string::npos) << r.err;
    // The message offers 02:30 read with the offset before the change, 02:30 - 2h = 00:30 UT, and
    // with the one after it, 02:30 - 1h = 01:30 UT.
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
  // Neither refused file left an event behind.
  EXPECT_TRUE(exported("events").empty());

  // The order of the choices matters: both imports write event 1, and the base must end with the
  // later reading, 01:30:00, for the checks after the loop.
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
  // The entered time is 02:30:00, so the last "01:30:00" in the text is the ut_time. The
  // replacement, 02:30:00 UT, matches neither of the two possible readings.
  edited.replace(edited.rfind("01:30:00"), 8, "02:30:00");
  const RunResult wrong = db({"import", base_, "events", input("edited.csv", edited)});
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_NE(wrong.err.find("edited.csv: line 2: field \"ut_time\""), std::string::npos) << wrong.err;
  // A bad option value ends with 1, a wrong usage, where refused data ends with 2.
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
  // Midnight moves by a hundredth of a second, and a zero coordinate by one arc second: 1/3600 of
  // a degree is 0.000278. For event 3 it is the UT that is moved, since its local time is 01:00.
  EXPECT_EQ(rows["2"].field("time"), "00:00:00.01");
  EXPECT_EQ(rows["3"].field("ut_time"), "00:00:00.01");
  EXPECT_EQ(rows["3"].field("latitude"), "0.000278");
  EXPECT_EQ(rows["4"].field("time"), "");

  // Midnight UT at Greenwich gets its Ascendant; the event without a time does not.
  ASSERT_EQ(planets({base_, "/e:2", "/p:513"}).exitCode, 0);
  // /e: takes the event number within an object, not the event_id. Number 2 covers the ids 2 and
  // 4, number 1 the ids 1 and 3, so the two runs reach all four events and the missing positions
  // of id 4 come from its missing time.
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

// Whole-number fields accept a fraction or exponent as long as the value is whole: 1E1 is event_id
// 10, and 5.252e1 is latitude 52.52.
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
  // A misspelt key is refused rather than skipped; otherwise "zones" would silently leave the
  // event without its zone.
  const RunResult unknown = db({"import", base_, "events", input("bad.jsonl", "{\"object\":1,\"zones\":\"UT\"}\n"), "--format",
                          "jsonl"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.err.find("unknown field \"zones\""), std::string::npos) << unknown.err;
}

// Events 1 and 2 are changed behind the back of the kept local times, while event 3 stays as
// imported to show that its entered time is still exported.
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
    // The event id as a 32-bit key, low byte first; ids below 256 need just the first byte.
    std::uint8_t key[4] = {id, 0, 0, 0};
    events.setKey(0);
    events.makeKey(key);
    ASSERT_EQ(events.getEqual(), 0);
    // The stored UT was 17:53, an hour behind Berlin's 18:53. Setting the hour to 18 makes it
    // 18:53 UT, which no longer agrees with the kept time.
    events.recordBuffer()[15] = 18;  // hours of the event time
    ASSERT_EQ(events.update(), 0);
  }
  // Closed before the export, which runs as a process of its own and opens the file itself.
  ASSERT_EQ(events.close(), 0);

  const RunResult r = db({"export", base_, "events"});
  ASSERT_EQ(r.exitCode, 0);
  std::istringstream lines(r.err);
  int warnings = 0;
  // Both changed events must share one warning line, which gives their count and the first id.
  for (std::string line; std::getline(lines, line);) ++warnings;
  EXPECT_EQ(warnings, 1) << r.err;
  EXPECT_NE(r.err.find("2 events (the first: event_id 1)"), std::string::npos) << r.err;
  auto rows = exported("events");
  EXPECT_EQ(rows["1"].field("time"), "18:53:00");
  // The new UT happens to read 18:53:00, just like the local time once entered, so the time column
  // proves nothing by itself. The empty zone shows that the export gave UT.
  EXPECT_EQ(rows["1"].field("zone"), "");
  EXPECT_EQ(rows["1"].field("ut_time"), "18:53:00");
  EXPECT_EQ(rows["3"].field("time"), "18:53:00");
  EXPECT_EQ(rows["3"].field("zone"), "Europe/Berlin");
  EXPECT_EQ(rows["3"].field("ut_time"), "17:53:00");
}

}  // namespace
}  // namespace planets::tools
