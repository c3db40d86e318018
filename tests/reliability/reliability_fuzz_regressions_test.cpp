// Inputs the fuzz targets found, kept as tests of the behaviour they broke.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "astro/houses/houses.h"
#include "records/layouts.h"
#include "records/packed.h"

namespace planets {
namespace {

// A Vertex that computes to 359.99999999983 degrees, 6e-7 arcseconds short of
// a full circle. Stored, it must read 0 deg 0' 0" (or 359 deg 59' 59"), never
// 360 deg 0' 0": the longitude fields hold [0, 360), and the host's searches
// by longitude (keys 1 and 2) would not find a 360 next to 0.
constexpr std::array<std::uint8_t, 44> kVertexNearFullCircle = {
    0x02, 0x00, 0x00, 0x00, 0xe7, 0xab, 0x3a, 0x41, 0xf4, 0x55, 0x00, 0x00, 0x0f, 0x03, 0xd4,
    0x1e, 0xe8, 0xab, 0x3a, 0x41, 0xf4, 0x55, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2d, 0x00, 0xff,
    0x00, 0x00, 0x00, 0x36, 0x29, 0x00, 0xdd, 0xff, 0x0e, 0x2f, 0x55, 0x01, 0xff, 0xff};

TEST(FuzzRegressions, AHouseLongitudeAHairBelow360IsNotStoredAs360) {
  for (int system = 0; system <= 11; ++system) {
    PositionRecord r;
    r.assign(kVertexNearFullCircle.data(), kVertexNearFullCircle.size());
    CuspTable cusps;
    ASSERT_TRUE(fillHouseRecord(r, system, cusps)) << system;
    const double stored = packedAngleToDegrees(r.geoLongitude());
    EXPECT_GE(stored, 0.0) << system;
    EXPECT_LT(stored, 360.0) << "house system " << system;
  }
}

}  // namespace
}  // namespace planets
