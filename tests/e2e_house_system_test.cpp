// The house system is a setting of the base, not of an event: a run that
// finds it changed since the cusps were stored does not take the old cusps
// as current, nor the aspects computed from them.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/data_dir.h"
#include "tests/e2e_util.h"

namespace planets::test {
namespace {

constexpr int kPlacidus = 2;
constexpr int kKoch = 4;
constexpr BodyCode kSun = 257;
constexpr BodyCode kMoon = 258;
constexpr BodyCode kFirstCusp = 513;
constexpr BodyCode kSecondCusp = 514;

const std::vector<std::string> kSecondCuspRun = {"/e:1", "/p:514"};
const std::vector<std::string> kFirstCuspRun = {"/e:1", "/p:513"};

void addObjects(DataDir& dir) {
  for (int object = 1; object <= 3; ++object) {
    dir.addObject(object);
    for (const int n : {1, 2}) {
      const auto number = static_cast<std::uint16_t>(n);
      dir.addEvent({.object = object,
                    .number = number,
                    .eventId = object * 10 + number,
                    .date = date(10 + object, 3 + number, 1970 + 7 * object),
                    .time = timeOfDay(4 * object + number, 15),
                    .latitude = 40.0 + 5 * object,
                    .longitude = 10.0 + 20 * object});
    }
  }
}

// The records of one body, in key order.
std::vector<PositionRecord> recordsOf(DataDir& dir, BodyCode body) {
  std::vector<PositionRecord> some;
  for (const PositionRecord& p : dir.positions()) {
    if (p.bodyCode() == body) some.push_back(p);
  }
  return some;
}

void expectSameRecords(const std::vector<PositionRecord>& got, const std::vector<PositionRecord>& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].bytes, expected[i].bytes) << "record " << i;
}

TEST(HouseSystemChange, OldCuspsAndTheirAspectsGoAndAreComputedAgainInTheNewSystem) {
  // What Koch gives for these events, computed in a base that never had
  // another system.
  DataDir reference(kKoch);
  addObjects(reference);
  ASSERT_EQ(reference.run(kSecondCuspRun).exitCode, 0);
  ASSERT_EQ(reference.run(kFirstCuspRun).exitCode, 0);
  const auto kochFirst = recordsOf(reference, kFirstCusp);
  const auto kochSecond = recordsOf(reference, kSecondCusp);
  ASSERT_EQ(kochFirst.size(), 3u);

  DataDir dir(kPlacidus);
  addObjects(dir);
  for (const auto& run : std::vector<std::vector<std::string>>{
           kFirstCuspRun, kSecondCuspRun, {"/e:1", "/p:258", "/e:2", "/p:513"}, {"/e:1", "/p:258", "/e:2", "/p:257"}}) {
    const RunResult r = dir.run(run);
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err.find("house system"), std::string::npos) << r.err;  // new files: nothing changed
  }
  std::size_t cusps = 0;
  for (const PositionRecord& p : dir.positions()) cusps += p.bodyCode() / 256 == 2 ? 1 : 0;
  const auto moons = recordsOf(dir, kMoon);
  const auto suns = recordsOf(dir, kSun);
  ASSERT_EQ(dir.aspects().size(), 6u);
  // Placidus and Koch differ here, or the test would show nothing.
  ASSERT_NE(recordsOf(dir, kSecondCusp)[0].geoLongitude(), kochSecond[0].geoLongitude());

  dir.writeConfig(dir.data(), kKoch);  // as the host (or planets-db init) does
  const RunResult second = dir.run(kSecondCuspRun);
  ASSERT_EQ(second.exitCode, 0) << second.err;
  // The run says what it deleted, and counts it in its summary.
  EXPECT_NE(second.err.find("house system 4 (the stored cusps were of system 2): " + std::to_string(cusps) +
                            " cusp records and 3 aspects made from them deleted"),
            std::string::npos)
      << second.err;
  EXPECT_NE(second.err.find("; " + std::to_string(cusps + 3) + " records deleted;"), std::string::npos) << second.err;
  EXPECT_EQ(countLines(second.out, "Exit"), 0);  // no Placidus cusp passed as current
  expectSameRecords(recordsOf(dir, kSecondCusp), kochSecond);
  // The cusps of the other house went too, and the aspects made from cusps;
  // the rest stays as it was.
  EXPECT_TRUE(recordsOf(dir, kFirstCusp).empty());
  expectSameRecords(recordsOf(dir, kMoon), moons);
  expectSameRecords(recordsOf(dir, kSun), suns);
  const auto aspects = dir.aspects();
  ASSERT_EQ(aspects.size(), 3u);
  for (const AspectRecord& a : aspects) EXPECT_EQ(a.bodyCode2(), kSun);

  // The cusps of house 1 come back, in Koch, when they are next run.
  ASSERT_EQ(dir.run(kFirstCuspRun).exitCode, 0);
  expectSameRecords(recordsOf(dir, kFirstCusp), kochFirst);

  // The same system again: nothing goes, every cusp is current.
  const RunResult again = dir.run(kSecondCuspRun);
  ASSERT_EQ(again.exitCode, 0);
  EXPECT_EQ(countLines(again.out, "Exit"), 3);
  expectSameRecords(recordsOf(dir, kFirstCusp), kochFirst);
}

TEST(HouseSystemChange, CuspsStoredWithoutARecordedSystemAreNotTrusted) {
  // Results from before the system was recorded (PLANETS.INF missing): the
  // system they were computed with is unknown.
  DataDir reference(kKoch);
  addObjects(reference);
  ASSERT_EQ(reference.run(kSecondCuspRun).exitCode, 0);

  DataDir dir(kPlacidus);
  addObjects(dir);
  ASSERT_EQ(dir.run(kSecondCuspRun).exitCode, 0);
  ASSERT_TRUE(dir.removeFile(dir.data() + "PLANETS.INF"));
  dir.writeConfig(dir.data(), kKoch);
  const RunResult r = dir.run(kSecondCuspRun);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("house system 4 (no system was recorded for the stored cusps): 3 cusp records"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(countLines(r.out, "Exit"), 0);
  expectSameRecords(recordsOf(dir, kSecondCusp), recordsOf(reference, kSecondCusp));
}

}  // namespace
}  // namespace planets::test
