/*
 * Environment variables, read afresh at each call, decide whether a base lives in SQLite or on the
 * PostgreSQL test server. The init arguments follow that choice, while dropping a schema depends
 * only on a server being named.
 */
#include "tests/support/server.h"

#include <libpq-fe.h>

#include <cstdlib>

namespace planets::test {

std::string testServer() {
  const char* uri = std::getenv("PLANETS_TEST_PG");
  return uri != nullptr ? uri : "";
}

std::string engineName(const ::testing::TestParamInfo<EngineKind>& info) {
  return info.param == EngineKind::sqlite ? "Sqlite" : "Postgres";
}

EngineKind e2eEngine() {
  const char* engine = std::getenv("PLANETS_E2E_ENGINE");
  // Unset or any value but exactly "postgres" means SQLite.
  return engine != nullptr && std::string(engine) == "postgres" ? EngineKind::postgres : EngineKind::sqlite;
}

std::vector<std::string> initArgs(const std::string& base, const std::vector<std::string>& more) {
  std::vector<std::string> args = {"init", base};
  args.insert(args.end(), more.begin(), more.end());
  if (e2eEngine() == EngineKind::postgres) args.insert(args.end(), {"--engine", testServer()});
  return args;
}

void dropServerSchema(const std::string& schema) {
  if (testServer().empty()) return;
  PGconn* c = PQconnectdb(testServer().c_str());
  // A failed connection skips the drop silently, but the connection object must still go to
  // PQfinish.
  if (PQstatus(c) == CONNECTION_OK) {
    PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);  // the list of what the drop cascades to
    // The quoted name keeps its case and special characters; it is null on failure and otherwise
    // belongs to libpq's allocator, hence PQfreemem.
    if (char* quoted = PQescapeIdentifier(c, schema.data(), schema.size())) {
      PQclear(PQexec(c, ("DROP SCHEMA IF EXISTS " + std::string(quoted) + " CASCADE").c_str()));
      PQfreemem(quoted);
    }
  }
  PQfinish(c);
}

}  // namespace planets::test
