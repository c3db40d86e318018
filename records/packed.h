// The 4-byte encodings of angles, times of day and dates that every record of
// the system carries, and the two small byte and string utilities of the run
// control. Pure functions; no state.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace planets {

// Angle: byte 0 seconds of arc (signed 8-bit), byte 1 minutes of arc (signed
// 8-bit), bytes 2-3 a little-endian word whose bits 0-14 are whole degrees and
// bit 15 the sign (1 = negative). The sign is a separate flag, so -0.5 keeps
// its sign with 0 whole degrees.
struct PackedAngle {
  std::array<std::uint8_t, 4> bytes{};
  friend bool operator==(const PackedAngle&, const PackedAngle&) = default;
};

// Time of day: hundredths, seconds, minutes, hours, each signed 8-bit.
struct PackedTime {
  std::array<std::uint8_t, 4> bytes{};
  friend bool operator==(const PackedTime&, const PackedTime&) = default;
};

// Date: byte 0 day of month, byte 1 month (both signed 8-bit), bytes 2-3 the
// year as signed 16-bit in historical numbering (no year zero; -1 is 1 BC).
struct PackedDate {
  std::array<std::uint8_t, 4> bytes{};
  int day() const { return static_cast<std::int8_t>(bytes[0]); }
  int month() const { return static_cast<std::int8_t>(bytes[1]); }
  int year() const { return static_cast<std::int16_t>(bytes[2] | (bytes[3] << 8)); }
  friend bool operator==(const PackedDate&, const PackedDate&) = default;
};

// Decodes degrees + (minutes + seconds / 60) / 60 with the sign flag applied;
// a zero angle with the sign bit set decodes to +0, never to a negative zero.
double packedAngleToDegrees(PackedAngle a);

// Encodes by truncation at every step (whole degrees, then minutes, then
// seconds). A guard of 1e-6 arcseconds is added to |x| first, so that a value
// that is a whole second in exact arithmetic but a hair below it in binary
// floating point keeps its second. NaN encodes as zero; values beyond the
// 15-bit degree field are defined (clamped), never undefined behaviour.
PackedAngle degreesToPackedAngle(double x);

// An ecliptic longitude in [0, 360) encoded like degreesToPackedAngle, except
// that a value within the truncation guard below a full circle, which would
// encode as 360 deg 0' 0", is stored as 0: longitude fields hold [0, 360), and
// searches by longitude must find such a point beside 0, not past 359.
PackedAngle longitudeToPackedAngle(double x);

// hours + (minutes + (seconds + hundredths / 100) / 60) / 60, bytes signed.
double packedTimeToHours(PackedTime t);

}  // namespace planets
