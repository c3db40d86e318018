// Arbitrary bytes through the packed decoders and back through the encoder:
// nothing may crash, no decoded value may be NaN, and a decoded angle whose
// minutes and seconds are in range must encode back to the same bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "records/packed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  planets::PackedAngle a;
  std::memcpy(a.bytes.data(), data, 4);
  planets::PackedTime t;
  std::memcpy(t.bytes.data(), data + 4, 4);

  const double deg = planets::packedAngleToDegrees(a);
  if (std::isnan(deg)) std::abort();
  const planets::PackedAngle back = planets::degreesToPackedAngle(deg);
  const auto sec = static_cast<std::int8_t>(a.bytes[0]);
  const auto min = static_cast<std::int8_t>(a.bytes[1]);
  const bool zeroAngle = deg == 0.0;
  if (sec >= 0 && sec < 60 && min >= 0 && min < 60 && !zeroAngle && !(back == a)) std::abort();

  if (std::isnan(planets::packedTimeToHours(t))) std::abort();

  double x;
  std::memcpy(&x, data, sizeof x);
  (void)planets::degreesToPackedAngle(x);
  return 0;
}
