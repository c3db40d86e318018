// The record files' format words: the flags and types of a key segment, the
// layout of a file-specification and statistics block, and the limits of a
// file. They are stored in every file and shared with the host application
// and every program that uses the same files: DO NOT CHANGE THEM. The layers
// above the record-file layer take them from files/record_keys.h; the
// operation and status codes of a call stay with the engine
// (engine/record_manager.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace planets {

// ---------------------------------------------------------------------------
// Key segment flags, as given to create and returned by stat.
inline constexpr std::uint16_t kKeyDuplicates = 0x01;  // equal values allowed, kept in insertion order
inline constexpr std::uint16_t kKeyModifiable = 0x02;  // update may change the value
inline constexpr std::uint16_t kKeyBinary = 0x04;      // unsigned integer, least significant byte first
inline constexpr std::uint16_t kKeyNull = 0x08;        // accepted and kept, no effect: every record is in every key
inline constexpr std::uint16_t kKeySegmented = 0x10;   // another segment of the same key follows
inline constexpr std::uint16_t kKeyDescending = 0x40;  // segment sorts in descending order
inline constexpr std::uint16_t kKeyExtendedType = 0x100; // extendedType byte gives the type

// Extended types honoured for ordering (others order as plain bytes).
inline constexpr std::uint8_t kTypeString = 0;
inline constexpr std::uint8_t kTypeInteger = 1;          // signed, least significant byte first
inline constexpr std::uint8_t kTypeFloat = 2;            // IEEE single or double, little-endian
inline constexpr std::uint8_t kTypeLogical = 7;          // a truth value: ordered as unsigned
inline constexpr std::uint8_t kTypeUnsignedBinary = 14;  // unsigned, least significant byte first
inline constexpr std::uint8_t kTypeAutoIncrement = 15;   // a counter: ordered as a signed integer

// ---------------------------------------------------------------------------
// File-specification block (data buffer of create) and statistics block
// (data buffer returned by stat): a 16-byte header, then one 16-byte entry per
// key segment, keys in order and the segments of each key in order. All
// integers little-endian. Create ignores the record-count and unique-value
// fields; stat fills them.
inline constexpr std::size_t kLayoutBlockHeaderSize = 16;
inline constexpr std::size_t kLayoutBlockRecordLength = 0;  // u16
inline constexpr std::size_t kLayoutBlockPageSize = 2;      // u16
inline constexpr std::size_t kLayoutBlockKeyCount = 4;      // u16
inline constexpr std::size_t kLayoutBlockRecordCount = 6;   // u32, stat only
inline constexpr std::size_t kLayoutBlockFileFlags = 10;    // u16, bit 0 = variable-length records
inline constexpr std::size_t kLayoutBlockSegmentCount = 12; // u16, stat only (create: 0 or the count)
inline constexpr std::size_t kLayoutBlockPreallocation = 14; // u16, create only (kept, no effect)

inline constexpr std::size_t kLayoutBlockSegmentSize = 16;
inline constexpr std::size_t kSegPosition = 0;       // u16, counted from 1
inline constexpr std::size_t kSegLength = 2;         // u16
inline constexpr std::size_t kSegFlags = 4;          // u16
inline constexpr std::size_t kSegUniqueValues = 6;   // u32, stat only: 0 (not counted)
inline constexpr std::size_t kSegExtendedType = 10;  // u8
inline constexpr std::size_t kSegNullValue = 11;     // u8
// bytes 12..15 of a segment entry are reserved, 0

inline constexpr std::uint16_t kFileVariableLength = 0x01;
inline constexpr int kMaxKeySegments = 24;  // segments of all keys together
inline constexpr int kMaxKeys = 24;
inline constexpr std::size_t kMaxKeyLength = 255;
inline constexpr std::size_t kPositionBlockSize = 128;

}  // namespace planets
