#include "files/base_engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "engine/pg_engine.h"
#include "engine/sqlite_engine.h"
#include "engine/test_support.h"
#include "files/record_file.h"

namespace planets {

// The server's options as the engine was given them.
struct BaseEngineTestAccess {
  static PgRecordManager* server(const BaseEngine& engine) { return engine.pg_.get(); }
};
namespace {

using testing::TempDir;

// PLANETS_ENGINE for the scope of a case; unset without a value.
class EngineVariable {
 public:
  explicit EngineVariable(const char* value) {
    if (value != nullptr) {
      ::setenv(kEngineVariable, value, 1);
    } else {
      ::unsetenv(kEngineVariable);
    }
  }
  ~EngineVariable() { ::unsetenv(kEngineVariable); }
};

TEST(BaseEngine, TheBaseChoosesByEngineConfUnlessTheEnvironmentSaysOtherwise) {
  struct Case {
    const char* what;
    const char* conf;      // ENGINE.CONF, or nullptr for none
    const char* variable;  // PLANETS_ENGINE, or nullptr
    bool accepted;
    const char* schema;    // "" SQLite, "*" the derived one, else the named one
  };
  const Case cases[] = {
      {"no ENGINE.CONF", nullptr, nullptr, true, ""},
      {"a URI after comments and blank lines", "# the practice's server\n\n  postgresql://db/astro  \n", nullptr, true,
       "*"},
      {"a URI naming the schema", "postgresql://db/astro?schema=practice\n", nullptr, true, "practice"},
      {"sqlite named", "sqlite\n", nullptr, true, ""},
      {"the environment's sqlite over the file", "postgresql://db/astro\n", "sqlite", true, ""},
      {"the environment's URI without a file", nullptr, "postgresql://db/astro?schema=run", true, "run"},
      {"a password in the file", "postgresql://ann:secret@db/astro\n", nullptr, false, ""},
      {"a file without a URI", "# nothing yet\n\n", nullptr, false, ""},
      {"not a URI", "db.example.org\n", nullptr, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.conf != nullptr) testing::writeFile(dir.file(kEngineConfFileName), c.conf);
    EngineVariable variable(c.variable);
    BaseEngine engine;
    std::string error;
    ASSERT_EQ(engine.choose(dir.path() + "/", error), c.accepted) << error;
    if (!c.accepted) {
      EXPECT_NE(error.find(c.conf != nullptr ? kEngineConfFileName : kEngineVariable), std::string::npos) << error;
      EXPECT_EQ(error.find("secret"), std::string::npos) << error;
      continue;
    }
    const std::string schema = *c.schema == '*' ? pgSchemaForBase(dir.path()) : c.schema;
    if (schema.empty()) {
      EXPECT_EQ(BaseEngineTestAccess::server(engine), nullptr);
      EXPECT_EQ(&engine.manager(), &engine.sqlite());
    } else {
      ASSERT_NE(BaseEngineTestAccess::server(engine), nullptr);
      EXPECT_EQ(BaseEngineTestAccess::server(engine)->options().schema, schema);
      EXPECT_EQ(BaseEngineTestAccess::server(engine)->options().baseDirectory, dir.path());
    }
  }
}

// A record file's name leads to its base: the nearest directory above it
// with ENGINE.CONF or ORNICA.CFG, so a base's data files and its own files
// share one schema.
TEST(BaseEngine, ARecordFileFindsTheEngineOfItsBase) {
  EngineVariable none(nullptr);
  TempDir dir;
  testing::writeFile(dir.file(kEngineConfFileName), "postgresql://db/astro\n");
  ASSERT_EQ(::mkdir(dir.file("data").c_str(), 0755), 0);
  for (const std::string& name : {dir.file("data/PLANETS.TMP"), dir.file("TOWNS.DSC")}) {
    SCOPED_TRACE(name);
    BaseEngine engine;
    std::string error;
    ASSERT_TRUE(engine.chooseForFile(name, error)) << error;
    ASSERT_NE(BaseEngineTestAccess::server(engine), nullptr);
    EXPECT_EQ(BaseEngineTestAccess::server(engine)->options().schema, pgSchemaForBase(dir.path()));
  }
  TempDir plain;
  BaseEngine engine;
  std::string error;
  ASSERT_TRUE(engine.chooseForFile(plain.file("OBJECTS.BTV"), error)) << error;
  EXPECT_EQ(BaseEngineTestAccess::server(engine), nullptr);
}

// Each base's files live in the engine they were given: two bases opened by
// one process do not share a connection (a transaction of one leaves the
// other's files alone).
TEST(BaseEngine, AFileCallsTheEngineItIsGivenAndNoOther) {
  EngineVariable none(nullptr);
  TempDir dir;
  SqliteRecordManager mineSqlite, otherSqlite;
  BaseEngine mine(&mineSqlite), other(&otherSqlite);
  ErrorPolicy policy;
  policy.setActive(false);
  RecordFile file(dir.file("TOWNS.DSC"), mine.manager(), policy);
  file.addKeySegment(1, 2, kKeyBinary);
  ASSERT_EQ(file.create(0, 8, 1024), kStatusOk);
  ASSERT_EQ(file.open(), kStatusOk);
  EXPECT_EQ(&mine.manager(), &mineSqlite);
  EXPECT_EQ(mineSqlite.openFileCount(), 1);
  EXPECT_EQ(otherSqlite.openFileCount(), 0);
  EXPECT_EQ(file.close(), kStatusOk);
}

}  // namespace
}  // namespace planets
