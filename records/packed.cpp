#include "records/packed.h"

#include <algorithm>
#include <cmath>

namespace planets {

namespace {

// A millionth of an arcsecond, in degrees. Binary floating point often lands
// a hair below a value that is a whole second in exact arithmetic (330 from a
// reduction modulo 360, the difference of two whole-second longitudes, a
// decoded packed angle); truncation would then lose a full second. The guard
// is far below anything the computations resolve and far above the rounding
// error of a double at 32767 degrees (about 1e-8 arcseconds).
constexpr double kTruncationGuard = 1e-6 / 3600.0;

// Largest magnitude the 15-bit degree field can hold: 32767 deg 59' 59".
constexpr int kMaxDegrees = 0x7FFF;

std::int8_t signedByte(std::uint8_t b) { return static_cast<std::int8_t>(b); }

}  // namespace

double packedAngleToDegrees(PackedAngle a) {
  const std::uint16_t word = static_cast<std::uint16_t>(a.bytes[2] | (a.bytes[3] << 8));
  const double degrees = word & 0x7FFF;
  const bool negative = (word & 0x8000) != 0;
  const double minutes = signedByte(a.bytes[1]);
  const double seconds = signedByte(a.bytes[0]);
  double x = degrees + (minutes + seconds / 60.0) / 60.0;
  // The sign flag set on a zero angle must not produce a negative zero.
  if (negative && x != 0.0) x = -x;
  return x;
}

PackedAngle degreesToPackedAngle(double x) {
  PackedAngle p;
  if (std::isnan(x)) return p;  // no meaningful angle: store zero

  const bool negative = x < 0.0;
  double a = std::fabs(x) + kTruncationGuard;

  int degrees = 0;
  int minutes = 0;
  int seconds = 0;
  if (!(a < kMaxDegrees + 1.0)) {
    // Beyond the degree field (or infinite): the largest angle it can hold,
    // rather than a wrapped word whose bit 15 would fake the sign.
    degrees = kMaxDegrees;
    minutes = 59;
    seconds = 59;
  } else {
    const double wholeDegrees = std::trunc(a);
    degrees = static_cast<int>(wholeDegrees);
    a = (a - wholeDegrees) * 60.0;
    const double wholeMinutes = std::trunc(a);
    minutes = std::min(static_cast<int>(wholeMinutes), 59);
    a = (a - wholeMinutes) * 60.0;
    seconds = std::min(static_cast<int>(std::trunc(a)), 59);
  }

  std::uint16_t word = static_cast<std::uint16_t>(degrees);
  if (negative) word = static_cast<std::uint16_t>(word | 0x8000);
  p.bytes[0] = static_cast<std::uint8_t>(seconds);
  p.bytes[1] = static_cast<std::uint8_t>(minutes);
  p.bytes[2] = static_cast<std::uint8_t>(word & 0xFF);
  p.bytes[3] = static_cast<std::uint8_t>(word >> 8);
  return p;
}

PackedAngle longitudeToPackedAngle(double x) {
  PackedAngle p = degreesToPackedAngle(x);
  if (p.bytes == std::array<std::uint8_t, 4>{0, 0, 360 & 0xFF, 360 >> 8}) p = PackedAngle{};
  return p;
}

double packedTimeToHours(PackedTime t) {
  const double hundredths = signedByte(t.bytes[0]);
  const double seconds = signedByte(t.bytes[1]);
  const double minutes = signedByte(t.bytes[2]);
  const double hours = signedByte(t.bytes[3]);
  return hours + (minutes + (seconds + hundredths / 100.0) / 60.0) / 60.0;
}

}  // namespace planets
