/*
 * Splits instants into local mean day, time of day and place, and recombines those parts across
 * the sample to make control instants. A seed is mixed into a separate random stream for each part
 * of each control, each stream draws one permutation, and the picked parts are joined back into
 * Universal Time. Controls share no generator state, so they can be made in any order.
 */
#include "stats/shuffled_controls.h"

#include <cmath>
#include <numeric>

namespace planets::stats {

namespace {

constexpr std::int64_t kCentisecondsPerDay = 86400 * 100;

// Division rounding down, where the language truncates toward zero: one centisecond before 1970
// falls on day -1, not day 0, and its time of day stays non-negative.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The place's longitude as a clock offset: 15 degrees an hour, to the
// centisecond.
std::int64_t longitudeOffset(double longitude) {
  // For example, 15 degrees east gives 360,000 centiseconds, one hour.
  return static_cast<std::int64_t>(std::llround(longitude / 360.0 * static_cast<double>(kCentisecondsPerDay)));
}

// One stream of draws for each (seed, control, part), so that a control does
// not depend on how many draws another control made.
std::uint64_t streamSeed(std::uint64_t seed, std::uint64_t control, std::uint64_t part) {
  // These constants, the discarded first draw and the part numbers all decide the result; changing
  // any of them changes the controls a given seed produces.
  SampleRandom mix(seed ^ (control * 0x9E3779B97F4A7C15ULL) ^ (part * 0xD1B54A32D192ED03ULL));
  mix.next();
  return mix.next();
}

}  // namespace

std::uint64_t SampleRandom::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::uint64_t SampleRandom::below(std::uint64_t bound) {
  // Draws above the largest multiple of bound are thrown back.
  const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
  std::uint64_t r;
  do {
    r = next();
  } while (r >= limit);
  return r % bound;
}

std::vector<std::uint32_t> SampleRandom::permutation(std::size_t n) {
  std::vector<std::uint32_t> p(n);
  std::iota(p.begin(), p.end(), std::uint32_t{0});
  // Fisher-Yates from the end: position i - 1 swaps with any position up to and including itself,
  // which is what makes all orders equally likely.
  for (std::size_t i = n; i > 1; --i) {
    const std::size_t j = below(i);
    std::swap(p[i - 1], p[j]);
  }
  return p;
}

SampleEvent sampleEventOf(std::int64_t utCentiseconds, double longitude, double latitude) {
  const std::int64_t local = utCentiseconds + longitudeOffset(longitude);
  const std::int64_t day = floorDiv(local, kCentisecondsPerDay);
  return {day, local - day * kCentisecondsPerDay, longitude, latitude};
}

SkyInstant instantAt(std::int64_t localMeanDay, std::int64_t localMeanCentiseconds, double longitude,
                     double latitude) {
  // Subtracts the same rounded offset that sampleEventOf added, so an unshuffled event returns to
  // its exact centisecond.
  return {localMeanDay * kCentisecondsPerDay + localMeanCentiseconds - longitudeOffset(longitude), longitude,
          latitude};
}

std::vector<SkyInstant> observedInstants(std::span<const SampleEvent> sample) {
  std::vector<SkyInstant> out;
  out.reserve(sample.size());
  for (const SampleEvent& e : sample) {
    out.push_back(instantAt(e.localMeanDay, e.localMeanCentiseconds, e.longitude, e.latitude));
  }
  return out;
}

std::vector<SkyInstant> controlInstants(std::span<const SampleEvent> sample, Shuffle shuffle, std::uint64_t seed,
                                        std::uint64_t control) {
  const std::size_t n = sample.size();
  std::vector<std::uint32_t> identity(n);
  std::iota(identity.begin(), identity.end(), std::uint32_t{0});
  const auto drawn = [&](std::uint64_t part, bool shuffled) {
    if (!shuffled) return identity;
    SampleRandom random(streamSeed(seed, control, part));
    return random.permutation(n);
  };
  const std::vector<std::uint32_t> days = drawn(1, shuffle == Shuffle::Days || shuffle == Shuffle::All);
  const std::vector<std::uint32_t> times = drawn(2, shuffle == Shuffle::Times || shuffle == Shuffle::All);
  const std::vector<std::uint32_t> places = drawn(3, shuffle == Shuffle::Places || shuffle == Shuffle::All);
  std::vector<SkyInstant> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Longitude and latitude come from one member, so only real places occur. The new longitude
    // also moves the instant: the same local time 15 degrees further east is one hour earlier in
    // Universal Time.
    const SampleEvent& place = sample[places[i]];
    out.push_back(instantAt(sample[days[i]].localMeanDay, sample[times[i]].localMeanCentiseconds, place.longitude,
                            place.latitude));
  }
  return out;
}

}  // namespace planets::stats
