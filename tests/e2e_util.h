// Small helpers for reading the program's plain-line output.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace planets::test {

inline std::vector<std::string> outputLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline int countLines(const std::string& out, const std::string& text) {
  const auto lines = outputLines(out);
  return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

inline const char* kProgressLine = "Вычисляются положения планет ...  (Esc - прервать)";

}  // namespace planets::test
