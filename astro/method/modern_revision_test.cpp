// The stored results of the modern method are those of one revision of it
// (records/method.h, kModernRevision): results recorded with another are
// computed again. This test pins what this revision stores, so that a change
// of the theories, their tables, Delta T or the house frame that moves a
// stored result cannot land without raising the revision.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "astro/houses/houses.h"
#include "astro/method/method.h"
#include "records/layouts.h"
#include "records/method.h"
#include "records/packed.h"

namespace planets {
namespace {

// The revisions and the digest of what each stores at the instants below.
struct Pinned {
  std::int32_t revision;
  std::uint64_t digest;
};
constexpr Pinned kPinned[] = {
    {1, 0x1f9803b7d552b506ULL},
};

struct Instant {
  int year, month, day, hour, minute;  // UT; hour -1: no time
  double longitude, latitude;
};

PlaceTimeSnapshot snapshotOf(const Instant& at) {
  PlaceTimeSnapshot s;
  PackedDate date;
  date.bytes = {static_cast<std::uint8_t>(at.day), static_cast<std::uint8_t>(at.month),
                static_cast<std::uint8_t>(at.year & 0xFF), static_cast<std::uint8_t>((at.year >> 8) & 0xFF)};
  s.setEventDate(date);
  if (at.hour >= 0) {
    PackedTime time;
    time.bytes = {0, 0, static_cast<std::uint8_t>(at.minute), static_cast<std::uint8_t>(at.hour)};
    s.setEventTime(time);
  }
  s.setLongitude(degreesToPackedAngle(at.longitude));
  s.setLatitude(degreesToPackedAngle(at.latitude));
  return s;
}

// FNV-1a over the stored bytes of every result.
std::uint64_t digestOfStoredResults() {
  const std::vector<Instant> instants = {
      {1012, 3, 4, 5, 6, 30.5, 40.25},    {1650, 7, 8, 23, 59, -74.0, 40.7}, {1848, 2, 29, 12, 0, 2.35, 48.85},
      {1969, 7, 20, 20, 17, -95.1, 29.6}, {2000, 1, 1, 12, 0, 139.7, 35.7}, {2024, 11, 5, -1, 0, 37.6, 55.75},
      {2150, 6, 21, 3, 3, 151.2, -33.9},  {2890, 12, 31, 18, 45, -43.2, -22.9}, {2022, 5, 25, 11, 21, -138.5, 80.0},
  };
  std::uint64_t h = 0xcbf29ce484222325ULL;
  const auto mix = [&h](const PositionRecord& r, bool stored) {
    h = (h ^ (stored ? 1u : 0u)) * 0x100000001b3ULL;
    for (std::size_t i = 28; i < PositionRecord::kSize; ++i) h = (h ^ r.data()[i]) * 0x100000001b3ULL;
  };
  for (const Instant& at : instants) {
    for (int number = 1; number <= 17; ++number) {
      PositionRecord r;
      r.setBodyCode(makeBodyCode(kKindBodies, number));
      r.setSnapshot(snapshotOf(at));
      mix(r, fillPlanetRecordBy(Method::modern, r));
    }
    for (int number = 1; number <= 124; number += 41) {
      PositionRecord r;
      r.setBodyCode(makeBodyCode(kKindStars, number));
      r.setSnapshot(snapshotOf(at));
      mix(r, fillStarRecordBy(Method::modern, r));
    }
    for (int system = 0; system <= 10; ++system) {
      CuspTable cusps;
      for (int number = 1; number <= 13; ++number) {
        PositionRecord r;
        r.setBodyCode(makeBodyCode(kKindHouses, number));
        r.setSnapshot(snapshotOf(at));
        mix(r, housesComputable(r) && fillHouseRecordBy(Method::modern, r, system, cusps));
      }
    }
  }
  return h;
}

TEST(ModernRevision, ThisRevisionStoresWhatItsPinSays) {
  const std::uint64_t digest = digestOfStoredResults();
  char text[32];
  std::snprintf(text, sizeof text, "0x%016llxULL", static_cast<unsigned long long>(digest));
  const Pinned& last = kPinned[std::size(kPinned) - 1];
  ASSERT_EQ(last.revision, kModernRevision)
      << "kModernRevision is " << kModernRevision << ": pin its digest here, {" << kModernRevision << ", " << text
      << "}";
  EXPECT_EQ(last.digest, digest)
      << "the modern method now stores other results than revision " << kModernRevision
      << " did: raise kModernRevision in records/method.h, so that stored results of the old revision are "
         "computed again, and pin the new revision here as {"
      << kModernRevision + 1 << ", " << text << "}";
}

}  // namespace
}  // namespace planets
