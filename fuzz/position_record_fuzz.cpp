// Arbitrary 44-byte positions records through the three record adapters:
// the planets, every house system 0 to 10 plus one more taken from the input
// (so negative and far-out numbers are covered too), and the fixed stars.
// Nothing may crash; a record the adapter refuses comes back untouched; an
// accepted record keeps its key and snapshot bytes and holds only stored
// angles in range, never a NaN.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "astro/bodies/planet_record.h"
#include "astro/houses/houses.h"
#include "astro/stars/fixed_stars.h"
#include "fuzz/record_checks.h"
#include "records/layouts.h"

namespace {

using namespace planets;
using planets::fuzz::require;
using planets::fuzz::requireStoredAngle;

constexpr std::size_t kAngleFieldsOffset = 28;  // bytes 0..27: keys and snapshot

bool sameBytes(const PositionRecord& a, const PositionRecord& b, std::size_t from, std::size_t to) {
  return std::memcmp(a.data() + from, b.data() + from, to - from) == 0;
}

void checkRefusedOrKept(const PositionRecord& before, const PositionRecord& after, bool accepted,
                        const char* adapter) {
  if (!accepted) {
    require(sameBytes(before, after, 0, PositionRecord::kSize), adapter);
    return;
  }
  require(sameBytes(before, after, 0, kAngleFieldsOffset), adapter);
}

void checkPlanet(const PositionRecord& input) {
  PositionRecord r = input;
  const bool ok = fillPlanetRecord(r);
  checkRefusedOrKept(input, r, ok, "fillPlanetRecord changed bytes it must keep");
  if (!ok) return;
  requireStoredAngle(r.geoLongitude(), 0.0, 360.0, false, "planet geoLongitude");
  requireStoredAngle(r.helioLongitude(), 0.0, 360.0, false, "planet helioLongitude");
  requireStoredAngle(r.geoLatitude(), -90.0, 90.0, true, "planet geoLatitude");
  requireStoredAngle(r.helioLatitude(), -90.0, 90.0, true, "planet helioLatitude");
}

void checkStar(const PositionRecord& input) {
  PositionRecord r = input;
  const bool ok = fillStarRecord(r);
  checkRefusedOrKept(input, r, ok, "fillStarRecord changed bytes it must keep");
  if (!ok) return;
  require(starNumberValid(bodyNumber(input.bodyCode())), "star outside the table accepted");
  requireStoredAngle(r.geoLongitude(), 0.0, 360.0, false, "star geoLongitude");
  require(r.helioLongitude() == r.geoLongitude(), "star helio differs from geo");
  require(r.geoLatitude() == PackedAngle{} && r.helioLatitude() == PackedAngle{},
          "star latitude not zero");
}

void checkCuspTable(const CuspTable& cusps) {
  for (std::size_t i = 0; i < cusps.slot.size(); ++i) {
    const double v = cusps.slot[i];
    require(std::isfinite(v), "cusp table slot not finite");
    if (cusps.computable[i]) {
      require(v >= 0.0 && v < 360.0, "computable cusp outside [0, 360)");
    } else {
      require(v == 0.0, "not computable cusp slot holds a value");
    }
  }
}

// Returns the stored cusp when accepted.
bool checkHouse(const PositionRecord& input, int system, CuspTable& cusps, PackedAngle& stored) {
  PositionRecord r = input;
  const bool computable = housesComputable(input);
  const bool ok = fillHouseRecord(r, system, cusps);
  checkRefusedOrKept(input, r, ok, "fillHouseRecord changed bytes it must keep");
  if (!computable) require(!ok, "fillHouseRecord accepted a record housesComputable refuses");
  const int cusp = bodyNumber(input.bodyCode());
  if (cusp > 13) require(!ok, "cusp number above 13 accepted");
  if (cusp >= 1 && cusp <= 12 && (system < 0 || system > 10)) {
    require(!ok, "cusp of an invalid house system accepted");
  }
  if (computable) checkCuspTable(cusps);
  if (!ok) return false;
  requireStoredAngle(r.geoLongitude(), 0.0, 360.0, false, "cusp geoLongitude");
  require(r.helioLongitude() == r.geoLongitude(), "cusp helio differs from geo");
  require(r.geoLatitude() == PackedAngle{} && r.helioLatitude() == PackedAngle{},
          "cusp latitude not zero");
  stored = r.geoLongitude();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < PositionRecord::kSize) return 0;
  PositionRecord input;
  input.assign(data, PositionRecord::kSize);
  const int extraSystem =
      size > PositionRecord::kSize ? static_cast<std::int8_t>(data[PositionRecord::kSize]) : 11;

  checkPlanet(input);
  checkStar(input);

  // One table for all calls, as the run keeps one for all objects.
  static CuspTable cusps;
  const int cusp = bodyNumber(input.bodyCode());
  const bool vertex = cusp == 0 || cusp == 13;
  bool haveVertex = false;
  PackedAngle firstVertex;
  for (int system = 0; system <= 11; ++system) {
    const int s = system <= 10 ? system : extraSystem;
    PackedAngle stored;
    if (!checkHouse(input, s, cusps, stored) || !vertex) continue;
    // The Vertex does not depend on the house system.
    if (!haveVertex) {
      firstVertex = stored;
      haveVertex = true;
    } else {
      require(stored == firstVertex, "Vertex differs between house systems");
    }
  }
  return 0;
}
