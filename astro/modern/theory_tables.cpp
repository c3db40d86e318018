// Reading and evaluating the Chebyshev tables of the theories.
#include "astro/modern/theory_tables.h"

#include <cmath>
#include <cstring>

#include "astro/modern/series/table_format.h"

namespace planets::modern {
namespace {

// Assembles the value byte by byte, lowest first, so neither the host's byte order nor the
// alignment of p matters. The caller must have checked that four bytes are there.
std::uint32_t u32At(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t u64At(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(u32At(p)) | static_cast<std::uint64_t>(u32At(p + 4)) << 32;
}

double f64At(const std::uint8_t* p) {
  const std::uint64_t bits = u64At(p);
  double d = 0.0;
  // Copying the bits reinterprets them as a double without breaking the aliasing rules.
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

}  // namespace

bool TheoryTable::covers(double jdTT) const {
  return segments > 0 && jdTT >= firstJd && jdTT <= firstJd + segments * segmentDays;
}

// Meant for a date that covers() accepts: the segment index is clamped, so a date outside is
// extrapolated from the nearest segment, not refused.
bool TheoryTable::evaluate(double jdTT, double* values, double* rates) const {
  int s = static_cast<int>(std::floor((jdTT - firstJd) / segmentDays));
  // The table's closing instant belongs to the last segment: with one segment of 10 days from
  // 2451545, JD 2451555 gives s = 1, brought back to 0, and x = 1.
  if (s >= segments) s = segments - 1;
  if (s < 0) s = 0;
  const std::uint32_t begin = u32At(offsets + 4 * s);
  const std::uint32_t end = u32At(offsets + 4 * (s + 1));
  const std::uint8_t* p = stream + begin;
  const std::uint8_t* const stop = stream + end;
  const double x = 2.0 * (jdTT - (firstJd + s * segmentDays)) / segmentDays - 1.0;
  const int n = coefficients;
  double c[kMaxCoefficients];
  for (int k = 0; k < components; ++k) {
    for (int j = 0; j < n; ++j) {
      std::uint64_t u = 0;
      int shift = 0;
      while (true) {
        // Each byte carries seven bits, lowest group first, and a set high bit announces another.
        // The stop test keeps a cut number from running into the next segment; the shift test ends
        // one longer than ten bytes.
        if (p == stop || shift > 63) return false;
        const std::uint8_t byte = *p++;
        u |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) break;
        shift += 7;
      }
      c[j] = static_cast<double>(unzigzag(u)) * quantum;
    }
    // Clenshaw's recurrence for the sum of c_j T_j(x).
    double b0 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
    for (int j = n - 1; j >= 0; --j) {
      b2 = b1;
      b1 = b0;
      b0 = 2.0 * x * b1 - b2 + c[j];
    }
    // Subtracting x * b1 gives c_0 full weight: for two coefficients the result is c_0 + c_1 x.
    values[k] = b0 - x * b1;
    if (rates != nullptr) {
      // The derivative's coefficients d_j from d_{j-1} = d_{j+1} + 2 j c_j,
      // then the same sum, scaled from x to days.
      double d[kMaxCoefficients + 2] = {};
      // The zeros beyond the last coefficient start the recurrence. A single coefficient skips the
      // loop and gives a zero rate.
      for (int j = n - 1; j >= 1; --j) d[j - 1] = d[j + 1] + 2.0 * j * c[j];
      double e0 = 0.0;
      double e1 = 0.0;
      double e2 = 0.0;
      for (int j = n - 2; j >= 0; --j) {
        e2 = e1;
        e1 = e0;
        // The recurrence yields twice the constant term: for c_1 alone d_0 is 2 c_1, and halving
        // it gives the slope c_1.
        e0 = 2.0 * x * e1 - e2 + (j == 0 ? 0.5 * d[0] : d[j]);
      }
      rates[k] = (e0 - x * e1) * 2.0 / segmentDays;
    }
  }
  // Left-over bytes are a failure too. By then values and rates have been written, so the caller
  // must discard them on false.
  return p == stop;
}

// The tables returned point into bytes, which must outlive them. One bad entry discards the whole
// set.
TableSet readTables(std::span<const std::uint8_t> bytes, std::string& error) {
  TableSet set;
  const std::uint8_t* const begin = bytes.data();
  const std::size_t size = bytes.size();
  const void* nul = std::memchr(begin, 0, size);
  if (nul == nullptr) {
    error = "no end of the text header";
    return {};
  }
  std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - begin) + 1;
  if (size - at < 12 || std::memcmp(begin + at, kTableMagic, 4) != 0) {
    error = "no table magic after the header";
    return {};
  }
  if (u32At(begin + at + 4) != kTableVersion) {
    error = "table version " + std::to_string(u32At(begin + at + 4)) + ", expected " + std::to_string(kTableVersion);
    return {};
  }
  const std::uint32_t count = u32At(begin + at + 8);
  at += 12;
  // Dividing the room left, instead of multiplying the count, cannot overflow.
  if (count > 64 || (size - at) / kEntryBytes < count) {
    error = "directory of " + std::to_string(count) + " entries does not fit";
    return {};
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* e = begin + at + static_cast<std::size_t>(i) * kEntryBytes;
    TheoryTable t;
    t.theory = u32At(e);
    const std::uint32_t components = u32At(e + 4);
    const std::uint32_t coefficients = u32At(e + 8);
    const std::uint32_t segments = u32At(e + 12);
    t.firstJd = f64At(e + 16);
    t.segmentDays = f64At(e + 24);
    t.quantum = f64At(e + 32);
    const std::uint64_t offsetsAt = u64At(e + 40);
    const std::uint64_t streamAt = u64At(e + 48);
    const std::uint64_t streamBytes = u64At(e + 56);
    const std::string which = "table " + std::to_string(t.theory);
    const bool nutation = t.theory == kNutationTable;
    if (!nutation && t.theory >= static_cast<std::uint32_t>(kTheoryCount)) {
      error = which + ": no such theory";
      return {};
    }
    // The negated comparisons also reject NaN. The coefficient limit protects evaluate's fixed
    // arrays.
    if (components != (nutation ? 2u : 3u) || coefficients == 0 || coefficients > kMaxCoefficients ||
        segments == 0 || segments > (1u << 24) || !std::isfinite(t.firstJd) || !(t.segmentDays > 0.0) ||
        !(t.quantum > 0.0) || !std::isfinite(t.segmentDays) || !std::isfinite(t.quantum)) {
      error = which + ": sizes out of range";
      return {};
    }
    // Each position is compared with size before it is subtracted, so the unsigned differences
    // cannot wrap.
    if (offsetsAt > size || (size - offsetsAt) / 4 < segments + 1u || streamAt > size || streamBytes > size - streamAt) {
      error = which + ": offsets or coefficients outside the file";
      return {};
    }
    t.components = static_cast<int>(components);
    t.coefficients = static_cast<int>(coefficients);
    t.segments = static_cast<int>(segments);
    t.offsets = begin + offsetsAt;
    t.stream = begin + streamAt;
    t.streamBytes = static_cast<std::size_t>(streamBytes);
    std::uint32_t previous = 0;
    for (std::uint32_t s = 0; s <= segments; ++s) {
      const std::uint32_t o = u32At(t.offsets + 4 * s);
      // Equal neighbours pass here; such an empty segment fails later in evaluate.
      if (o < previous || o > streamBytes || (s == 0 && o != 0)) {
        error = which + ": segment offsets out of order";
        return {};
      }
      previous = o;
    }
    if (nutation) {
      set.nutation = t;
    } else {
      // The index was checked against kTheoryCount above. A repeated theory replaces the earlier
      // entry.
      set.theories[t.theory] = t;
    }
  }
  error.clear();
  return set;
}

}  // namespace planets::modern
