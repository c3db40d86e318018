// The words callers of the record-file layer need to describe keys: the key
// flags of a segment (kKeyDuplicates, kKeyModifiable, kKeyBinary, kKeyNull,
// kKeySegmented, kKeyDescending, kKeyExtendedType), the extended types
// (kTypeString, kTypeInteger, kTypeFloat, kTypeUnsignedBinary, ...), the
// limits kMaxKeyLength, kMaxKeySegments and kMaxKeys, and the layout of a
// statistics block (kLayoutBlock*, kSeg*: RecordFile::statistics). They are
// the record manager's own numbers, stored in every file; this header is
// where the layers above the record-file layer take them from
// (engine/record_format.h holds them). The engine's operation and status
// codes are not for them, and this header does not bring them: they read
// through RecordFile's verbs and tell its outcomes apart
// (files/record_file.h).
#pragma once

#include <cstdint>
#include <span>

#include "engine/record_format.h"

namespace planets {

// One value for RecordFile::makeKey: a field's bytes as they stand in a record.
using KeyPart = std::span<const std::uint8_t>;

}  // namespace planets
