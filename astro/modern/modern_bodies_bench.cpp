// Cost of one position, the classical and the modern method side by side on
// the same instants: each body alone, then all of them in turn. The modern
// method reads its compiled tables; the first call of each benchmark pays
// for the tables' one check, which the warm-up absorbs.
//
// The path must not touch the heap: global operator new is counted, and a
// benchmark whose timed loop allocated anything reports an error.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "astro/bodies/body_position.h"
#include "astro/modern/modern_bodies.h"
#include "astro/modern/series/series.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace planets {
namespace {

// Instants spread over two centuries (1900 to 2100), as calendar dates for
// the classical method and as Julian Dates for the modern one.
struct Moment {
  double day;
  int month;
  int year;
  double jd;
};

constexpr int kMoments = 64;

double julianDate(double day, int month, int year) {
  // Gregorian calendar, valid for the years used here.
  const int a = (14 - month) / 12;
  const int y = year + 4800 - a;
  const int m = month + 12 * a - 3;
  const int jdn = static_cast<int>(std::floor(day)) + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
  return jdn - 0.5 + (day - std::floor(day));
}

Moment momentAt(int i) {
  Moment m{1.0 + (i * 7) % 28 + (i % 24) / 24.0, 1 + (i * 5) % 12, 1900 + (i * 37) % 200, 0.0};
  m.jd = julianDate(m.day, m.month, m.year);
  return m;
}

void checkNoAllocation(benchmark::State& state, long before) {
  if (allocations.load() != before) state.SkipWithError("the position path allocated on the heap");
}

// The bodies both methods compute.
constexpr int kBodies[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

void BM_Classical(benchmark::State& state) {
  const BodyIndex body = static_cast<BodyIndex>(state.range(0));
  Moment moments[kMoments];
  for (int i = 0; i < kMoments; ++i) moments[i] = momentAt(i);
  int i = 0;
  const long before = allocations.load();
  for (auto _ : state) {
    const Moment& m = moments[i];
    i = (i + 1) % kMoments;
    BodyPosition p = bodyPosition(m.day, m.month, m.year, body);
    benchmark::DoNotOptimize(p);
  }
  checkNoAllocation(state, before);
  state.SetItemsProcessed(state.iterations());
}

void BM_Modern(benchmark::State& state) {
  const BodyIndex body = static_cast<BodyIndex>(state.range(0));
  Moment moments[kMoments];
  for (int i = 0; i < kMoments; ++i) moments[i] = momentAt(i);
  benchmark::DoNotOptimize(modern::bodyPosition(moments[0].jd, body));  // the tables' check
  int i = 0;
  const long before = allocations.load();
  for (auto _ : state) {
    const Moment& m = moments[i];
    i = (i + 1) % kMoments;
    BodyPosition p = modern::bodyPosition(m.jd, body);
    benchmark::DoNotOptimize(p);
  }
  checkNoAllocation(state, before);
  state.SetItemsProcessed(state.iterations());
}

void bodies(benchmark::internal::Benchmark* b) {
  b->ArgName("body");
  for (int body : kBodies) b->Arg(body);
}
// The modern method alone also has the osculating node and apogee.
void modernBodies(benchmark::internal::Benchmark* b) {
  bodies(b);
  b->Arg(static_cast<int>(BodyIndex::TrueNode))->Arg(static_cast<int>(BodyIndex::OsculatingApogee));
}

BENCHMARK(BM_Classical)->Apply(bodies);
BENCHMARK(BM_Modern)->Apply(modernBodies);

// Every body in turn, each at its own instant.
template <bool kModern>
void BM_Mixed(benchmark::State& state) {
  Moment moments[kMoments];
  for (int i = 0; i < kMoments; ++i) moments[i] = momentAt(i);
  benchmark::DoNotOptimize(modern::bodyPosition(moments[0].jd, BodyIndex::Sun));
  int i = 0;
  int b = 0;
  constexpr int kCount = sizeof(kBodies) / sizeof(kBodies[0]);
  const long before = allocations.load();
  for (auto _ : state) {
    const Moment& m = moments[i];
    i = (i + 1) % kMoments;
    b = (b + 1) % kCount;
    const auto body = static_cast<BodyIndex>(kBodies[b]);
    BodyPosition p = kModern ? modern::bodyPosition(m.jd, body) : bodyPosition(m.day, m.month, m.year, body);
    benchmark::DoNotOptimize(p);
  }
  checkNoAllocation(state, before);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_Mixed, false)->Name("BM_ClassicalMixed");
BENCHMARK_TEMPLATE(BM_Mixed, true)->Name("BM_ModernMixed");

// The modern method far from 2000, still inside its tables (1000 to 3000):
// the same cost as near 2000, and no lock.
void BM_ModernFarEras(benchmark::State& state) {
  const BodyIndex body = static_cast<BodyIndex>(state.range(0));
  const long before = allocations.load();
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(modern::bodyPosition(2086310.5 + 11413.3 * i, body));
    i = (i + 1) % kMoments;
  }
  checkNoAllocation(state, before);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ModernFarEras)->Arg(0)->Arg(1)->Arg(4)->Arg(8)->ArgName("body");

// The modern method where its tables end (the years 500 to 600): every
// theory from its full series, one thread at a time.
void BM_ModernBeyondTables(benchmark::State& state) {
  const BodyIndex body = static_cast<BodyIndex>(state.range(0));
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(modern::bodyPosition(1903682.5 + 571.3 * i, body));
    i = (i + 1) % kMoments;
  }
}
BENCHMARK(BM_ModernBeyondTables)->Arg(0)->Arg(1)->Arg(4)->Arg(8)->ArgName("body")->Unit(benchmark::kMicrosecond);

// The full series the tables are made from, for scale: one evaluation of
// the Moon's.
void BM_SeriesMoon(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(modern::seriesEcliptic(modern::Theory::Moon, momentAt(i).jd));
    i = (i + 1) % kMoments;
  }
}
BENCHMARK(BM_SeriesMoon)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace planets

BENCHMARK_MAIN();
