// The rate of a study's controls, in each method: synthetic positions (a body placed in its
// sign, house or diurnal sector at one synthetic event) a second, on 1 to
// all cores. The counts per position do not depend on the thread count, so
// the rate per core says how well the controls scale.
//
//   build/stats/study_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <thread>

#include "stats/sky_bins.h"
#include "stats/study.h"

namespace planets::stats {
namespace {

std::vector<SampleEvent> sample(std::size_t n) {
  SampleRandom random(42);
  std::vector<SampleEvent> out;
  constexpr std::int64_t kDay = 8640000;
  for (std::size_t i = 0; i < n; ++i) {
    const auto ut = static_cast<std::int64_t>(random.below(static_cast<std::uint64_t>(36500 * kDay))) - 25000 * kDay;
    out.push_back(sampleEventOf(ut, static_cast<double>(random.below(360000)) / 1000.0 - 180.0,
                                static_cast<double>(random.below(120000)) / 1000.0 - 60.0));
  }
  return out;
}

void controls(benchmark::State& state, BinKind by, Method method) {
  const std::vector<SampleEvent> events = sample(2000);
  SkySetup setup;
  setup.by = by;
  setup.houseSystem = 2;
  setup.bodies = {BodyIndex::Sun, BodyIndex::Moon, BodyIndex::Mars};
  setup.method = method;
  const SkyBins bins = skyBinsBy(setup);
  StudyDesign design;
  design.bodies = 3;
  design.by = by;
  design.controls = 60;
  design.threads = static_cast<int>(state.range(0));
  std::int64_t positions = 0;
  for (auto _ : state) {
    const StudyCounts counts = countStudy(events, design, bins);
    benchmark::DoNotOptimize(counts.control.data());
    positions += static_cast<std::int64_t>(events.size()) * (design.controls + 1) * design.bodies;
  }
  state.counters["positions/s"] = benchmark::Counter(static_cast<double>(positions), benchmark::Counter::kIsRate);
  state.counters["per_core"] =
      benchmark::Counter(static_cast<double>(positions) / static_cast<double>(design.threads),
                         benchmark::Counter::kIsRate);
}

void threadArgs(benchmark::internal::Benchmark* b) {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (int t : {1, 2, 4, 8, 16}) {
    if (t < cores) b->Arg(t);
  }
  b->Arg(cores);
  b->UseRealTime()->Unit(benchmark::kMillisecond);
}

void classicalSectors(benchmark::State& state) { controls(state, BinKind::Sector36, Method::classical); }
void classicalHouses(benchmark::State& state) { controls(state, BinKind::House, Method::classical); }
void classicalSigns(benchmark::State& state) { controls(state, BinKind::Sign, Method::classical); }
void modernSectors(benchmark::State& state) { controls(state, BinKind::Sector36, Method::modern); }
void modernHouses(benchmark::State& state) { controls(state, BinKind::House, Method::modern); }
BENCHMARK(classicalSectors)->Apply(threadArgs);
BENCHMARK(classicalHouses)->Apply(threadArgs);
BENCHMARK(classicalSigns)->Apply(threadArgs);
BENCHMARK(modernSectors)->Apply(threadArgs);
BENCHMARK(modernHouses)->Apply(threadArgs);

}  // namespace
}  // namespace planets::stats

BENCHMARK_MAIN();
