/*
 * Walks the bytes of a zone file front to back and returns the first damage found as a phrase,
 * which the caller puts into its own message. One lambda checks a header and its data block and
 * moves a shared offset past them; it runs with 4-byte times, then, unless the version byte is 0,
 * with 8-byte times. The closing rule is checked last, from where that offset stopped. Lengths are
 * checked before contents, so the later reads stay within the bytes.
 */
#include "timezone/tzif.h"

#include <cstdint>
#include <cstring>

namespace planets::timezone {

namespace {

std::uint32_t bigEndian32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

std::optional<std::string> tzifDamage(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  constexpr std::size_t kHeader = 44;
  if (size < kHeader) return "it is cut short: it ends within its header";
  const unsigned char version = data[4];
  if (version != 0 && version < '2') return "its version byte is unknown";
  std::size_t at = 0;
  const auto block = [&](int timeBytes) -> std::optional<std::string> {
    if (size - at < kHeader) return "it is cut short: it ends within the header at byte " + std::to_string(at);
    if (std::memcmp(data + at, "TZif", 4) != 0) return "no TZif header at byte " + std::to_string(at);
    const unsigned char* h = data + at + 20;
    const std::uint64_t isUt = bigEndian32(h), isStd = bigEndian32(h + 4), leaps = bigEndian32(h + 8),
                        times = bigEndian32(h + 12), types = bigEndian32(h + 16), chars = bigEndian32(h + 20);
    // The two indicator counts may be zero; otherwise there is one indicator per type.
    if (types == 0 || chars == 0 || (isUt != 0 && isUt != types) || (isStd != 0 && isStd != types)) {
      return "its header counts are inconsistent";
    }
    // Summed in 64 bits, since 32-bit counts times up to 12 bytes could wrap. With 4-byte times, 2
    // transitions, 1 type and 4 characters take 8 + 2 + 6 + 4 = 20 bytes.
    const std::uint64_t length = times * static_cast<std::uint64_t>(timeBytes) + times + types * 6 + chars +
                                 leaps * static_cast<std::uint64_t>(timeBytes + 4) + isStd + isUt;
    at += kHeader;
    if (length > size - at) {
      return "it is cut short: it ends at byte " + std::to_string(size) + ", its header announces data up to byte " +
             std::to_string(at + length);
    }
    const unsigned char* p = data + at;
    const auto timeAt = [&](std::uint64_t k) -> std::int64_t {
      const unsigned char* t = p + k * static_cast<std::uint64_t>(timeBytes);
      // The signed cast keeps times before 1970 negative: FFFFFFFF is -1, not 4294967295, which
      // would break the order check.
      if (timeBytes == 4) return static_cast<std::int32_t>(bigEndian32(t));
      return static_cast<std::int64_t>((std::uint64_t{bigEndian32(t)} << 32) | bigEndian32(t + 4));
    };
    // Equal neighbours are refused too; none or one passes.
    for (std::uint64_t k = 1; k < times; ++k) {
      if (timeAt(k) <= timeAt(k - 1)) return "its transition times are out of order";
    }
    const unsigned char* typeIndexes = p + times * static_cast<std::uint64_t>(timeBytes);
    for (std::uint64_t k = 0; k < times; ++k) {
      if (typeIndexes[k] >= types) return "a transition names a local time type it does not have";
    }
    const unsigned char* typeRecords = typeIndexes + times;
    for (std::uint64_t k = 0; k < types; ++k) {
      const unsigned char* t = typeRecords + k * 6;
      // Byte 4 is the daylight-saving flag, byte 5 the abbreviation's start among the characters.
      if (t[4] > 1 || t[5] >= chars) return "a local time type is damaged";
    }
    at += static_cast<std::size_t>(length);
    return std::nullopt;
  };
  if (auto why = block(4)) return why;
  if (version == 0) {
    if (at != size) return "it has " + std::to_string(size - at) + " bytes past its data";
    return std::nullopt;
  }
  if (auto why = block(8)) return why;
  // The rule for later years: "\n" TZ-string "\n", and nothing after it.
  const std::size_t close = at + 1 < size ? bytes.find('\n', at + 1) : std::string::npos;
  // An empty rule, two adjacent newlines, passes.
  if (at >= size || data[at] != '\n' || close == std::string::npos) {
    return "it is cut short: it ends within its rule for later years";
  }
  if (close + 1 != size) return "it has " + std::to_string(size - close - 1) + " bytes past its rule for later years";
  return std::nullopt;
}

}  // namespace planets::timezone
