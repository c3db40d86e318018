// Control samples made from a sample itself, as the classical birth studies
// made them: each synthetic event takes its local mean date from one member
// of the sample, its local mean time of day from another and its place from
// a third, each drawn without replacement (three independent permutations),
// so that the controls keep the sample's distribution of seasons, of hours
// and of places while the link between them is broken.
//
// Every control is a pure function of (sample, shuffle, seed, control
// number): the same seed gives the same controls whatever thread makes
// which, and on any machine (the generator and the draws are our own, not
// the standard library's unspecified distributions).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace planets::stats {

// One member of the sample: its local mean solar date and time (Universal
// Time plus the place's longitude / 15 hours) and its place.
struct SampleEvent {
  std::int64_t localMeanDay = 0;           // days from 1970-01-01
  std::int64_t localMeanCentiseconds = 0;  // of that day, 0 to 8,639,999
  double longitude = 0.0;                  // degrees, east positive
  double latitude = 0.0;                   // degrees, north positive
};

// A moment and a place to compute a sky for.
struct SkyInstant {
  std::int64_t utCentiseconds = 0;  // Universal Time, centiseconds from 1970-01-01 00:00
  double longitude = 0.0;
  double latitude = 0.0;
};

// Which parts of an event the controls draw from other members.
enum class Shuffle {
  Times,   // the local mean time of day only
  Days,    // the local mean date only
  Places,  // the place only (the local mean date and time stay, applied at the new place)
  All,     // date, time and place, each from its own draw
};

// The local mean date and time of an event at UT `utCentiseconds` at a place.
SampleEvent sampleEventOf(std::int64_t utCentiseconds, double longitude, double latitude);

// The instant of a local mean date and time of day at a place.
SkyInstant instantAt(std::int64_t localMeanDay, std::int64_t localMeanCentiseconds, double longitude,
                     double latitude);

// The sample's own instants (control 0 is the sample itself).
std::vector<SkyInstant> observedInstants(std::span<const SampleEvent> sample);

// Control number `control` (1, 2, ...) of the sample under `shuffle` and `seed`.
std::vector<SkyInstant> controlInstants(std::span<const SampleEvent> sample, Shuffle shuffle, std::uint64_t seed,
                                        std::uint64_t control);

// The generator behind the draws (SplitMix64), exposed for its tests.
class SampleRandom {
 public:
  explicit SampleRandom(std::uint64_t state) : state_(state) {}
  std::uint64_t next();
  // Uniform in [0, bound), bound > 0, without the bias of a plain remainder.
  std::uint64_t below(std::uint64_t bound);
  // A uniformly drawn permutation of 0 .. n - 1.
  std::vector<std::uint32_t> permutation(std::size_t n);

 private:
  std::uint64_t state_;
};

}  // namespace planets::stats
