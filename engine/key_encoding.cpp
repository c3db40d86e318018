/*
 * Turns file-specification blocks into layouts and layouts into statistics blocks, and turns key
 * values into bytes that memcmp can order. parseFileSpec collects the segments and passes them to
 * buildKeys, which groups them into keys and checks them against the record. The key functions do
 * no checks of their own, so a Layout must have passed buildKeys before extractKey,
 * encodeKeyBuffer or storedKey uses it. storedKey runs the first two in turn, so a record and a
 * caller's key buffer holding the same value give the same stored bytes. Nothing is kept between
 * calls.
 */
#include "engine/key_encoding.h"

#include <array>
#include <cstring>

#include "records/bytes.h"

namespace planets::engine {

// Segments are consumed in order, each key taking them up to the first without kKeySegmented. On a
// failure layout.keys may hold the keys finished so far, so callers must go by the status.
std::int16_t buildKeys(Layout& layout, std::size_t keyCount) {
  layout.keys.clear();
  if (layout.recordLength == 0) return kStatusInvalidRecordLength;
  if (layout.pageSize < 512 || layout.pageSize % 512 != 0) return kStatusPageSizeError;
  if (keyCount > static_cast<std::size_t>(kMaxKeys)) return kStatusInvalidKeyCount;
  if (layout.segments.size() > static_cast<std::size_t>(kMaxKeySegments)) return kStatusInvalidKeyCount;
  std::size_t next = 0;
  for (std::size_t k = 0; k < keyCount; ++k) {
    Key key;
    key.firstSegment = next;
    for (;;) {
      if (next >= layout.segments.size()) return kStatusInvalidKeyCount;
      const Segment& s = layout.segments[next++];
      if (s.length == 0) return kStatusInvalidKeyLength;
      // Positions count from 1. In a 44-byte record a 4-byte segment may start at 41 (41 + 4 - 1 =
      // 44) but not at 42.
      if (s.position == 0 || s.position + s.length - 1u > layout.recordLength)
        return kStatusInvalidKeyPosition;
      key.length += s.length;
      ++key.segmentCount;
      if ((s.flags & kKeySegmented) == 0) break;
    }
    // storedKey relies on this limit: its scratch buffer holds kMaxKeyLength bytes.
    if (key.length > kMaxKeyLength) return kStatusInvalidKeyLength;
    // The key's duplicates and modifiable attributes come from its first segment alone; those
    // flags on later segments have no effect.
    const std::uint16_t first = layout.segments[key.firstSegment].flags;
    key.duplicates = (first & kKeyDuplicates) != 0;
    key.modifiable = (first & kKeyModifiable) != 0;
    layout.keys.push_back(key);
  }
  // Segments left over after the last key mean that the count and the segment flags disagree.
  if (next != layout.segments.size()) return kStatusInvalidKeyCount;
  return kStatusOk;
}

// src and out must not overlap, since the reversing loops would read bytes already overwritten.
// The length must not be zero, because the signed case touches out[0]. An extended type takes
// precedence over kKeyBinary.
void encodeSegment(const Segment& s, const std::uint8_t* src, std::uint8_t* out) {
  const std::size_t n = s.length;
  int type = kTypeString;
  if (s.flags & kKeyExtendedType) {
    type = s.extendedType;
  } else if (s.flags & kKeyBinary) {
    type = kTypeUnsignedBinary;
  }
  switch (type) {
    case kTypeUnsignedBinary:
    case kTypeLogical:
      for (std::size_t i = 0; i < n; ++i) out[i] = src[n - 1 - i];
      break;
    case kTypeInteger:
    case kTypeAutoIncrement:
      for (std::size_t i = 0; i < n; ++i) out[i] = src[n - 1 - i];
      out[0] ^= 0x80;
      break;
    case kTypeFloat:
      if (n == 4 || n == 8) {
        for (std::size_t i = 0; i < n; ++i) out[i] = src[n - 1 - i];
        // A larger magnitude means a smaller negative value, so all bits are inverted; positives
        // only get the top bit set, which puts them above. -0.0 becomes 7F FF FF FF, just below
        // 0.0 at 80 00 00 00.
        if (out[0] & 0x80) {
          for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(~out[i]);
        } else {
          out[0] ^= 0x80;
        }
      } else {
        std::memcpy(out, src, n);
      }
      break;
    default:
      std::memcpy(out, src, n);
      break;
  }
  // This comes last, on the finished ascending form; with a fixed width, complementing each byte
  // exactly reverses the order.
  if (s.flags & kKeyDescending) {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(~out[i]);
  }
}

std::size_t encodeKeyBuffer(const Layout& layout, const Key& key, const std::uint8_t* keyBytes,
                            std::uint8_t* out) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < key.segmentCount; ++i) {
    const Segment& s = layout.segments[key.firstSegment + i];
    // Encoding keeps a segment's length, so one offset serves both buffers. keyBytes must hold
    // key.length bytes; nothing here can check that.
    encodeSegment(s, keyBytes + at, out + at);
    at += s.length;
  }
  return at;
}

void extractKey(const Layout& layout, const Key& key, const std::uint8_t* record, std::uint8_t* out) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < key.segmentCount; ++i) {
    const Segment& s = layout.segments[key.firstSegment + i];
    std::memcpy(out + at, record + (s.position - 1), s.length);
    at += s.length;
  }
}

std::size_t storedKey(const Layout& layout, const Key& key, const std::uint8_t* record, std::uint8_t* out) {
  std::array<std::uint8_t, kMaxKeyLength> raw{};
  extractKey(layout, key, record, raw.data());
  return encodeKeyBuffer(layout, key, raw.data(), out);
}

// The search stops at keyLength, so a name without its zero byte is refused and `name` stays as it
// was. An empty name also returns false, but clears `name`.
bool nameFromKey(const void* key, std::uint16_t keyLength, std::string& name) {
  if (key == nullptr) return false;
  const auto* p = static_cast<const char*>(key);
  const void* zero = std::memchr(p, 0, keyLength);
  if (zero == nullptr) return false;
  name.assign(p, static_cast<const char*>(zero));
  return !name.empty();
}


// A block too short for its header leaves `layout` untouched; later failures leave it partly
// filled.
std::int16_t parseFileSpec(const std::uint8_t* block, std::size_t dataLength, Layout& layout) {
  if (block == nullptr || dataLength < kLayoutBlockHeaderSize) return kStatusDataBufferTooShort;
  layout = Layout{};
  layout.recordLength = loadU16(block + kLayoutBlockRecordLength);
  layout.pageSize = loadU16(block + kLayoutBlockPageSize);
  const std::size_t keyCount = loadU16(block + kLayoutBlockKeyCount);
  layout.fileFlags = loadU16(block + kLayoutBlockFileFlags);
  layout.preallocation = loadU16(block + kLayoutBlockPreallocation);
  // The segments are as many as the keys need: walk them within the data length.
  for (std::size_t k = 0, at = kLayoutBlockHeaderSize; k < keyCount; ++k) {
    for (;;) {
      // Each key takes at least one segment, so this also ends the walk early for an absurd key
      // count.
      if (at + kLayoutBlockSegmentSize > dataLength || layout.segments.size() >= static_cast<std::size_t>(kMaxKeySegments))
        return kStatusInvalidKeyCount;
      const std::uint8_t* e = block + at;
      at += kLayoutBlockSegmentSize;
      layout.segments.push_back({loadU16(e + kSegPosition), loadU16(e + kSegLength), loadU16(e + kSegFlags),
                                 e[kSegExtendedType], e[kSegNullValue]});
      if ((layout.segments.back().flags & kKeySegmented) == 0) break;
    }
  }
  return buildKeys(layout, keyCount);
}

std::size_t statBlockSize(const Layout& layout) { return kLayoutBlockHeaderSize + kLayoutBlockSegmentSize * layout.segments.size(); }

void writeStatBlock(const Layout& layout, std::int64_t recordCount, std::uint8_t* out) {
  std::memset(out, 0, statBlockSize(layout));
  // The block's count field has 32 bits: 4294967296 is written as 4294967295 instead of wrapping
  // to 0, and a negative count as 0.
  const std::int64_t count = recordCount < 0 ? 0 : (recordCount > 0xFFFFFFFF ? 0xFFFFFFFF : recordCount);
  storeU16(out + kLayoutBlockRecordLength, layout.recordLength);
  storeU16(out + kLayoutBlockPageSize, layout.pageSize);
  storeU16(out + kLayoutBlockKeyCount, static_cast<std::uint16_t>(layout.keys.size()));
  storeU32(out + kLayoutBlockRecordCount, static_cast<std::uint32_t>(count));
  storeU16(out + kLayoutBlockFileFlags, layout.fileFlags);
  storeU16(out + kLayoutBlockSegmentCount, static_cast<std::uint16_t>(layout.segments.size()));
  storeU16(out + kLayoutBlockPreallocation, layout.preallocation);
  for (std::size_t i = 0; i < layout.segments.size(); ++i) {
    std::uint8_t* e = out + kLayoutBlockHeaderSize + kLayoutBlockSegmentSize * i;
    const Segment& s = layout.segments[i];
    storeU16(e + kSegPosition, s.position);
    storeU16(e + kSegLength, s.length);
    storeU16(e + kSegFlags, s.flags);
    e[kSegExtendedType] = s.extendedType;
    e[kSegNullValue] = s.nullValue;
  }
}

}  // namespace planets::engine
