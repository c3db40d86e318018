// The structure of a zone file of the tz database (TZif), checked whole
// before the C library is given it: the C library reads such a file on its
// own and, finding it short or inconsistent, silently takes UT instead, so
// every time of the zone would be off by its offset.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace planets::timezone {

// The file is a 44-byte header with six counts and a data block of 32-bit
// times; from version 2 on a second header and block of 64-bit times (the
// ones the C library uses) follow, and then a rule for later years between
// two newlines. Returns why the file is damaged, or nothing.
std::optional<std::string> tzifDamage(std::string_view bytes);

}  // namespace planets::timezone
