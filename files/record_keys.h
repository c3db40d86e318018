// The words callers of the record-file layer need to describe keys: the key
// flags of a segment (kKeyDuplicates, kKeyModifiable, kKeyBinary, kKeyNull,
// kKeySegmented, kKeyDescending, kKeyExtendedType), the extended types
// (kTypeString, kTypeInteger, kTypeFloat, kTypeUnsignedBinary, ...), and the
// limits kMaxKeyLength, kMaxKeySegments and kMaxKeys. They are the record
// manager's own numbers, stored in every file; this header is where the
// layers above the record-file layer take them from.
#pragma once

#include <cstdint>
#include <span>

#include "engine/record_manager.h"

namespace planets {

// One value for RecordFile::makeKey: a field's bytes as they stand in a record.
using KeyPart = std::span<const std::uint8_t>;

}  // namespace planets
