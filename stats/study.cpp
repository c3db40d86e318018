#include "stats/study.h"

#include <algorithm>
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

  countInstants(observedInstants(sample), counts.bodies, counts.bins, skyBins, counts.observed,
                &counts.observedWithoutBin);

  const int threads = std::clamp(design.threads, 1, std::max(design.controls, 1));
  const auto work = [&](int first) {
    for (int k = first; k < design.controls; k += threads) {
      const std::vector<SkyInstant> instants =
          controlInstants(sample, design.shuffle, design.seed, static_cast<std::uint64_t>(k) + 1);
      std::span<std::int64_t> slot(counts.control.data() + cells * static_cast<std::size_t>(k), cells);
      countInstants(instants, counts.bodies, counts.bins, skyBins, slot, nullptr);
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work, t);
  work(0);
  for (std::thread& t : pool) t.join();
  return counts;
}

}  // namespace planets::stats
