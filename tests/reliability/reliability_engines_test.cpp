// One base in both engines: the same runs store the same records in SQLite
// files and in a PostgreSQL server, and planets-db copy moves a base from
// one engine to the other and back with every file's dump unchanged.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/pg_engine.h"
#include "tests/e2e_util.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/temp_dir.h"

namespace planets::reliability {
namespace {

const std::vector<std::string> kTwoPairs = {"/e:1", "/p:258", "/e:2", "/p:513"};
const char* const kDataFiles[] = {"OBJECTS.BTV", "EVENTS.BTV", "PLANETS.TMP", "ASPECTS.TMP", "PLANETS.INF"};
const char* const kBaseFiles[] = {"TOWNS.DSC", "PLANETS.DSC"};

class Engines : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testServer().empty()) GTEST_SKIP() << kNoServerMessage;
  }
  // planets-db dump of every record file of a base, file by file.
  static std::vector<std::string> dumps(const SampleBase& b) {
    std::vector<std::string> all;
    for (const char* name : kDataFiles) all.push_back(b.dump(name));
    for (const char* name : kBaseFiles) {
      const RunResult r = runTool(dbToolPath(), {"dump", b.base() + name});
      EXPECT_EQ(r.exitCode, 0) << r.err;
      all.push_back(r.out);
    }
    return all;
  }
};

TEST_F(Engines, RunsOnAServerBaseStoreWhatTheyStoreInSqliteFiles) {
  SampleBase files(1500, 2);
  SampleBase server(1500, 2, /*onServer=*/true);
  for (const SampleBase* b : {&files, &server}) {
    const RunResult first = b->run(kTwoPairs);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    ASSERT_EQ(b->run({"/e:1", "/p:263"}).exitCode, 0);
    ASSERT_EQ(b->run(kTwoPairs).exitCode, 0);  // everything current: nothing rewritten
  }
  // The sample is the same on both (same seed), so are the results, byte
  // for byte, in the same key order.
  for (const char* name : {"PLANETS.TMP", "ASPECTS.TMP"}) {
    SCOPED_TRACE(name);
    const std::string expected = files.dump(name);
    ASSERT_FALSE(dumpRecords(expected).empty());
    EXPECT_EQ(dumpDifference(expected, server.dump(name)), "");
  }
  // Nothing of the server base is on the disk but its two text files.
  EXPECT_FALSE(fileExists(server.data() + "PLANETS.TMP"));
  EXPECT_FALSE(fileExists(server.data() + "PLANETS.LCK"));
}

TEST_F(Engines, CopyMovesABaseToTheServerAndBackWithTheSameDumps) {
  SampleBase from(800, 4);
  ASSERT_EQ(from.run(kTwoPairs).exitCode, 0);
  // A copy goes into empty files only: a base with other records refuses it.
  SampleBase other(5, 4, /*onServer=*/true);
  const RunResult refused = runTool(dbToolPath(), {"copy", from.base(), other.base()});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("holds other records already"), std::string::npos) << refused.err;

  SampleBase emptyServer(-1, 4, /*onServer=*/true);
  SampleBase emptyBack(-1, 4);
  for (const auto& [src, dst] : {std::pair{&from, &emptyServer}, std::pair{&emptyServer, &emptyBack}}) {
    const RunResult copied = runTool(dbToolPath(), {"copy", src->base(), dst->base()});
    ASSERT_EQ(copied.exitCode, 0) << copied.err;
  }
  const std::vector<std::string> expected = dumps(from);
  EXPECT_EQ(dumps(emptyServer), expected);
  EXPECT_EQ(dumps(emptyBack), expected);
  // The copy is a base like any other: a run finds every result current.
  const RunResult rerun = emptyServer.run(kTwoPairs);
  ASSERT_EQ(rerun.exitCode, 0) << rerun.err;
  EXPECT_EQ(dumpDifference(expected[2], emptyServer.dump("PLANETS.TMP")), "");
}

// init keeps the schema it derived in ENGINE.CONF: a base moved to another
// directory (or reached through another machine's mount point) still finds
// its files, and a second init with the URI as first given changes nothing.
TEST_F(Engines, AServerBaseFindsItsFilesFromAnotherDirectory) {
  SampleBase b(300, 2, /*onServer=*/true);
  ASSERT_EQ(b.run(kTwoPairs).exitCode, 0);
  std::ifstream conf(b.base() + "ENGINE.CONF");
  std::string line;
  ASSERT_TRUE(std::getline(conf, line));
  EXPECT_NE(line.find("schema=planets_base_"), std::string::npos) << line;
  const std::string expected = b.dump("PLANETS.TMP");

  const std::string moved = b.root() + "/moved/";
  std::filesystem::rename(b.base(), moved);
  const RunResult again = runTool(planetsPath(), {moved, "/e:1", "/p:258", "/e:2", "/p:513"});
  std::filesystem::rename(moved, b.base());  // the base's own place, for its cleanup
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.err.find(" 0 results computed"), std::string::npos) << again.err;
  EXPECT_EQ(dumpDifference(expected, b.dump("PLANETS.TMP")), "");

  const RunResult reinit = runTool(dbToolPath(), {"init", b.base(), "--house-system", "2", "--engine", testServer()});
  EXPECT_EQ(reinit.exitCode, 0) << reinit.err;
}

// The test server's URI with a query parameter set to `value` (replaced
// when there, added otherwise).
std::string withParameter(const std::string& uri, const std::string& name, const std::string& value) {
  const std::size_t query = uri.find('?');
  if (query == std::string::npos) return uri + "?" + name + "=" + value;
  for (std::size_t at = query + 1; at < uri.size();) {
    const std::size_t end = std::min(uri.find('&', at), uri.size());
    if (uri.compare(at, name.size() + 1, name + "=") == 0) {
      return uri.substr(0, at) + name + "=" + value + uri.substr(end);
    }
    at = end + 1;
  }
  return uri + "&" + name + "=" + value;
}

// Runs SQL on the test server as its owner; "" or the error.
std::string asOwner(const std::string& sql) {
  PGconn* c = PQconnectdb(testServer().c_str());
  std::string error = PQstatus(c) == CONNECTION_OK ? "" : PQerrorMessage(c);
  if (error.empty()) {
    PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
    PGresult* r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) != PGRES_COMMAND_OK) error = PQresultErrorMessage(r);
    PQclear(r);
  }
  PQfinish(c);
  return error;
}

// Reading needs read rights only: a role with USAGE on the base's schema
// and SELECT on its tables exports what the owner exports; and a run whose
// results are all current, on sessions the server makes read-only, writes
// nothing and ends normally.
TEST_F(Engines, ReadingAServerBaseNeedsReadRightsOnly) {
  SampleBase b(20, 2, /*onServer=*/true);
  ASSERT_EQ(b.run(kTwoPairs).exitCode, 0);
  const std::string schema = pgSchemaForBase(b.root() + "/base");
  const std::string role = "planets_reader_" + std::to_string(::getpid());
  ASSERT_EQ(asOwner("CREATE ROLE " + role + " LOGIN; GRANT USAGE ON SCHEMA " + schema + " TO " + role +
                    "; GRANT SELECT ON ALL TABLES IN SCHEMA " + schema + " TO " + role),
            "");
  struct DropRole {
    std::string role;
    ~DropRole() { asOwner("DROP OWNED BY " + role + "; DROP ROLE " + role); }
  } dropRole{role};

  const std::string reader = withParameter(withParameter(testServer(), "user", role), "schema", schema);
  const std::vector<std::vector<std::string>> reads = {
      {"export", b.base(), "objects"},
      {"export", b.base(), "events"},
      {"export", b.base(), "positions"},
      {"export", b.base(), "aspects"},
      {"find", b.base(), "--event", "1", "--body", "258", "--from", "0", "--to", "180"},
      {"dump", b.data() + "PLANETS.TMP"},
      {"stat", b.data() + "ASPECTS.TMP"},
  };
  for (const auto& args : reads) {
    SCOPED_TRACE(args[0] + " " + args.back());
    const RunResult owner = runTool(dbToolPath(), args);
    ASSERT_EQ(owner.exitCode, 0) << owner.err;
    const RunResult r =
        test::runProgram(dbToolPath(), args, test::ProcessOptions().env({"PLANETS_ENGINE=" + reader}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, owner.out);
  }
  // A run whose results are all current needs no more.
  const RunResult asReader = test::runProgram(planetsPath(), b.planetsArgs(kTwoPairs),
                                              test::ProcessOptions().env({"PLANETS_ENGINE=" + reader}));
  EXPECT_EQ(asReader.exitCode, 0) << asReader.err;
  EXPECT_TRUE(test::endedNormally(asReader.err)) << asReader.err;

  const std::string before = b.dump("PLANETS.TMP");
  const RunResult current = test::runProgram(
      planetsPath(), b.planetsArgs(kTwoPairs),
      test::ProcessOptions().env({"PGOPTIONS=-c default_transaction_read_only=on"}));
  EXPECT_EQ(current.exitCode, 0) << current.err;
  EXPECT_NE(current.err.find(" 0 results computed"), std::string::npos) << current.err;
  EXPECT_EQ(dumpDifference(before, b.dump("PLANETS.TMP")), "");
}

// The test server's URI with another database name.
std::string withDatabase(const std::string& uri, const std::string& database) {
  const std::size_t slash = uri.find("///");
  const std::size_t query = uri.find('?');
  if (slash == std::string::npos) return "";
  return uri.substr(0, slash + 3) + database + (query == std::string::npos ? "" : uri.substr(query));
}

// An init that is refused or cannot reach its server writes nothing: no
// directory, no ENGINE.CONF that would refuse the corrected init.
TEST_F(Engines, AnInitRefusedOrUnreachedWritesNothing) {
  const std::string missing = withDatabase(testServer(), "planets_no_such_database");
  ASSERT_NE(missing, "") << testServer();
  const struct {
    std::string uri;
    int exitCode;
    const char* says;
  } cases[] = {
      {"postgresql://ann:secret@db.invalid/astro", 1, "password"},
      {missing, 2, "does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    test::TempDir dir("planets-engines");
    const std::string base = dir.file("base");
    const RunResult r = runTool(dbToolPath(), {"init", base, "--engine", c.uri});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(base));
    const RunResult corrected = runTool(dbToolPath(), {"init", base, "--engine", testServer()});
    EXPECT_EQ(corrected.exitCode, 0) << corrected.err;
    test::dropServerSchema(pgSchemaForBase(base));
  }
}

// A server base holds on disk only ORNICA.CFG, ENGINE.CONF and the marker:
// without a data directory the runs of planets and compute open it as
// export does, and leave nothing on the disk.
TEST_F(Engines, AServerBaseWithoutADataDirectoryIsRunAsItIsExported) {
  SampleBase b(20, 2, /*onServer=*/true);
  std::filesystem::remove_all(b.data());
  const RunResult run = b.run(kTwoPairs);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const RunResult compute = runTool(dbToolPath(), {"compute", b.base(), "--event", "1", "--bodies", "sun,moon"});
  ASSERT_EQ(compute.exitCode, 0) << compute.err;
  EXPECT_NE(compute.err.find("20 results computed"), std::string::npos) << compute.err;
  const RunResult exported = runTool(dbToolPath(), {"export", b.base(), "positions"});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  // The header, the Sun and the Moon at event 1 of every object, and the
  // Ascendant at event 2 of those whose event has a time and a place.
  EXPECT_GT(lines(exported.out).size(), 1u + 20 * 2) << exported.out;
  EXPECT_FALSE(fileExists(b.data()));
}

}  // namespace
}  // namespace planets::reliability
