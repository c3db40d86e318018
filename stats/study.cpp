#include "stats/study.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace planets::stats {

int binCount(BinKind kind) { return kind == BinKind::Sector36 ? 36 : 12; }

const char* binKindName(BinKind kind) {
  switch (kind) {
    case BinKind::Sign:
      return "sign";
    case BinKind::House:
      return "house";
    case BinKind::Sector36:
      return "sector36";
    case BinKind::Sector12:
      return "sector12";
  }
  return "";
}

std::int64_t StudyCounts::observedAt(int body, int bin) const {
  return observed[static_cast<std::size_t>(body * bins + bin - 1)];
}

std::int64_t StudyCounts::controlAt(int k, int body, int bin) const {
  return control[static_cast<std::size_t>((k * bodies + body) * bins + bin - 1)];
}

namespace {

// Adds the bins of every instant to counts (bodies x bins); counts the
// instants without a bin in `without` when given.
void countInstants(std::span<const SkyInstant> instants, int bodies, int bins, const SkyBins& skyBins,
                   std::span<std::int64_t> counts, std::vector<std::int64_t>* without) {
  std::vector<int> found(static_cast<std::size_t>(bodies));
  for (const SkyInstant& instant : instants) {
    std::fill(found.begin(), found.end(), 0);
    skyBins(instant, found);
    for (int b = 0; b < bodies; ++b) {
      const int bin = found[static_cast<std::size_t>(b)];
      if (bin >= 1 && bin <= bins) {
        ++counts[static_cast<std::size_t>(b * bins + bin - 1)];
      } else if (without) {
        ++(*without)[static_cast<std::size_t>(b)];
      }
    }
  }
}

}  // namespace

StudyCounts countStudy(std::span<const SampleEvent> sample, const StudyDesign& design, const SkyBins& skyBins) {
  StudyCounts counts;
  counts.bodies = design.bodies;
  counts.bins = binCount(design.by);
  counts.controls = design.controls;
  const auto cells = static_cast<std::size_t>(counts.bodies * counts.bins);
  counts.observed.assign(cells, 0);
  counts.observedWithoutBin.assign(static_cast<std::size_t>(counts.bodies), 0);
  counts.control.assign(cells * static_cast<std::size_t>(std::max(design.controls, 0)), 0);

  // The sample itself and each control are pieces of work of their own,
  // each counted into its own cells, taken by whichever thread is free: a
  // thread that the machine slows down leaves its share to the others, and
  // the counts are the same whichever thread counts what.
  const int pieces = std::max(design.controls, 0) + 1;
  std::atomic<int> next{0};
  const auto work = [&] {
    for (int k = next.fetch_add(1); k < pieces; k = next.fetch_add(1)) {
      if (k == 0) {
        countInstants(observedInstants(sample), counts.bodies, counts.bins, skyBins, counts.observed,
                      &counts.observedWithoutBin);
        continue;
      }
      const std::vector<SkyInstant> instants =
          controlInstants(sample, design.shuffle, design.seed, static_cast<std::uint64_t>(k));
      std::span<std::int64_t> slot(counts.control.data() + cells * static_cast<std::size_t>(k - 1), cells);
      countInstants(instants, counts.bodies, counts.bins, skyBins, slot, nullptr);
    }
  };
  const int threads = std::clamp(design.threads, 1, pieces);
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  return counts;
}

}  // namespace planets::stats
