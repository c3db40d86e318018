#include "run/progress.h"

#include <algorithm>
#include <cstdio>

namespace planets {

int progressPercent(std::int32_t handled, std::int32_t total) {
  if (handled <= 0) return 0;
  if (total <= 0 || handled >= total) return 100;
  // Exact integer arithmetic: (200 h + t) / (2 t) rounds h / t * 100 to
  // nearest with halves upward, which for positive values is away from zero.
  const std::int64_t h = handled;
  const std::int64_t t = total;
  return static_cast<int>((200 * h + t) / (2 * t));
}

std::string percentText(int percent) {
  char text[8];
  std::snprintf(text, sizeof text, "%3d%%", percent);
  return text;
}

int columnThatFits(int column, int length, int screenColumns) {
  if (column + length - 1 <= screenColumns) return column;
  return std::max(1, screenColumns - length + 1);
}

}  // namespace planets
