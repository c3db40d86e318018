#include "astro/modern/modern_bodies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "astro/modern/series/series.h"

namespace planets::modern {
namespace {

struct Reference {
  double jd;
  int body;
  double longitude;
  double latitude;
  bool hasHelio;
  double helioLongitude;
  double helioLatitude;
};

std::vector<Reference> readReference() {
  std::ifstream in(MODERN_REFERENCE_TABLE);
  std::vector<Reference> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Reference r{};
    fields >> r.jd >> r.body >> r.longitude >> r.latitude;
    r.hasHelio = static_cast<bool>(fields >> r.helioLongitude >> r.helioLatitude);
    rows.push_back(r);
  }
  return rows;
}

double arcsecondsApart(double a, double b) {
  double d = std::fmod(a - b, 360.0);
  if (d > 180.0) d -= 360.0;
  if (d < -180.0) d += 360.0;
  return std::fabs(d) * 3600.0;
}

// The largest error allowed against the reference, arc-seconds, by body and
// era. The aims are 1" (the Moon 2", the mean node 2", the mean apogee 5")
// from 1800 to 2100 and 10" outside, and every body is within them: Uranus
// and Neptune from their integrated orbits (measured 0.13" and 0.32" in
// 1800-2100, 0.5" and 2.1" at most in 1000-3000), the Moon with its mean
// longitude's secular term corrected (9" near 3000).
double tolerance(int body, double jd) {
  const bool modernEra = jd >= 2378496.5 && jd <= 2488069.5;  // 1800 to 2100
  if (modernEra) {
    switch (body) {
      case 1: return 2.0;
      case 10: return 2.0;
      case 11: return 5.0;
      default: return 1.0;
    }
  }
  return 10.0;
}

TEST(ModernBodies, AgreesWithTheReferenceEphemeris) {
  const std::vector<Reference> rows = readReference();
  ASSERT_GE(rows.size(), 200u) << "reference table " << MODERN_REFERENCE_TABLE;
  for (const Reference& r : rows) {
    SCOPED_TRACE("JD " + std::to_string(r.jd) + " body " + std::to_string(r.body));
    const BodyPosition p = bodyPosition(r.jd, static_cast<BodyIndex>(r.body));
    const double limit = tolerance(r.body, r.jd);
    EXPECT_LE(arcsecondsApart(p.geoLongitude, r.longitude), limit);
    EXPECT_LE(std::fabs(p.geoLatitude - r.latitude) * 3600.0, limit);
    if (r.hasHelio) {
      // Heliocentric places carry no light-time or aberration; the theory's
      // own error is the Earth's removed from the geocentric one.
      EXPECT_LE(arcsecondsApart(p.helioLongitude, r.helioLongitude), limit * 2.0);
      EXPECT_LE(std::fabs(p.helioLatitude - r.helioLatitude) * 3600.0, limit * 2.0);
    }
  }
}

// The fields the classical dispatcher defines for each body are defined the
// same way; the bodies the modern method does not compute give zeros.
TEST(ModernBodies, FieldsMeanWhatTheClassicalOnesMean) {
  const double jd = 2447892.233;
  const BodyPosition sun = bodyPosition(jd, BodyIndex::Sun);
  EXPECT_NEAR(arcsecondsApart(sun.helioLongitude, sun.geoLongitude + 180.0), 0.0, 1e-6);
  EXPECT_NEAR(sun.geoDistance, 0.983, 0.001);
  EXPECT_EQ(sun.helioDistance, sun.geoDistance);

  const BodyPosition moon = bodyPosition(jd, BodyIndex::Moon);
  EXPECT_GT(moon.geoDistance, 55.0);  // Earth radii
  EXPECT_LT(moon.geoDistance, 64.0);
  EXPECT_EQ(moon.helioLongitude, moon.geoLongitude);
  EXPECT_EQ(moon.helioLatitude, 0.0);
  EXPECT_EQ(moon.helioDistance, 0.0);

  const BodyPosition mars = bodyPosition(jd, BodyIndex::Mars);
  EXPECT_GT(mars.helioDistance, 1.38);
  EXPECT_LT(mars.helioDistance, 1.67);
  EXPECT_GT(mars.geoDistance, 0.37);

  for (BodyIndex point : {BodyIndex::MeanNode, BodyIndex::MeanApogee}) {
    const BodyPosition p = bodyPosition(jd, point);
    EXPECT_EQ(p.helioLongitude, p.geoLongitude);
    EXPECT_EQ(p.geoDistance, 0.0);
  }

  for (BodyIndex other : {BodyIndex::SevenYearPoint, BodyIndex::SlowPoint,
                          static_cast<BodyIndex>(kModernBodyIndexCount)}) {
    EXPECT_FALSE(computes(other));
    const BodyPosition p = bodyPosition(jd, other);
    EXPECT_EQ(p.geoLongitude, 0.0);
    EXPECT_EQ(p.helioLongitude, 0.0);
    EXPECT_EQ(p.geoDistance, 0.0);
  }
}

// From 1000 to 3000 every body comes from the compiled tables, up to both
// ends (where light-time reaches a little before the first instant): the
// full series, slow and one thread at a time, are not called.
TEST(ModernBodies, TablesServeTheYears1000To3000) {
  const long before = seriesEvaluations();
  // 1000 January 1.0 (Julian calendar), 3000 December 31.99 (Gregorian), and
  // instants between.
  for (double jd : {2086307.5, 2086307.51, 2200000.25, 2305447.0, 2524594.0, 2700000.75, 2817151.99}) {
    for (int b = 0; b < kModernBodyIndexCount; ++b) {
      if (!computes(static_cast<BodyIndex>(b))) continue;
      bodyPosition(jd, static_cast<BodyIndex>(b));
    }
  }
  EXPECT_EQ(seriesEvaluations(), before);
  // Beyond the tables the series still give the position.
  const BodyPosition moon = bodyPosition(1903682.5, BodyIndex::Moon);
  EXPECT_GT(seriesEvaluations(), before);
  EXPECT_GT(moon.geoDistance, 55.0);
}

// Several threads computing at once get exactly what one thread gets: the
// computation shares no state that a second caller could disturb. Inside
// the tables nothing is shared; beyond them the threads share the copies
// of the series' library, where a copy that shared its statics with
// another, or answered with another body's function, would show.
TEST(ModernBodies, ThreadsGetTheSameResults) {
  struct Span {
    const char* what;
    double firstJd;
    double stepDays;
    int instants;
  };
  const Span spans[] = {
      {"1000 to 2950, the tables", 2086310.0, 18262.0, 40},
      {"-600 to 980, the series", 1502000.0, 72000.0, 8},
  };
  constexpr int kThreads = 4;
  // More copies than one, so that threads are served by different ones.
  if (std::thread::hardware_concurrency() > 1 && seriesLibraryCopies() < 3) {
    const int before = seriesLibraryCopies();
    EXPECT_TRUE(addSeriesLibraryCopy());
    EXPECT_EQ(seriesLibraryCopies(), before + 1);
  }
  for (const Span& span : spans) {
    SCOPED_TRACE(span.what);
    auto compute = [&span](int thread, std::vector<BodyPosition>& out) {
      for (int i = 0; i < span.instants; ++i) {
        const double jd = span.firstJd + span.stepDays * ((i + thread * 7) % span.instants) + 0.3 * thread;
        for (int b = 0; b < kBodyIndexCount; ++b) out.push_back(bodyPosition(jd, static_cast<BodyIndex>(b)));
      }
    };
    std::vector<std::vector<BodyPosition>> alone(kThreads);
    for (int t = 0; t < kThreads; ++t) compute(t, alone[t]);
    std::vector<std::vector<BodyPosition>> together(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(compute, t, std::ref(together[t]));
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
      ASSERT_EQ(together[t].size(), alone[t].size());
      for (std::size_t i = 0; i < alone[t].size(); ++i) {
        const BodyPosition& a = alone[t][i];
        const BodyPosition& b = together[t][i];
        EXPECT_TRUE(a.geoLongitude == b.geoLongitude && a.geoLatitude == b.geoLatitude &&
                    a.geoDistance == b.geoDistance && a.helioLongitude == b.helioLongitude &&
                    a.helioLatitude == b.helioLatitude && a.helioDistance == b.helioDistance)
            << "thread " << t << " item " << i;
      }
    }
  }
}

// The series answer an instant asked again (what a thread remembers of its
// last instants) with what they gave the first time, whatever was asked in
// between: each value is checked against one computed in a thread of its
// own, which remembers nothing.
TEST(ModernBodies, SeriesAskedAgainGiveTheSameNumbers) {
  const Theory theories[] = {Theory::Earth, Theory::Mars, Theory::Moon};
  const double instants[] = {1600000.25, 1600000.24, 1600000.26, 1700000.5, 1700000.49, 1800000.75};
  std::vector<std::pair<Theory, double>> asks;
  for (int round = 0; round < 3; ++round) {
    for (Theory t : theories) {
      for (int i = 0; i < 6; ++i) asks.emplace_back(t, instants[(i * (round + 1) + round) % 6]);
    }
  }
  for (const auto& [theory, jd] : asks) {
    const Vec3 again = seriesEcliptic(theory, jd);
    Vec3 fresh{};
    std::thread([&fresh, theory = theory, jd = jd] { fresh = seriesEcliptic(theory, jd); }).join();
    EXPECT_EQ(again, fresh) << "theory " << static_cast<int>(theory) << " at " << jd;
  }
  const Nutation first = seriesNutation(1600000.25);
  seriesNutation(1600000.26);
  seriesNutation(1600000.27);
  const Nutation again = seriesNutation(1600000.25);
  EXPECT_EQ(first.longitude, again.longitude);
  EXPECT_EQ(first.obliquity, again.obliquity);
}

}  // namespace
}  // namespace planets::modern
