// Included by the end-to-end tests that CTest also runs on the PostgreSQL
// test server (PLANETS_E2E_ENGINE=postgres, tests/CMakeLists.txt): without
// the server (PLANETS_TEST_PG unset, outside scripts/with-postgres.sh)
// every test of that run is skipped with a message instead.
#pragma once

#include <gtest/gtest.h>

#include "tests/data_dir.h"

namespace planets::test {

class ServerSkip : public ::testing::Environment {
 public:
  void SetUp() override {
    if (dataDirsOnServer() && testServer().empty())
      GTEST_SKIP() << "PLANETS_TEST_PG is not set: the runs on a PostgreSQL base are tested only under "
                      "scripts/with-postgres.sh";
  }
};

inline ::testing::Environment* const kServerSkip = ::testing::AddGlobalTestEnvironment(new ServerSkip);

}  // namespace planets::test
