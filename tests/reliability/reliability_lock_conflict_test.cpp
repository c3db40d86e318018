// Another program holding the write lock of PLANETS.TMP: for a few seconds
// the run waits (the error policy retries five times, five seconds apart) and
// finishes; past the five retries the run ends through the shutdown path
// with exit code 3 and one line on standard error, its files closed and the
// stored results untouched. On SQLite files and on a base in a PostgreSQL
// server, where the lock is the file's writer lock on the server; there,
// a connection lost while the run waits ends it with exit code 3 as well.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "engine/pg_uri.h"
#include "tests/e2e_util.h"
#include "tests/reliability/reliability_support.h"

namespace planets::reliability {
namespace {

// A session on the test server that holds, in an open transaction, the
// writer lock of the base's data/PLANETS.TMP (the engine's key: the schema
// and the file's table). nullptr when it cannot be taken.
PGconn* serverLock(const SampleBase& base) {
  PGconn* c = PQconnectdb(testServer().c_str());
  std::string directory = base.base();
  directory.pop_back();  // the schema is derived from the directory without its separator
  const std::string schema = pgSchemaForBase(directory);
  const char* values[] = {schema.c_str()};
  bool held = PQstatus(c) == CONNECTION_OK;
  if (held) {
    PQclear(PQexec(c, "BEGIN"));
    PGresult* r = PQexecParams(c,
                               ("SELECT pg_advisory_xact_lock(hashtextextended($1 || '.rf_record_' || file_id, 1)) "
                                "FROM " + schema + ".rf_file WHERE name = 'data/PLANETS.TMP'")
                                   .c_str(),
                               1, nullptr, values, nullptr, nullptr, 0);
    held = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
    PQclear(r);
  }
  if (!held) {
    PQfinish(c);
    return nullptr;
  }
  return c;
}

// A child process that takes the write lock of PLANETS.TMP (on SQLite,
// BEGIN IMMEDIATE on the file; on a server base, the file's writer lock in
// an open transaction), holds it for holdMs and then commits; the
// constructor returns once the lock is held.
class LockHolder {
 public:
  LockHolder(const SampleBase& base, int holdMs) {
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      char ok = '0';
      if (base.onServer()) {
        PGconn* c = serverLock(base);
        ok = c != nullptr ? '1' : '0';
        (void)!::write(ready[1], &ok, 1);
        ::usleep(static_cast<useconds_t>(holdMs) * 1000);
        if (c != nullptr) {
          PQclear(PQexec(c, "COMMIT"));
          PQfinish(c);
        }
        ::_exit(ok == '1' ? 0 : 1);
      }
      sqlite3* db = nullptr;
      if (sqlite3_open_v2((base.data() + "PLANETS.TMP").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
          sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
        ok = '1';
      }
      (void)!::write(ready[1], &ok, 1);
      ::usleep(static_cast<useconds_t>(holdMs) * 1000);
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      sqlite3_close(db);
      ::_exit(ok == '1' ? 0 : 1);
    }
    ::close(ready[1]);
    char ok = 0;
    held_ = ::read(ready[0], &ok, 1) == 1 && ok == '1';
    ::close(ready[0]);
  }
  ~LockHolder() { stop(); }
  bool held() const { return held_; }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Ends the test server's sessions named `applicationName`, as an
// administrator would; the number ended, or the server's error.
std::string endSessionsNamed(const std::string& applicationName) {
  PGconn* admin = PQconnectdb(testServer().c_str());
  const char* values[] = {applicationName.c_str()};
  PGresult* r = PQexecParams(admin,
                             "SELECT count(*) FROM (SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                             "WHERE application_name = $1) t",
                             1, nullptr, values, nullptr, nullptr, 0);
  const std::string ended =
      PQresultStatus(r) == PGRES_TUPLES_OK ? PQgetvalue(r, 0, 0) : std::string("error: ") + PQresultErrorMessage(r);
  PQclear(r);
  PQfinish(admin);
  return ended;
}

// The parameter: the base on the PostgreSQL test server (else SQLite files).
class LockConflict : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam() && testServer().empty()) GTEST_SKIP() << kNoServerMessage;
    base_ = std::make_unique<SampleBase>(50, 0, GetParam());
    // A first run makes PLANETS.TMP and stores the Sun for every object; the
    // run under test adds the Moon, so it has to write.
    ASSERT_EQ(base_->run({"/e:1", "/p:257"}).exitCode, 0);
    before_ = base_->dump("PLANETS.TMP");
  }
  std::unique_ptr<SampleBase> base_;
  std::string before_;
};

INSTANTIATE_TEST_SUITE_P(Engines, LockConflict, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Postgres" : "Sqlite"; });

TEST_P(LockConflict, AFewSecondsAreWaitedOutAndTheRunFinishes) {
  SampleBase reference(50, 0, GetParam());
  ASSERT_EQ(reference.run({"/e:1", "/p:257"}).exitCode, 0);
  ASSERT_EQ(reference.run({"/e:1", "/p:258"}).exitCode, 0);

  LockHolder holder(*base_, 3000);
  ASSERT_TRUE(holder.held());
  const auto start = std::chrono::steady_clock::now();
  const RunResult r = base_->run({"/e:1", "/p:258"});
  const double seconds = secondsSince(start);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(test::endedNormally(r.err)) << r.err;
  // It waited at least one retry delay, and not all five.
  EXPECT_GE(seconds, 4.9);
  EXPECT_LT(seconds, 20.0);
  EXPECT_EQ(dumpDifference(reference.dump("PLANETS.TMP"), base_->dump("PLANETS.TMP")), "");
}

// Output into a pipe comes line by line, not at the end: the progress line
// reaches the reader while the run is still waiting on the lock (which
// it cannot get past while the holder keeps it).
TEST_P(LockConflict, PipedOutputArrivesLineByLineWhileTheRunWaits) {
  LockHolder holder(*base_, 60000);
  ASSERT_TRUE(holder.held());
  Child run(planetsPath(), base_->planetsArgs({"/e:1", "/p:258"}));
  const bool progressShown = run.waitForLine(
      [](const std::string& line) { return line == test::kProgressLine; }, 20000);
  int status = 0;
  const bool stillRunning = ::waitpid(run.pid(), &status, WNOHANG) == 0;
  holder.stop();
  EXPECT_TRUE(progressShown) << run.out();
  EXPECT_TRUE(stillRunning);
  EXPECT_EQ(run.wait(), 0) << run.err();
}

// A stop signal that comes while the last object is being stored stops
// nothing: the walk is complete and every result stored, yet the run ends
// with the signal's code (a script under `set -e` stops) and its summary
// says that the signal came after the last object rather than "ended
// normally". The run's only object cannot be stored while the holder keeps
// the lock, so the signal always reaches it during that object.
TEST_P(LockConflict, ASignalDuringTheLastObjectEndsWithItsCodeAndSaysSo) {
  LockHolder holder(*base_, 60000);
  ASSERT_TRUE(holder.held());
  Child run(planetsPath(), base_->planetsArgs({"/o:1", "/e:1", "/p:258"}));
  ASSERT_TRUE(run.waitForLine([](const std::string& line) { return line == "Ok"; }, 20000)) << run.out();
  run.signal(SIGTERM);
  holder.stop();
  EXPECT_EQ(run.wait(), 143) << run.err();
  const std::string summary = test::summaryLine(run.err());
  EXPECT_NE(summary.find("planets: 1 of 1 objects walked; 1 results computed"), std::string::npos) << summary;
  EXPECT_NE(summary.find("; every object walked; SIGTERM came after the last one"), std::string::npos) << summary;
  EXPECT_EQ(test::outputLines(run.err()).size(), 1u) << run.err();
  EXPECT_NE(dumpDifference(before_, base_->dump("PLANETS.TMP")), "");
}

TEST_P(LockConflict, PastTheFiveRetriesTheRunShutsDownWithExitCode3) {
  LockHolder holder(*base_, 60000);
  ASSERT_TRUE(holder.held());
  const auto start = std::chrono::steady_clock::now();
  const RunResult r = base_->run({"/e:1", "/p:258"});
  const double seconds = secondsSince(start);
  holder.stop();

  EXPECT_EQ(r.exitCode, 3);
  // The run's summary says where it stopped; the last line names the failure.
  const auto errLines = lines(r.err);
  ASSERT_EQ(errLines.size(), 2u) << r.err;
  EXPECT_NE(errLines[0].find("; stopped by a record-manager failure after "), std::string::npos) << errLines[0];
  EXPECT_NE(errLines[0].find(" 0 results computed"), std::string::npos) << errLines[0];
  EXPECT_NE(errLines[1].find("PLANETS.TMP"), std::string::npos) << errLines[1];
  EXPECT_TRUE(errLines[1].find("status 84") != std::string::npos ||
              errLines[1].find("status 85") != std::string::npos)
      << errLines[1];
  // Five waits of five seconds before the report, then the end.
  EXPECT_GE(seconds, 24.5);
  EXPECT_LT(seconds, 45.0);
  // Closed and untouched: the stored results are those of the first run.
  if (!GetParam()) {
    EXPECT_TRUE(integrityOk(base_->data() + "PLANETS.TMP"));
  }
  EXPECT_EQ(dumpDifference(before_, base_->dump("PLANETS.TMP")), "");
}

// The server ends the run's session while the run waits for the lock: the
// run ends with exit code 3, the lost connection on standard error, and the
// stored results untouched; never as a normal end. The holder keeps the
// lock past the session's end, so the run is always mid-run when it goes.
class ServerLockConflict : public LockConflict {};
INSTANTIATE_TEST_SUITE_P(Engines, ServerLockConflict, ::testing::Values(true),
                         [](const ::testing::TestParamInfo<bool>&) { return std::string("Postgres"); });

TEST_P(ServerLockConflict, ALostConnectionWhileTheRunWaitsEndsItWithExitCode3) {
  LockHolder holder(*base_, 60000);
  ASSERT_TRUE(holder.held());
  // libpq names the run's session after PGAPPNAME, which it inherits.
  const std::string tag = "planets_lost_run_" + std::to_string(::getpid());
  ::setenv("PGAPPNAME", tag.c_str(), 1);
  Child run(planetsPath(), base_->planetsArgs({"/e:1", "/p:258"}));
  ::unsetenv("PGAPPNAME");
  ASSERT_TRUE(run.waitForLine([](const std::string& line) { return line == test::kProgressLine; }, 20000))
      << run.out();
  EXPECT_EQ(endSessionsNamed(tag), "1");

  EXPECT_EQ(run.wait(), 3) << run.err();
  holder.stop();
  EXPECT_NE(run.err().find("planets: the connection to the PostgreSQL server was lost"), std::string::npos)
      << run.err();
  EXPECT_FALSE(test::endedNormally(run.err())) << run.err();
  EXPECT_EQ(dumpDifference(before_, base_->dump("PLANETS.TMP")), "");
}

// The server ends only the session that reads the run's next objects
// (named after the run's with "-reader") while another program holds the
// writer lock of PLANETS.TMP, so that the run is mid-walk when it goes: the
// run's own session reads them again, so the run stores what a run
// undisturbed stores and ends normally, and standard error says nothing of
// a lost connection, which cost nothing. Objects enough for several
// batches, so that the reading session is asked for more after its end.
TEST_P(ServerLockConflict, ALostReadingSessionCostsNothingAndIsNotReportedAsALoss) {
  constexpr int kObjects = 2000;
  SampleBase reference(kObjects, 0, true), base(kObjects, 0, true);
  for (const SampleBase* b : {&reference, &base}) ASSERT_EQ(b->run({"/e:1", "/p:257"}).exitCode, 0);
  ASSERT_EQ(reference.run({"/e:1", "/p:258"}).exitCode, 0);

  LockHolder holder(base, 60000);
  ASSERT_TRUE(holder.held());
  const std::string tag = "planets_lost_reader_" + std::to_string(::getpid());
  ::setenv("PGAPPNAME", tag.c_str(), 1);
  ::setenv("PLANETS_THREADS", "3", 1);
  Child run(planetsPath(), base.planetsArgs({"/e:1", "/p:258"}));
  ::unsetenv("PGAPPNAME");
  ::unsetenv("PLANETS_THREADS");
  ASSERT_TRUE(run.waitForLine([](const std::string& line) { return line == test::kProgressLine; }, 20000))
      << run.out();
  EXPECT_EQ(endSessionsNamed(tag + "-reader"), "1");
  holder.stop();

  EXPECT_EQ(run.wait(), 0) << run.err();
  EXPECT_TRUE(test::endedNormally(run.err())) << run.err();
  EXPECT_EQ(run.err().find("connection"), std::string::npos) << run.err();
  EXPECT_EQ(dumpDifference(reference.dump("PLANETS.TMP"), base.dump("PLANETS.TMP")), "");
}

}  // namespace
}  // namespace planets::reliability
