// A towns import that moves the events entered in LMT at its towns, killed
// with SIGKILL at a drawn moment: the towns, the events and their kept local
// times are found all as before or all changed, or else the import's mark
// is left, the program refuses to run over the base with one line, and the
// next planets-db compute or import completes the move.
//
// The moments are calls of the import, not times: the kill comes from
// inside the process (kill_at_call.c, preloaded) at its N-th sync of a file
// on SQLite, where each commit ends with one, or after its N-th message to
// the PostgreSQL server. On SQLite every sync of the import is a trial, so
// the kills that fall between the commits of the three files are there on
// any machine, however loaded.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "files/towns_move.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/binaries.h"

namespace planets::reliability {
namespace {

constexpr const char* kTowns = "town,name,latitude,longitude\n1,East,10,30\n2,West,10,10\n3,Still,10,5\n";
// Towns 1 and 2 move; 3 stays.
constexpr const char* kMoved = "town,name,latitude,longitude\n1,East,10,-60\n2,West,10,20\n3,Still,10,5\n";

std::string eventsText() {
  std::string text = "object,event,event_id,date,time,town,latitude,longitude,zone\n";
  for (int i = 1; i <= 200; ++i) {
    // LMT at towns 1 and 2 (they follow), LMT at town 3 and UT at town 1
    // (they stay).
    const int town = i % 4 == 0 ? 3 : 1 + i % 2;
    const char* zone = i % 10 == 5 ? "" : "LMT";
    text += std::to_string(i) + ",1," + std::to_string(i) + ",1900-06-01,12:00," + std::to_string(town) + ",,," +
            zone + "\n";
  }
  return text;
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The three files a towns import writes, each as its dump.
struct Stored {
  std::string towns, events, kept;
};

Stored storedIn(const SampleBase& base) {
  auto dump = [](const std::string& path) {
    const RunResult r = runTool(dbToolPath(), {"dump", path});
    EXPECT_EQ(r.exitCode, 0) << path << ": " << r.err;
    return r.out;
  };
  return {dump(base.base() + "TOWNS.DSC"), dump(base.data() + "EVENTS.BTV"), dump(base.data() + "LOCALTIM.BTV")};
}

// The marks (not their hidden side files) in the base directory.
int marksIn(const SampleBase& base) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(base.base())) {
    if (entry.path().filename().string().rfind(kTownsMovePrefix, 0) == 0) ++n;
  }
  return n;
}

// The environment that kills the import at `at` ("sync:N", "send:N";
// "sync:0" kills at no call) and, with `countFile`, counts its calls.
std::vector<std::string> killEnvironment(const std::string& at, const std::string& countFile = "") {
  std::vector<std::string> env = {"LD_PRELOAD=" + test::binaryDir() + "/tests/reliability/libkill_at_call.so",
                                  "PLANETS_KILL_AT=" + at};
  if (!countFile.empty()) env.push_back("PLANETS_KILL_COUNT=" + countFile);
  // A sanitizer's runtime wants to be loaded first; the preloaded library
  // comes before it and intercepts nothing it needs.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") +
                "verify_asan_link_order=0");
  return env;
}

// A client killed after it sent a COMMIT leaves its session at work in the
// server, which carries the COMMIT out: what the base holds is known once
// the session (found by its application name) has ended.
void awaitServerSessionEnd(const std::string& applicationName) {
  PGconn* c = PQconnectdb(testServer().c_str());
  ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
  const char* values[] = {applicationName.c_str()};
  bool ended = false;
  for (int wait = 0; wait < 60000 && !ended; wait += 10) {
    PGresult* r = PQexecParams(c, "SELECT count(*) FROM pg_stat_activity WHERE application_name = $1", 1, nullptr,
                               values, nullptr, nullptr, 0);
    ended = PQresultStatus(r) == PGRES_TUPLES_OK && std::string(PQgetvalue(r, 0, 0)) == "0";
    PQclear(r);
    if (!ended) ::usleep(10000);
  }
  PQfinish(c);
  EXPECT_TRUE(ended) << "the killed import's server session did not end within a minute";
}

class TownsMoveKill : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam() && testServer().empty()) GTEST_SKIP() << kNoServerMessage;
  }

  // A base with the towns and their events, before the move.
  std::unique_ptr<SampleBase> makeBase() {
    auto base = std::make_unique<SampleBase>(-1, 0, GetParam());
    for (const auto& [kind, file] : {std::pair{"towns", towns_}, {"events", events_}}) {
      const RunResult r = runTool(dbToolPath(), {"import", base->base(), kind, file});
      EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    return base;
  }

  test::TempDir dir_{"planets-towns-move"};
  std::string towns_ = dir_.path() + "/towns.csv";
  std::string events_ = dir_.path() + "/events.csv";
  std::string moved_ = dir_.path() + "/moved.csv";
  std::string objects_ = dir_.path() + "/objects.csv";
};

TEST_P(TownsMoveKill, KilledImportsLeaveTownsAndEventsAgreeingOrAMarkThatTheNextCommandCompletes) {
  const bool onServer = GetParam();
  writeText(towns_, kTowns);
  writeText(events_, eventsText());
  writeText(moved_, kMoved);
  writeText(objects_, "object,name\n1000,Late\n");

  // The import run to its end: what it stores, and how many calls it makes.
  std::unique_ptr<SampleBase> reference = makeBase();
  const Stored before = storedIn(*reference);
  const std::string countFile = dir_.path() + "/calls";
  const RunResult whole = test::runProgram(dbToolPath(), {"import", reference->base(), "towns", moved_},
                                           test::ProcessOptions().env(killEnvironment("sync:0", countFile)));
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  ASSERT_NE(whole.out.find("130 events entered in local mean time (LMT) at these towns moved"), std::string::npos)
      << whole.out;
  const Stored after = storedIn(*reference);
  ASSERT_NE(after.towns, before.towns);
  ASSERT_NE(after.events, before.events);
  ASSERT_NE(after.kept, before.kept);
  long syncs = 0;
  long sends = 0;
  ASSERT_EQ(std::sscanf(readFileBytes(countFile).c_str(), "sync %ld send %ld", &syncs, &sends), 2);
  reference.reset();

  // SQLite: every sync. PostgreSQL: messages drawn, and the last ones (the
  // commit among them).
  std::vector<std::string> moments;
  if (!onServer) {
    ASSERT_GT(syncs, 0);
    for (long k = 1; k <= syncs; ++k) moments.push_back("sync:" + std::to_string(k));
  } else {
    ASSERT_GT(sends, 3);
    std::mt19937 random(testSeed());
    std::set<long> drawn = {sends - 2, sends - 1, sends};
    while (drawn.size() < 9) drawn.insert(std::uniform_int_distribution<long>(1, sends)(random));
    for (const long k : drawn) moments.push_back("send:" + std::to_string(k));
  }

  int townsAlone = 0;      // towns stored, their events not
  int keptTimesLeft = 0;   // towns and events stored, the kept times not
  int killed = 0;
  std::map<std::string, int> seen;  // kills by what they left
  for (std::size_t trial = 0; trial < moments.size(); ++trial) {
    SCOPED_TRACE("killed at " + moments[trial]);
    std::unique_ptr<SampleBase> base = makeBase();
    std::vector<std::string> env = killEnvironment(moments[trial]);
    const std::string session = "planets-towns-move-" + std::to_string(::getpid()) + "-" + std::to_string(trial);
    env.push_back("PGAPPNAME=" + session);
    const RunResult import =
        test::runProgram(dbToolPath(), {"import", base->base(), "towns", moved_}, test::ProcessOptions().env(env));
    if (onServer) awaitServerSessionEnd(session);
    if (import.exitCode != 128 + SIGKILL) {
      EXPECT_EQ(import.exitCode, 0) << import.err;  // the moment came after its end
    } else {
      ++killed;
    }
    if (!onServer) {
      for (const std::string& path :
           {base->base() + "TOWNS.DSC", base->data() + "EVENTS.BTV", base->data() + "LOCALTIM.BTV"}) {
        EXPECT_TRUE(integrityOk(path)) << path;
      }
    }

    // Each file as before or as after, never anything else.
    const Stored left = storedIn(*base);
    auto stateOf = [](const std::string& now, const std::string& was, const std::string& will) {
      return now == will ? 'N' : now == was ? 'O' : '?';
    };
    const std::string states = {stateOf(left.towns, before.towns, after.towns),
                                stateOf(left.events, before.events, after.events),
                                stateOf(left.kept, before.kept, after.kept)};
    SCOPED_TRACE("towns, events, kept times: " + states);
    ASSERT_EQ(states.find('?'), std::string::npos);
    seen[states] += import.exitCode == 128 + SIGKILL ? 1 : 0;
    if (states == "NOO") ++townsAlone;
    if (states == "NNO") ++keptTimesLeft;
    const bool agree = states == "OOO" || states == "NNN";
    const int marks = marksIn(*base);
    if (onServer) {
      EXPECT_TRUE(agree) << "a server commits the three as one";
      EXPECT_EQ(marks, 0);
    } else {
      EXPECT_LE(marks, 1);
      if (!agree) {
        EXPECT_EQ(marks, 1) << "towns and events that disagree leave the mark";
      }
    }

    // The program refuses to compute from events that may be stale.
    const std::vector<std::string> oneObject = {"/o:1", "/e:1", "/p:257"};
    const RunResult run = base->run(oneObject);
    if (marks != 0) {
      EXPECT_EQ(run.exitCode, 2) << run.err;
      EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
      EXPECT_NE(run.err.find("a towns import ended while it stored its towns"), std::string::npos) << run.err;
      EXPECT_EQ(base->dump("PLANETS.TMP"), "") << "nothing was computed";
      // Nor does a study place the bodies from such events.
      const RunResult study =
          runTool(dbToolPath(), {"study", base->base(), "--event", "1", "--body", "sun", "--controls", "10"});
      EXPECT_EQ(study.exitCode, 2) << study.err;
      EXPECT_NE(study.err.find("a towns import ended while it stored its towns"), std::string::npos) << study.err;
      // Nor does a copy carry them into a base without the mark.
      const std::string copyTo = base->root() + "/copy";
      ASSERT_EQ(runTool(dbToolPath(), {"init", copyTo}).exitCode, 0);
      const RunResult copy = runTool(dbToolPath(), {"copy", base->base(), copyTo});
      EXPECT_EQ(copy.exitCode, 2) << copy.err;
      EXPECT_NE(copy.err.find("completes the move; nothing was copied"), std::string::npos) << copy.err;
    } else {
      EXPECT_EQ(run.exitCode, 0) << run.err;
    }

    // compute and an import each complete it.
    const RunResult next =
        trial % 2 == 0
            ? runTool(dbToolPath(), {"compute", base->base(), "--event", "1", "--object", "1", "--bodies", "sun"})
            : runTool(dbToolPath(), {"import", base->base(), "objects", objects_});
    ASSERT_EQ(next.exitCode, 0) << next.err;
    EXPECT_EQ(next.err.find("a towns import of this base ended while it stored") != std::string::npos, marks != 0)
        << next.err;
    EXPECT_EQ(marksIn(*base), 0);
    const Stored completed = storedIn(*base);
    const Stored& expected = left.towns == after.towns ? after : before;
    EXPECT_EQ(dumpDifference(expected.events, completed.events), "");
    EXPECT_EQ(dumpDifference(expected.kept, completed.kept), "");
    EXPECT_EQ(base->run(oneObject).exitCode, 0);

    // The user imports the towns again: everything as after.
    ASSERT_EQ(runTool(dbToolPath(), {"import", base->base(), "towns", moved_}).exitCode, 0);
    const Stored again = storedIn(*base);
    EXPECT_EQ(again.towns, after.towns);
    EXPECT_EQ(dumpDifference(after.events, again.events), "");
    EXPECT_EQ(dumpDifference(after.kept, again.kept), "");
  }
  EXPECT_GT(killed, 0);
  if (!onServer) {
    // The kills fell between the commits: the states the mark is for.
    EXPECT_GT(townsAlone, 0);
    EXPECT_GT(keptTimesLeft, 0);
  }
  // On a server the kills fall before and after the one commit.
  EXPECT_GT(seen["OOO"], 0);
  EXPECT_GT(seen["NNN"], 0);
  std::cerr << "towns import kills at " << moments.size() << " moments:";
  for (const auto& [states, n] : seen) std::cerr << " " << states << " " << n;
  std::cerr << " (towns, events, kept times: O as before, N changed)\n";
}

INSTANTIATE_TEST_SUITE_P(Engines, TownsMoveKill, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Postgres" : "Sqlite"; });

}  // namespace
}  // namespace planets::reliability
