#include "astro/modern/theory_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "astro/modern/series/series.h"

namespace planets::modern {
namespace {

constexpr double kArcsecondsPerRadian = 206264.80624709636;

// The compiled tables reproduce the full series, position and rate, at
// instants between the interpolation nodes in every theory's range: the
// tabulation's own error is far below the theories' errors (0.1" to 2").
TEST(TheoryTables, ReproduceTheSeries) {
  const TableSet& set = compiledTables();
  for (int b = 0; b < kTheoryCount; ++b) {
    const TheoryTable& t = set.theories[b];
    SCOPED_TRACE("theory " + std::to_string(b));
    ASSERT_GT(t.segments, 0);
    const double span = t.segments * t.segmentDays;
    for (double f : {0.0, 0.1237, 0.5, 0.7771, 1.0}) {
      const double jd = t.firstJd + f * span;
      ASSERT_TRUE(t.covers(jd));
      double v[3];
      double rate[3];
      ASSERT_TRUE(t.evaluate(jd, v, rate));
      const Vec3 truth = seriesEcliptic(static_cast<Theory>(b), jd);
      const Vec3 before = seriesEcliptic(static_cast<Theory>(b), jd - 0.01);
      const Vec3 after = seriesEcliptic(static_cast<Theory>(b), jd + 0.01);
      const double r = std::sqrt(truth[0] * truth[0] + truth[1] * truth[1] + truth[2] * truth[2]);
      for (int c = 0; c < 3; ++c) {
        // 0.003" of the distance from the origin, 0.01" at most seen from
        // the Earth (Venus at its closest).
        EXPECT_NEAR(v[c], truth[c], 0.003 / kArcsecondsPerRadian * r) << "component " << c << " at " << jd;
        const double speed = (after[c] - before[c]) / 0.02;
        EXPECT_NEAR(rate[c], speed, 1e-6 * r + 1e-6 * std::fabs(speed)) << "rate " << c << " at " << jd;
      }
    }
    EXPECT_FALSE(t.covers(t.firstJd - 1.0));
    EXPECT_FALSE(t.covers(t.firstJd + span + 1.0));
  }
  const TheoryTable& n = set.nutation;
  ASSERT_GT(n.segments, 0);
  for (double f : {0.0, 0.331, 0.9}) {
    const double jd = n.firstJd + f * n.segments * n.segmentDays;
    double v[2];
    ASSERT_TRUE(n.evaluate(jd, v, nullptr));
    const Nutation truth = seriesNutation(jd);
    EXPECT_NEAR(v[0], truth.longitude, 0.001 / kArcsecondsPerRadian);
    EXPECT_NEAR(v[1], truth.obliquity, 0.001 / kArcsecondsPerRadian);
  }
}

// A minimal well-formed file: one nutation table of one segment holding the
// constants 1 and -1 quanta.
std::vector<std::uint8_t> tinyFile() {
  std::vector<std::uint8_t> b;
  auto u32 = [&b](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto u64 = [&b](std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto f64 = [&u64](double d) {
    std::uint64_t v = 0;
    std::memcpy(&v, &d, 8);
    u64(v);
  };
  const std::string header = "# tiny\n";
  b.assign(header.begin(), header.end());
  b.push_back(0);
  for (char c : {'M', 'T', 'A', 'B'}) b.push_back(static_cast<std::uint8_t>(c));
  u32(1);
  u32(1);
  const std::uint64_t offsetsAt = b.size() + 64;
  u32(100);
  u32(2);
  u32(1);
  u32(1);
  f64(2451545.0);
  f64(10.0);
  f64(0.5);
  u64(offsetsAt);
  u64(offsetsAt + 8);
  u64(2);
  u32(0);
  u32(2);
  b.push_back(2);  // zigzag of 1
  b.push_back(1);  // zigzag of -1
  return b;
}

TEST(TheoryTables, ReadsAWellFormedFile) {
  const std::vector<std::uint8_t> file = tinyFile();
  std::string error;
  const TableSet set = readTables(file, error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(set.nutation.segments, 1);
  double v[2];
  ASSERT_TRUE(set.nutation.evaluate(2451550.0, v, nullptr));
  EXPECT_EQ(v[0], 0.5);
  EXPECT_EQ(v[1], -0.5);
  EXPECT_TRUE(set.nutation.covers(2451555.0));
  EXPECT_FALSE(set.nutation.covers(2451555.5));
}

// Damaged files are refused whole, with the reason, and give no table.
TEST(TheoryTables, RefusesDamagedFiles) {
  struct Damage {
    const char* label;
    std::size_t at;  // position after the header's NUL, or a cut
    std::uint8_t value;
    bool cut;
    const char* reason;
  };
  const std::size_t base = std::string("# tiny\n").size() + 1;
  const Damage cases[] = {
      {"magic", base, 'X', false, "no table magic"},
      {"version", base + 4, 9, false, "table version 9"},
      {"directory count", base + 8, 200, false, "does not fit"},
      {"theory number", base + 12, 50, false, "no such theory"},
      {"components", base + 16, 3, false, "sizes out of range"},
      {"offsets beyond the end", base + 12 + 40, 0xF0, false, "outside the file"},
      {"stream longer than the file", base + 12 + 56, 0x40, false, "outside the file"},
      {"second offset past the stream", base + 12 + 64 + 4, 9, false, "out of order"},
      {"file cut inside the directory", base + 30, 0, true, "does not fit"},
      {"no NUL after the header", 0, 0, true, "no end of the text header"},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.label);
    std::vector<std::uint8_t> file = tinyFile();
    if (d.cut) {
      file.resize(d.at == 0 ? 5 : d.at);
    } else {
      file[d.at] = d.value;
    }
    std::string error;
    const TableSet set = readTables(file, error);
    EXPECT_NE(error.find(d.reason), std::string::npos) << error;
    EXPECT_EQ(set.nutation.segments, 0);
  }
}

// A segment whose bytes do not hold the coefficients it should is not
// evaluated: the caller falls back to the series.
TEST(TheoryTables, ShortSegmentIsNotEvaluated) {
  std::vector<std::uint8_t> file = tinyFile();
  file.back() = 0x81;  // a continuation byte with nothing after it
  std::string error;
  const TableSet set = readTables(file, error);
  ASSERT_EQ(error, "");
  double v[2];
  EXPECT_FALSE(set.nutation.evaluate(2451550.0, v, nullptr));
}

}  // namespace
}  // namespace planets::modern
