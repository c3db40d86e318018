// The layout of the modern method's tables of the theories: Chebyshev
// segments of the geometric positions and of the nutation, made once from
// the full series by modern-make-tables and compiled into the program.
//
// A table file is a text header, a NUL byte, then, little-endian:
//   "MTAB"                      magic
//   u32 version                 kTableVersion
//   u32 count                   number of theories that follow
//   count times a directory entry of kEntryBytes:
//     u32 theory                Theory value, or kNutationTable
//     u32 components            3 for a position, 2 for the nutation
//     u32 coefficients          Chebyshev coefficients a component a segment
//     u32 segments              number of segments
//     f64 firstJd               TT Julian Date where segment 0 begins
//     f64 segmentDays           length of a segment in days
//     f64 quantum               unit of the stored coefficients (AU, radians)
//     u64 offsetsAt             byte position of segments + 1 u32 offsets
//     u64 streamAt              byte position of the coefficient stream
//     u64 streamBytes           its length
// Segment i's coefficients start at streamAt + offsets[i] and end at
// streamAt + offsets[i + 1]: component after component, each from degree 0
// up, every coefficient an integer number of quanta written as a zigzag
// variable-length integer (7 bits a byte, low bits first, high bit set on
// every byte but the last).
#pragma once

#include <cstdint>

namespace planets::modern {

inline constexpr char kTableMagic[4] = {'M', 'T', 'A', 'B'};
inline constexpr std::uint32_t kTableVersion = 1;
inline constexpr std::uint32_t kNutationTable = 100;
inline constexpr int kEntryBytes = 4 * 4 + 3 * 8 + 3 * 8;
inline constexpr int kMaxCoefficients = 128;

// Zigzag: signed integers to unsigned ones so that small magnitudes of either
// sign take few bytes.
inline std::uint64_t zigzag(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
inline std::int64_t unzigzag(std::uint64_t u) {
  return static_cast<std::int64_t>(u >> 1) ^ -static_cast<std::int64_t>(u & 1);
}

}  // namespace planets::modern
