// The text forms of the values in planets-db's input and output files:
// integers, historical dates, times of day and angles, parsed strictly (a
// field either reads completely or gives a message saying what is wrong) and
// formatted so that what is exported reads back to the same bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/packed.h"

namespace planets::tools {

// A decimal integer with an optional sign, within [minimum, maximum].
std::optional<std::int64_t> parseInteger(std::string_view text, std::int64_t minimum,
                                         std::int64_t maximum, std::string& error);

// True when the date (historical year numbering, no year 0) exists in the
// calendar the computations use for it: Julian before 1582-10-15, Gregorian
// from then on; 5 to 14 October 1582 exist in neither.
bool dateExists(int year, int month, int day);

// [-]YYYY-MM-DD with at least four year digits, historical numbering:
// "-0044-03-15" is 15 March 44 BC. Year 0, days that the month lacks and the
// ten days the calendar reform skipped are refused.
std::optional<PackedDate> parseHistoricalDate(std::string_view text, std::string& error);
// The same form; years with fewer than four digits are zero-padded.
std::string formatHistoricalDate(PackedDate date);

// HH:MM[:SS[.c or .cc]] in Universal Time, or an empty text for "no time",
// which is stored as four zero bytes (as is 00:00 exactly).
std::optional<PackedTime> parseTimeOfDay(std::string_view text, std::string& error);
// HH:MM:SS, with .cc when the hundredths are not zero; empty for four zero
// bytes.
std::string formatTimeOfDay(PackedTime time);

// Decimal degrees ("55.7558", "-3.7038") or degrees, minutes and seconds
// ("55:45:21", "-3:42:14", "55:45"), at most `limit` degrees in magnitude.
// Decimal degrees are rounded to the nearest whole second of arc, which is
// what the packed form holds.
std::optional<PackedAngle> parseAngle(std::string_view text, int limit, std::string& error);
// Decimal degrees with six decimals: enough to read back to the same second.
std::string formatDegrees(PackedAngle angle);
// [-]D:MM:SS.
std::string formatDms(PackedAngle angle);
// A longitude as sign of the zodiac and degrees within it: "Gem 23:14:05".
std::string formatZodiac(PackedAngle angle);

// The angle in whole seconds of arc, signed.
std::int64_t angleSeconds(PackedAngle angle);
// The packed angle of a number of whole seconds of arc.
PackedAngle angleFromSeconds(std::int64_t seconds);

}  // namespace planets::tools
