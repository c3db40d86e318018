// The progress display of an all-objects run on row 25 of the screen.
#pragma once

#include <cstdint>
#include <string>

namespace planets {

inline constexpr int kProgressRow = 25;
inline constexpr int kProgressTextColumn = 3;
inline constexpr int kPercentColumn = 57;
inline constexpr int kOkColumn = 60;
inline constexpr int kProgressClearWidth = 79;  // the last column of the row is not written
inline constexpr int kProgressEraseWidth = 70;
inline constexpr const char* kProgressText = "Вычисляются положения планет ...  (Esc - прервать)";
inline constexpr const char* kOkText = " Ok ";

// handled / total * 100 rounded to the nearest integer, halves away from
// zero, and held within 0..100: a record count that is unknown (-1) or too
// small (another program inserted objects during the run) shows 100 once the
// walk passes it.
int progressPercent(std::int32_t handled, std::int32_t total);

// The percentage right-aligned in three columns, then "%".
std::string percentText(int percent);

// Where a text of `length` characters meant for `column` goes on a screen of
// `screenColumns`: at its column when it fits there, otherwise as far left
// as it must so that it ends at the right edge (the percentage and " Ok " on
// a terminal narrower than the page).
int columnThatFits(int column, int length, int screenColumns);

}  // namespace planets
