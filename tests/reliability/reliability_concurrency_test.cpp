// Three runs of the program on the same data directory at once, for
// different bodies and for the same body: all end with exit code 0, and the
// result files are exactly those of the same three runs made one after the
// other, so no result is stored twice (key 0 allows duplicates: the record
// manager would not refuse a second insert of the same key-0 value).
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <tuple>

#include "records/bytes.h"
#include "tests/e2e_util.h"
#include "tests/reliability/reliability_support.h"

namespace planets::reliability {
namespace {

using Args = std::vector<std::string>;

struct Case {
  const char* name;
  bool resultFilesExist;  // made by an earlier run, or created by the racing runs
  std::vector<Args> runs;
};

// The key-0 values of a result file's records: object, event number, body
// code (positions); object, event numbers, body codes (aspects).
std::vector<std::vector<std::uint8_t>> keyZeroValues(const std::string& dump, bool aspects) {
  std::vector<std::vector<std::uint8_t>> keys;
  for (const auto& r : dumpRecords(dump)) {
    std::vector<std::uint8_t> k(r.begin(), r.begin() + 4);
    if (aspects) {
      k.insert(k.end(), r.begin() + 12, r.begin() + 20);
    } else {
      k.insert(k.end(), r.begin() + 8, r.begin() + 12);
    }
    keys.push_back(k);
  }
  return keys;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Each case on SQLite files and on a base in a PostgreSQL server (whose
// run lock is an advisory lock of the server).
class Concurrency : public ::testing::TestWithParam<std::tuple<Case, bool>> {
 protected:
  void SetUp() override {
    if (std::get<1>(GetParam()) && testServer().empty()) GTEST_SKIP() << kNoServerMessage;
  }
};

TEST_P(Concurrency, ThreeRunsAtOnceEqualThemOneAfterTheOther) {
  const Case& c = std::get<0>(GetParam());
  const bool onServer = std::get<1>(GetParam());
  const int objects = envCount("PLANETS_RELIABILITY_OBJECTS", 3000);
  const int rounds = envCount("PLANETS_RELIABILITY_TRIALS", 1);

  SampleBase reference(objects, 0, onServer);
  if (c.resultFilesExist) {
    ASSERT_EQ(reference.run({"/o:1", "/e:1", "/p:257"}).exitCode, 0);
  }
  for (const Args& a : c.runs) ASSERT_EQ(reference.run(a).exitCode, 0);
  const std::string positions = reference.dump("PLANETS.TMP");
  const std::string aspects = reference.dump("ASPECTS.TMP");

  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    SampleBase base(objects, 0, onServer);
    if (c.resultFilesExist) {
      ASSERT_EQ(base.run({"/o:1", "/e:1", "/p:257"}).exitCode, 0);
    }
    std::vector<std::unique_ptr<Child>> running;
    for (const Args& a : c.runs) running.push_back(std::make_unique<Child>(planetsPath(), base.planetsArgs(a)));
    for (auto& child : running) {
      EXPECT_EQ(child->wait(), 0) << child->err();
      EXPECT_TRUE(test::endedNormally(child->err())) << child->err();
    }

    const std::string gotPositions = base.dump("PLANETS.TMP");
    const std::string gotAspects = base.dump("ASPECTS.TMP");
    for (bool isAspects : {false, true}) {
      const auto keys = keyZeroValues(isAspects ? gotAspects : gotPositions, isAspects);
      const std::set<std::vector<std::uint8_t>> unique(keys.begin(), keys.end());
      EXPECT_EQ(unique.size(), keys.size()) << (isAspects ? "ASPECTS.TMP" : "PLANETS.TMP")
                                            << ": a key-0 value is stored more than once";
    }
    EXPECT_EQ(dumpDifference(positions, gotPositions), "");
    EXPECT_EQ(dumpDifference(aspects, gotAspects), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Concurrency,
    ::testing::Combine(::testing::Values(
        Case{"DifferentBodiesNewFiles", false, {{"/e:1", "/p:258"}, {"/e:2", "/p:259"}, {"/e:1", "/p:513"}}},
        Case{"SameBodyNewFiles", false, {{"/e:1", "/p:258"}, {"/e:1", "/p:258"}, {"/e:1", "/p:258"}}},
        Case{"SameBodyExistingFiles", true, {{"/e:1", "/p:258"}, {"/e:1", "/p:258"}, {"/e:1", "/p:258"}}},
        Case{"SamePairWithAspects", true,
             {{"/e:1", "/p:258", "/e:2", "/p:513"},
              {"/e:1", "/p:258", "/e:2", "/p:513"},
              {"/e:1", "/p:258", "/e:2", "/p:513"}}}),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<Case, bool>>& p) {
      return std::string(std::get<0>(p.param).name) + (std::get<1>(p.param) ? "Postgres" : "Sqlite");
    });

}  // namespace
}  // namespace planets::reliability
