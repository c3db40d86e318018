// The one switch for the tests on the PostgreSQL test server: the server
// scripts/with-postgres.sh starts and names in PLANETS_TEST_PG. Without it
// every such test is skipped with kNoServerMessage (CTest's
// SKIP_REGULAR_EXPRESSION matches its start).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace planets::test {

inline constexpr const char* kNoServerMessage =
    "PLANETS_TEST_PG is not set: the tests on a PostgreSQL base run only under scripts/with-postgres.sh";

// The connection string of the test server; "" without one.
std::string testServer();

// The engine a test's base is kept in.
enum class EngineKind { sqlite, postgres };

// "Sqlite" or "Postgres", for the names of parameterised tests.
std::string engineName(const ::testing::TestParamInfo<EngineKind>& info);

// The engine the end-to-end tests of this run make their bases on:
// PLANETS_E2E_ENGINE=postgres (the second CTest run of those tests, named
// *.Postgres) puts them on the test server; otherwise SQLite.
EngineKind e2eEngine();

// The arguments of `planets-db init BASE more...` that make the base on
// the engine of this run: with `--engine` and the test server in a
// *.Postgres run.
std::vector<std::string> initArgs(const std::string& base, const std::vector<std::string>& more = {});

// Removes a schema of the test server with everything in it (nothing
// without a server).
void dropServerSchema(const std::string& schema);

}  // namespace planets::test

// In a test (or SetUp) that needs the test server: skips without one.
#define PLANETS_SKIP_WITHOUT_SERVER()                                                           \
  do {                                                                                          \
    if (::planets::test::testServer().empty()) GTEST_SKIP() << ::planets::test::kNoServerMessage; \
  } while (false)

// The same for a test of `kind`: skips a PostgreSQL case without the server.
#define PLANETS_SKIP_WITHOUT_SERVER_FOR(kind)                                                   \
  do {                                                                                          \
    if ((kind) == ::planets::test::EngineKind::postgres && ::planets::test::testServer().empty()) \
      GTEST_SKIP() << ::planets::test::kNoServerMessage;                                        \
  } while (false)

namespace planets::test {

// Skips every test of a *.Postgres run when there is no server to run on.
class ServerRunSwitch : public ::testing::Environment {
 public:
  void SetUp() override {
    if (e2eEngine() == EngineKind::postgres && testServer().empty()) GTEST_SKIP() << kNoServerMessage;
  }
};

inline ::testing::Environment* const kServerRunSwitch = ::testing::AddGlobalTestEnvironment(new ServerRunSwitch);

}  // namespace planets::test
