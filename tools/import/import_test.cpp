// planets-db import through the real binaries and record files: one
// transaction per file against kills and interrupts, wrong rows listed up to
// a cap, over-long lines and fields, names transliterated the same under
// every locale, events that bring their objects, and bases that keep working
// when copied.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "files/config.h"
#include "files/file_set.h"
#include "tests/support/binaries.h"
#include "tests/support/process.h"
#include "tests/support/server.h"
#include "tools/cli.h"
#include "tools/db_base.h"
#include "tools/db_test_support.h"
#include "tools/table_text.h"

namespace planets::tools {
namespace {

using ::planets::test::initArgs;

namespace fs = std::filesystem;

using ::planets::test::Child;
using ::planets::test::ProcessOptions;
using ::planets::test::dbBinary;
using ::planets::test::planetsBinary;
using ::planets::test::RunResult;
using ::planets::test::runProgram;

std::string sampleTowns() { return ::planets::test::sourceFile("tools/sample/towns.csv"); }

using test::db;
using test::DbRun;
using test::readFile;
using test::TempDir;
using test::writeFile;

// Every record of the file in key order, in hexadecimal.
std::string dump(const std::string& path) {
  const DbRun r = db({"dump", path});
  EXPECT_EQ(r.code, 0) << r.err;
  return r.out;
}

long fileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

// A base made by planets-db with the sample towns.
std::string makeBase(const std::string& base) {
  EXPECT_EQ(db(initArgs(base)).code, 0);
  EXPECT_EQ(db({"import", base, "towns", sampleTowns()}).code, 0);
  return withSeparator(base);
}

// ---------------------------------------------------------------------------
// All or nothing under kills.

// A base holding 2,000 objects with 4,000 events, and a file of 80,000
// events for 40,000 objects (another seed: the first 4,000 update stored
// events, the rest are new, and 38,000 objects are missing). Each trial
// copies the base, starts the import of the whole file, waits until the
// events' write-ahead log has grown by a given number of bytes (so the
// import is under way however busy the machine is), sends the signal and
// looks at the files: as before, or, when the import finished first, fully
// imported. A kill that lands while the transaction's files are being
// committed may leave the added objects without the events (the order the
// files commit in); that state is accepted for SIGKILL only.
class KilledImport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The trials copy the base directory and watch its write-ahead log: kills
    // of the server's imports and runs are tried by tests/reliability.
    PLANETS_SQLITE_BASES_ONLY("the trials copy SQLite files and watch their write-ahead log");
    dir_ = new TempDir;
    before_ = makeBase(dir_->path() + "/before");
    ASSERT_EQ(db({"sample", before_, "--objects", "2000", "--seed", "7"}).code, 0);
    const std::string csv = dir_->path() + "/csv";
    fs::create_directories(csv);
    ASSERT_EQ(db({"sample", before_, "--objects", "40000", "--seed", "1", "--csv", csv}).code, 0);
    events_ = csv + "/events.csv";

    const std::string after = copyBase("after");
    ASSERT_EQ(db({"import", after, "events", events_}).code, 0);
    eventsBefore_ = new std::string(dump(before_ + "data/" + kEventsFileName));
    objectsBefore_ = new std::string(dump(before_ + "data/" + kObjectsFileName));
    eventsAfter_ = new std::string(dump(after + "data/" + kEventsFileName));
    objectsAfter_ = new std::string(dump(after + "data/" + kObjectsFileName));
    ASSERT_NE(*eventsBefore_, *eventsAfter_);
    ASSERT_NE(*objectsBefore_, *objectsAfter_);
  }
  void SetUp() override { PLANETS_SQLITE_BASES_ONLY("the trials copy SQLite files and watch their write-ahead log"); }
  static void TearDownTestSuite() {
    delete eventsBefore_;
    delete objectsBefore_;
    delete eventsAfter_;
    delete objectsAfter_;
    delete dir_;
  }

  // A copy of the base before the import: the base is relocatable.
  static std::string copyBase(const std::string& name) {
    const std::string copy = dir_->path() + "/" + name + "/";
    fs::copy(before_, copy, fs::copy_options::recursive);
    return copy;
  }

  static TempDir* dir_;
  static std::string before_;
  static std::string events_;
  static std::string* eventsBefore_;
  static std::string* objectsBefore_;
  static std::string* eventsAfter_;
  static std::string* objectsAfter_;
};

TempDir* KilledImport::dir_ = nullptr;
std::string KilledImport::before_;
std::string KilledImport::events_;
std::string* KilledImport::eventsBefore_ = nullptr;
std::string* KilledImport::objectsBefore_ = nullptr;
std::string* KilledImport::eventsAfter_ = nullptr;
std::string* KilledImport::objectsAfter_ = nullptr;

TEST_F(KilledImport, LeavesTheFilesAsBeforeOrFullyImported) {
  struct Trial {
    int signal;
    long walGrowth;  // bytes of the events' log written before the signal
  };
  const Trial trials[] = {{SIGKILL, 64 << 10}, {SIGKILL, 2 << 20}, {SIGINT, 64 << 10},
                          {SIGINT, 2 << 20},   {SIGTERM, 64 << 10}, {SIGTERM, 2 << 20}};
  int interrupted = 0;
  int n = 0;
  for (const Trial& t : trials) {
    const std::string base = copyBase("trial-" + std::to_string(++n));
    const std::string wal = base + "data/" + kEventsFileName + "-wal";
    const std::string tmp = base + "tmp";
    fs::create_directories(tmp);
    const long walAtStart = fileSize(wal);
    // The signal waits for the events' log to grow, which it does while the
    // import runs only once the written file's page cache spills: keep that
    // cache small, as it is where memory is short.
    Child child(dbBinary(), {"import", base, "events", events_},
                ProcessOptions().env({"TMPDIR=" + tmp, "PLANETS_CACHE_MIB=1"}));
    while (child.running() && fileSize(wal) < walAtStart + t.walGrowth) ::usleep(1000);
    child.signal(t.signal);
    const int code = child.wait();
    const std::string err = child.err();
    const std::string events = dump(base + "data/" + kEventsFileName);
    const std::string objects = dump(base + "data/" + kObjectsFileName);
    const std::string what = "signal " + std::to_string(t.signal) + " after " + std::to_string(t.walGrowth) +
                             " bytes: " + err;
    if (code == 0 && !child.endedBySignal()) {
      // The import ended before the signal came.
      EXPECT_TRUE(events == *eventsAfter_ && objects == *objectsAfter_) << what;
      continue;
    }
    ++interrupted;
    if (t.signal == SIGKILL) {
      ASSERT_TRUE(child.endedBySignal()) << what;
      EXPECT_TRUE(events == *eventsBefore_ || events == *eventsAfter_) << what;
      EXPECT_TRUE(objects == *objectsBefore_ || objects == *objectsAfter_) << what;
      if (events == *eventsAfter_) {
        EXPECT_EQ(objects, *objectsAfter_) << what;
      }
    } else {
      ASSERT_FALSE(child.endedBySignal()) << what;
      EXPECT_EQ(code, 128 + t.signal) << what;
      EXPECT_NE(err.find(t.signal == SIGINT ? "interrupted by SIGINT" : "interrupted by SIGTERM"),
                std::string::npos)
          << what;
      EXPECT_NE(err.find("nothing was written"), std::string::npos) << what;
      EXPECT_EQ(events, *eventsBefore_) << what;
      EXPECT_EQ(objects, *objectsBefore_) << what;
      // The file of seen keys went with the rolled-back import.
      EXPECT_TRUE(fs::is_empty(tmp)) << what;
    }
    if (t.signal == SIGKILL) {
      // The killed import could not remove its seen keys; the next import
      // removes them with its own. What the kill left takes the same import.
      EXPECT_FALSE(fs::is_empty(tmp)) << what;
      const RunResult again = runProgram(dbBinary(), {"import", base, "events", events_},
                                         ProcessOptions().env({"TMPDIR=" + tmp}));
      EXPECT_EQ(again.exitCode, 0) << what << again.err;
      EXPECT_TRUE(fs::is_empty(tmp)) << what;
      EXPECT_EQ(dump(base + "data/" + kEventsFileName), *eventsAfter_) << what;
    }
  }
  // The early signals come while the rows are still being written, on any machine.
  EXPECT_GE(interrupted, 3);
}

// ---------------------------------------------------------------------------
// What is refused, and how it is shown.

class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override { base_ = makeBase(dir_.path() + "/base"); }
  std::string input(const std::string& name, const std::string& text) {
    const std::string path = dir_.path() + "/" + name;
    writeFile(path, text);
    return path;
  }
  std::string events() { return dump(base_ + "data/" + kEventsFileName); }

  TempDir dir_;
  std::string base_;
};

TEST_F(ImportTest, WrongRowsAreListedUpToTwentyAndNothingIsWritten) {
  std::string text = "object,event,event_id,date,time,town\n1,1,1,2000-01-01,12:00,1\n";
  for (int k = 0; k < 25; ++k) text += "2," + std::to_string(k + 1) + "," + std::to_string(k + 10) + ",2000-13-01,,1\n";
  text += "3,1,99,2000-01-01,12:00,1\n";
  const std::string before = events();
  const DbRun r = db({"import", base_, "events", input("bad.csv", text)});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("bad.csv: line 3: field \"date\""), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("bad.csv: line 22: field \"date\""), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("line 23:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("... and 5 more\nnothing was written"), std::string::npos) << r.err;
  EXPECT_EQ(events(), before);
}

TEST_F(ImportTest, LongLinesAndFieldsAreRefusedShortly) {
  const std::string header = "object,event,event_id,date,time,town\n";
  struct Case {
    std::string what;
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a line over 64 KiB", header + "1,1,1,2000-01-01,,1\n1,2,2," + std::string(70000, '9') + ",,1\n",
       "in.csv: line 3: longer than 65536 bytes"},
      {"a quoted field whose lines pass 64 KiB together",
       header + "1,1,1,2000-01-01,,\"" + std::string(40000, 'x') + "\n" + std::string(40000, 'x') + "\"\n",
       "in.csv: line 2: a row longer than 65536 bytes"},
      {"a header field of 50,000 bytes", "object," + std::string(50000, 'q') + "\n1\n",
       "in.csv: line 1: unknown column \"" + std::string(60, 'q') + "...\" (50000 bytes)"},
      {"a date of 5,000 bytes", header + "1,1,1," + std::string(5000, '7') + ",,1\n",
       "field \"date\": \"" + std::string(60, '7') + "...\" (5000 bytes) is not a date"},
      {"zero bytes", std::string(100000, '\0'), "in.csv: line 1: a zero byte: not a text file"},
  };
  const std::string before = events();
  for (const Case& c : cases) {
    const DbRun r = db({"import", base_, "events", input("in.csv", c.text)});
    EXPECT_EQ(r.code, 2) << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << r.err.substr(0, 400);
    EXPECT_LT(r.err.size(), 600u) << c.what;
  }
  EXPECT_EQ(events(), before);
}

// ---------------------------------------------------------------------------
// Names, objects, copies.

TEST_F(ImportTest, NamesCodePage866LacksAreWrittenPlainTheSameUnderEveryLocale) {
  const std::string towns = input("towns.csv",
                                  "town,name,latitude,longitude\n"
                                  "60,Zürich,47.37,8.54\n"
                                  "61,Москва,55.75,37.62\n"
                                  "62,Tromsø,69.65,18.96\n");
  std::string first;
  for (const char* locale : {"LC_ALL=C", "LC_ALL=C.UTF-8", "LC_ALL=de_DE.UTF-8"}) {
    const std::string base = makeBase(dir_.path() + "/" + locale);
    const RunResult imported = runProgram(dbBinary(), {"import", base, "towns", towns}, ProcessOptions().env({locale}));
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    const std::string& err = imported.err;
    EXPECT_NE(err.find("towns.csv: 2 names had letters that code page 866 lacks, written with plain letters "
                       "(the first on line 2)"),
              std::string::npos)
        << err;
    const std::string exported = db({"export", base, "towns"}).out;
    EXPECT_NE(exported.find("60,Zurich,"), std::string::npos) << exported;
    EXPECT_NE(exported.find("61,Москва,"), std::string::npos) << exported;
    EXPECT_NE(exported.find("62,Tromso,"), std::string::npos) << exported;
    const std::string stored = dump(base + kTownsFileName);
    if (first.empty()) first = stored;
    EXPECT_EQ(stored, first) << locale;
  }
}

TEST_F(ImportTest, EventsOfMissingObjectsBringThemAndAreComputed) {
  ASSERT_EQ(db({"import", base_, "objects", input("objects.csv", "object\n7\n")}).code, 0);
  const std::string text =
      "object,event,event_id,date,time,town\n"
      "7,1,71,1950-06-01,10:00,1\n"
      "8,1,81,1960-06-01,11:00,2\n"
      "8,2,82,1961-06-01,12:00,3\n"
      "9,1,91,1970-06-01,13:00,4\n";
  const DbRun r = db({"import", base_, "events", input("events.csv", text)});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("OBJECTS.BTV: 2 added for events whose object was not there"), std::string::npos) << r.out;
  EXPECT_EQ(db({"export", base_, "objects"}).out, "object,name\n7,\n8,\n9,\n");
  // Again: nothing is added a second time.
  const DbRun again = db({"import", base_, "events", input("events.csv", text)});
  EXPECT_EQ(again.out.find("OBJECTS.BTV"), std::string::npos) << again.out;

  if (!fs::exists(planetsBinary())) GTEST_SKIP() << "no planets binary at " << planetsBinary();
  const RunResult run = runProgram(planetsBinary(), {base_, "/e:1", "/p:257"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string positions = db({"export", base_, "positions"}).out;
  for (const char* object : {"\n7,71,", "\n8,81,", "\n9,91,"}) {
    EXPECT_NE(positions.find(object), std::string::npos) << object << "\n" << positions;
  }
}

// A base made by init, at a depth whose absolute data directory would not
// fit the 79 characters of ORNICA.CFG, copied with everything in it: the
// copy's runs and imports write into the copy.
TEST(RelocatableBase, ACopiedBaseWritesIntoItsOwnDataDirectory) {
  PLANETS_SQLITE_BASES_ONLY("a copied server base names the same schema: planets-db copy moves those");
  if (!fs::exists(planetsBinary())) GTEST_SKIP() << "no planets binary at " << planetsBinary();
  TempDir dir;
  const std::string deep = dir.path() + "/" + std::string(60, 'a') + "/" + std::string(60, 'b');
  const std::string original = makeBase(deep + "/original");
  ASSERT_TRUE(fs::exists(original + kRelativeDataMarkerName));
  ASSERT_EQ(db({"sample", original, "--objects", "20"}).code, 0);
  const std::string copy = deep + "/copy/";
  fs::copy(original, copy, fs::copy_options::recursive);

  // Started elsewhere: the data directory is found from the base, not the
  // working directory.
  const RunResult run = runProgram(planetsBinary(), {copy, "/e:1", "/p:258"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(fs::exists(copy + "data/" + kPositionsFileName));
  EXPECT_FALSE(fs::exists(original + "data/" + kPositionsFileName));

  const std::string originalEvents = dump(original + "data/" + kEventsFileName);
  const std::string more = dir.path() + "/more.csv";
  writeFile(more, "object,event,event_id,date,time,town\n21,1,2101,1999-09-09,09:09,1\n");
  ASSERT_EQ(db({"import", copy, "events", more}).code, 0);
  EXPECT_EQ(dump(original + "data/" + kEventsFileName), originalEvents);
  EXPECT_NE(dump(copy + "data/" + kEventsFileName), originalEvents);
}

}  // namespace
}  // namespace planets::tools
