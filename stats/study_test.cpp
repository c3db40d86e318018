/*
 * Checks the path from a sample of events to corrected p-values. The statistics run first on
 * numbers small enough to work out by hand. The shuffles are then checked on random samples with
 * fixed seeds, by turning each control instant back into its local mean day, time and place. Last,
 * countStudy counts with siderealHourBin as its sky, so no ephemeris is needed, and its counts go
 * through compareWithControls and benjaminiHochberg to see whether a planted excess shows.
 */
#include "stats/study.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "stats/control_statistics.h"
#include "stats/shuffled_controls.h"

namespace planets::stats {
namespace {

// A day in hundredths of a second: 24 * 3600 * 100.
constexpr std::int64_t kDay = 8640000;

TEST(ControlStatistics, EmpiricalPValueZAndSpread) {
  // Controls 1..99: mean 50, sample sd 28.72.
  std::vector<std::int64_t> controls;
  for (int i = 1; i <= 99; ++i) controls.push_back(i);
  struct Case {
    std::int64_t observed;
    double p;
  };
  // p = min(1, 2 min(#(c >= o) + 1, #(c <= o) + 1) / (K + 1)).
  for (const Case& c : std::vector<Case>{{50, 1.0}, {200, 0.02}, {0, 0.02}, {99, 0.04}, {90, 0.22}, {10, 0.22}}) {
    // For 90, ten controls (90 to 99) are as high, so p = 2 * (10 + 1) / 100 = 0.22. For 200 none
    // is, and the added 1 keeps p at 0.02 instead of 0. For 50 the formula gives 1.02, cut to 1.
    EXPECT_NEAR(compareWithControls(c.observed, controls).p, c.p, 1e-12) << c.observed;
  }
  const ControlComparison r = compareWithControls(80, controls);
  EXPECT_DOUBLE_EQ(r.expected, 50.0);
  ASSERT_TRUE(r.ratio);
  EXPECT_DOUBLE_EQ(*r.ratio, 1.6);
  ASSERT_TRUE(r.z);
  EXPECT_NEAR(*r.z, 30.0 / std::sqrt(825.0), 1e-12);  // variance of 1..99 with K - 1: 825
  // The limits interpolate between the sorted controls: 0.025 * 98 = 2.45 steps above the first
  // value, 1, is 3.45, and the upper limit is 96.55.
  EXPECT_NEAR(r.controlLow, 1.0 + 0.025 * 98.0, 1e-12);
  EXPECT_NEAR(r.controlHigh, 1.0 + 0.975 * 98.0, 1e-12);

  const ControlComparison flat = compareWithControls(3, std::vector<std::int64_t>(10, 3));
  EXPECT_FALSE(flat.z);  // controls that never vary give no z
  EXPECT_DOUBLE_EQ(flat.p, 1.0);
  // Controls that are all 0 give an expected count of 0, which cannot divide the observed one.
  EXPECT_FALSE(compareWithControls(0, std::vector<std::int64_t>(10, 0)).ratio);
}

TEST(ControlStatistics, BenjaminiHochbergInTheInputOrder) {
  // Worked by hand: sorted 0.001 0.008 0.039 0.041 0.042 0.06 0.074 0.205 (m = 8)
  // give 0.008 0.032 0.0672 0.0672 0.0672 0.08 0.0846 0.205.
  const std::vector<double> p = {0.041, 0.205, 0.001, 0.06, 0.039, 0.008, 0.074, 0.042};
  const std::vector<double> q = benjaminiHochberg(p);
  // Each p is multiplied by m / rank, then lowered to the smallest such value at its own or a
  // higher rank. 0.039 gives 0.104 and 0.041 gives 0.082, but 0.042 at rank 5 gives 0.0672, which
  // all three take.
  const std::vector<double> expected = {0.0672, 0.205, 0.008, 0.08, 0.0672, 0.032, 0.0845714285714, 0.0672};
  ASSERT_EQ(q.size(), expected.size());
  for (std::size_t i = 0; i < q.size(); ++i) EXPECT_NEAR(q[i], expected[i], 1e-9) << i;
  EXPECT_EQ(benjaminiHochberg(std::vector<double>{1.0, 1.0})[0], 1.0);
}

TEST(ControlStatistics, ChiSquareAgainstExpectedCounts) {
  const std::vector<std::int64_t> observed = {30, 10, 20, 0};
  const std::vector<double> expected = {20.0, 20.0, 20.0, 0.0};  // the empty bin is left out
  const ChiSquareResult r = chiSquareAgainstExpected(observed, expected);
  // (30 - 20)² / 20 + (10 - 20)² / 20 + 0 = 10; the three bins in use less one leave 2 degrees of
  // freedom.
  EXPECT_DOUBLE_EQ(r.chiSquare, 10.0);
  EXPECT_EQ(r.degreesOfFreedom, 2);
  EXPECT_NEAR(r.p, std::exp(-5.0), 1e-12);  // chi-square with 2 degrees of freedom: exp(-x/2)
}

std::vector<SampleEvent> randomSample(std::size_t n, std::uint64_t seed) {
  SampleRandom random(seed);
  std::vector<SampleEvent> sample;
  for (std::size_t i = 0; i < n; ++i) {
    // Times cover 36500 days starting 18000 days before zero. Each draw is a statement of its own,
    // which fixes their order, so a seed always gives the same sample.
    const auto ut = static_cast<std::int64_t>(random.below(static_cast<std::uint64_t>(36500 * kDay))) - 18000 * kDay;
    const double longitude = static_cast<double>(random.below(360000)) / 1000.0 - 180.0;
    const double latitude = static_cast<double>(random.below(120000)) / 1000.0 - 60.0;
    sample.push_back(sampleEventOf(ut, longitude, latitude));
  }
  return sample;
}

TEST(ShuffledControls, EachPartIsDrawnWithoutReplacementAndOnlyThePartsAsked) {
  const std::vector<SampleEvent> sample = randomSample(200, 7);
  const std::vector<SkyInstant> observed = observedInstants(sample);
  for (Shuffle shuffle : {Shuffle::Times, Shuffle::Days, Shuffle::Places, Shuffle::All}) {
    const std::vector<SkyInstant> control = controlInstants(sample, shuffle, 99, 1);
    ASSERT_EQ(control.size(), sample.size());
    // Multisets, because members may share a day, time or place, and each must come back as often
    // as it went in.
    std::multiset<std::int64_t> days, times, originalDays, originalTimes;
    std::multiset<std::pair<double, double>> places, originalPlaces;
    int samePlace = 0, sameDay = 0, sameTime = 0;
    for (std::size_t i = 0; i < sample.size(); ++i) {
      // A control holds only UT and place. UT shifts when a member gets another longitude, so the
      // comparison has to be made in local mean time.
      const SampleEvent back = sampleEventOf(control[i].utCentiseconds, control[i].longitude, control[i].latitude);
      days.insert(back.localMeanDay);
      times.insert(back.localMeanCentiseconds);
      places.insert({back.longitude, back.latitude});
      originalDays.insert(sample[i].localMeanDay);
      originalTimes.insert(sample[i].localMeanCentiseconds);
      originalPlaces.insert({sample[i].longitude, sample[i].latitude});
      samePlace += back.longitude == sample[i].longitude;
      sameDay += back.localMeanDay == sample[i].localMeanDay;
      sameTime += back.localMeanCentiseconds == sample[i].localMeanCentiseconds;
    }
    // The local mean date, time and place of a control are the sample's own, each used once.
    EXPECT_EQ(days, originalDays);
    EXPECT_EQ(times, originalTimes);
    EXPECT_EQ(places, originalPlaces);
    const int n = static_cast<int>(sample.size());
    // Tests both directions: a part that was not shuffled must stay with every member, and a
    // shuffled one must have changed for at least one.
    EXPECT_EQ(sameDay == n, shuffle != Shuffle::Days && shuffle != Shuffle::All);
    EXPECT_EQ(sameTime == n, shuffle != Shuffle::Times && shuffle != Shuffle::All);
    EXPECT_EQ(samePlace == n, shuffle != Shuffle::Places && shuffle != Shuffle::All);
  }
  // The sample itself comes back unchanged from its local mean form.
  for (std::size_t i = 0; i < sample.size(); ++i) {
    const SampleEvent back = sampleEventOf(observed[i].utCentiseconds, observed[i].longitude, observed[i].latitude);
    EXPECT_EQ(back.localMeanDay, sample[i].localMeanDay);
    EXPECT_EQ(back.localMeanCentiseconds, sample[i].localMeanCentiseconds);
  }
}

// A sky of our own for the tests of the statistics: the bin is the "local
// sidereal hour" of the instant (twelve two-hour bins of UT, day of the year
// and longitude together), which the shuffling breaks, as it breaks a body's
// diurnal position.
void siderealHourBin(const SkyInstant& instant, std::span<int> bins) {
  const double days = static_cast<double>(instant.utCentiseconds) / static_cast<double>(kDay);
  // Half a day at longitude 90 gives 0.50137 + 0.25 = 0.75137 turns, times 12 is 9.02, so bin 10.
  double turns = std::fmod(days * 1.00273790935 + instant.longitude / 360.0, 1.0);
  // fmod keeps the sign of a time before zero. Adding 1 to a tiny negative value can round to
  // exactly 1.0, hence the limit of 11 below.
  if (turns < 0.0) turns += 1.0;
  bins[0] = std::min(static_cast<int>(turns * 12.0), 11) + 1;
}

TEST(Study, TheSameSeedGivesTheSameCountsWhateverTheThreads) {
  const std::vector<SampleEvent> sample = randomSample(300, 11);
  StudyDesign design;
  design.bodies = 1;
  design.controls = 50;
  design.seed = 5;
  design.threads = 1;
  const StudyCounts one = countStudy(sample, design, siderealHourBin);
  design.threads = 7;
  const StudyCounts seven = countStudy(sample, design, siderealHourBin);
  EXPECT_EQ(one.observed, seven.observed);
  EXPECT_EQ(one.control, seven.control);
  design.seed = 6;
  EXPECT_NE(countStudy(sample, design, siderealHourBin).control, one.control);
  std::int64_t total = 0;
  // Control 49 is the last of the 50. This sky gives every member a bin, so its bins must add up
  // to the whole sample.
  for (int bin = 1; bin <= 12; ++bin) total += one.controlAt(49, 0, bin);
  EXPECT_EQ(total, 300);
}

// Returns one corrected value for each bin, bin 1 at index 0. The default BinKind::Sign supplies
// the twelve bins that siderealHourBin fills.
std::vector<double> binQValues(const std::vector<SampleEvent>& sample, int controls) {
  StudyDesign design;
  design.bodies = 1;
  design.controls = controls;
  design.seed = 1;
  design.threads = 4;
  const StudyCounts counts = countStudy(sample, design, siderealHourBin);
  std::vector<double> p;
  for (int bin = 1; bin <= counts.bins; ++bin) {
    std::vector<std::int64_t> c;
    for (int k = 0; k < counts.controls; ++k) c.push_back(counts.controlAt(k, 0, bin));
    p.push_back(compareWithControls(counts.observedAt(0, bin), c).p);
  }
  return benjaminiHochberg(p);
}

TEST(Study, APlantedExcessIsFoundAndNoExcessIsNot) {
  // 10,000 controls: the smallest p-value is 2 / 10,001, so that a single
  // bin can reach q < 0.01 among twelve.
  std::vector<SampleEvent> sample = randomSample(600, 3);
  // At the smallest p the correction over twelve bins gives 12 * 2 / 10,001 = 0.0024; 1,000
  // controls would stop at 0.024.
  std::vector<double> q = binQValues(sample, 10000);
  EXPECT_GE(*std::min_element(q.begin(), q.end()), 0.05);

  // Move 60 members' time of day so that their sidereal hour is in bin 5.
  int planted = 0;
  for (SampleEvent& e : sample) {
    if (planted == 60) break;
    for (int step = 0; step < 24 * 60; ++step) {
      // Steps one minute, wrapping at midnight so that the local day is kept. A bin is about 120
      // minutes wide, so a day of steps reaches bin 5.
      e.localMeanCentiseconds = (e.localMeanCentiseconds + 6000) % kDay;
      int bin = 0;
      const std::vector<SkyInstant> one = observedInstants(std::span<const SampleEvent>(&e, 1));
      siderealHourBin(one[0], std::span<int>(&bin, 1));
      if (bin == 5) break;
    }
    ++planted;
  }
  q = binQValues(sample, 10000);
  // Index 4 is bin 5.
  EXPECT_LT(q[4], 0.01);
}

}  // namespace
}  // namespace planets::stats
