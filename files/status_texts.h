// Readable English texts for record-manager status words and operation codes,
// handed to an error reporter together with the numbers.
#pragma once

#include <cstdint>
#include <string_view>

namespace planets {

// Text of a status word; "Unknown error" for a status without an entry.
std::string_view statusText(int status);

// Text of an operation code (without lock bias); "Unknown operation" for a
// code without an entry.
std::string_view operationText(int operation);

}  // namespace planets
