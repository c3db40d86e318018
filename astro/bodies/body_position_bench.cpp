// Cost of one position: bodyPosition for each body and for a mixed batch of
// all fourteen, and the record adapter around it. Every call evaluates the
// nutation and the body's whole theory afresh, as the program does.
//
// The path must not touch the heap: global operator new is counted, and a
// benchmark whose timed loop allocated anything reports an error.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "astro/bodies/body_position.h"
#include "astro/bodies/planet_record.h"
#include "records/packed.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

// The replacement pair below allocates with malloc and frees with free, which
// is matched; GCC cannot see that through inlining and warns at every delete.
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

// Dates spread over two centuries, so that no branch or argument is constant.
struct Moment {
  double day;
  int month;
  int year;
};

constexpr int kMoments = 64;

Moment momentAt(int i) {
  return Moment{1.0 + (i * 7) % 28 + (i % 24) / 24.0, 1 + (i * 5) % 12, 1900 + (i * 37) % 200};
}

void checkNoAllocation(benchmark::State& state, long before) {
  if (allocations.load() != before) state.SkipWithError("the position path allocated on the heap");
}

void BM_BodyPosition(benchmark::State& state) {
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
BENCHMARK(BM_BodyPosition)->DenseRange(0, kBodyIndexCount - 1)->ArgName("body");

// All fourteen bodies in turn, each at its own date: the mix of one run of
// the program over many objects with different body codes.
void BM_BodyPositionMixed(benchmark::State& state) {
  Moment moments[kMoments];
  for (int i = 0; i < kMoments; ++i) moments[i] = momentAt(i);
  int i = 0;
  int b = 0;
  const long before = allocations.load();
  for (auto _ : state) {
    const Moment& m = moments[i];
    i = (i + 1) % kMoments;
    b = (b + 1) % kBodyIndexCount;
    BodyPosition p = bodyPosition(m.day, m.month, m.year, static_cast<BodyIndex>(b));
    benchmark::DoNotOptimize(p);
  }
  checkNoAllocation(state, before);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BodyPositionMixed);

// The record adapter over the mixed batch: body numbers 1 to 15, packed date
// and time in, four packed angles out.
void BM_FillPlanetRecordMixed(benchmark::State& state) {
  PositionRecord records[15];
  for (int n = 1; n <= 15; ++n) {
    const Moment m = momentAt(n);
    PackedDate date;
    date.bytes = {static_cast<std::uint8_t>(m.day), static_cast<std::uint8_t>(m.month),
                  static_cast<std::uint8_t>(m.year & 0xFF), static_cast<std::uint8_t>(m.year >> 8)};
    PackedTime time;
    time.bytes = {0, 30, 15, static_cast<std::uint8_t>(n % 24)};
    PlaceTimeSnapshot s;
    s.setEventDate(date);
    s.setEventTime(time);
    records[n - 1].setSnapshot(s);
    records[n - 1].setBodyCode(makeBodyCode(1, n));
  }
  int n = 0;
  const long before = allocations.load();
  for (auto _ : state) {
    const bool ok = fillPlanetRecord(records[n]);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(records[n].bytes);
    n = (n + 1) % 15;
  }
  checkNoAllocation(state, before);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FillPlanetRecordMixed);

}  // namespace
}  // namespace planets

BENCHMARK_MAIN();
