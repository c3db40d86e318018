// The counts of a research study: for each body of the study, how many of
// the sample's events put it in each bin (sign, house or diurnal sector),
// and the same counts for K control samples shuffled from the sample
// (stats/shuffled_controls.h). The sky of each instant is computed in
// memory by the caller's SkyBins; nothing is read from stored results.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "stats/shuffled_controls.h"

namespace planets::stats {

enum class BinKind { Sign, House, Sector36, Sector12 };

// Bins of each kind: 12 signs, 12 houses, 36 or 12 sectors.
int binCount(BinKind kind);
// "sign", "house", "sector36", "sector12".
const char* binKindName(BinKind kind);

// Puts the bin (1 .. binCount) of each of the study's bodies at one instant
// into bins, or 0 where the body has none there (no cusps, a circumpolar
// body). Called from several threads at once: it must keep no shared state.
using SkyBins = std::function<void(const SkyInstant& instant, std::span<int> bins)>;

struct StudyCounts {
  int bodies = 0;
  int bins = 0;
  int controls = 0;
  // observed[body * bins + bin - 1]
  std::vector<std::int64_t> observed;
  // control[(k * bodies + body) * bins + bin - 1], k from 0 to controls - 1
  std::vector<std::int64_t> control;
  // Members of the sample without a bin for a body, for each body.
  std::vector<std::int64_t> observedWithoutBin;

  std::int64_t observedAt(int body, int bin) const;
  std::int64_t controlAt(int k, int body, int bin) const;
};

struct StudyDesign {
  int bodies = 0;
  BinKind by = BinKind::Sign;
  int controls = 1000;
  Shuffle shuffle = Shuffle::All;
  std::uint64_t seed = 1;
  int threads = 1;  // the result does not depend on it
};

// Counts the sample and its controls. The threads take the sample and the
// controls one at a time as they come free; each control's counts depend
// only on its number.
StudyCounts countStudy(std::span<const SampleEvent> sample, const StudyDesign& design, const SkyBins& skyBins);

}  // namespace planets::stats
