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

// The last line of a run's standard error: the summary every run that
// reached its walk ends with ("" when there is none).
inline std::string summaryLine(const std::string& err) {
  const auto lines = outputLines(err);
  return lines.empty() ? std::string() : lines.back();
}

// True when standard error holds the summary of a walk that ended normally
// as its last line, and nothing before it but warnings about the command
// line (no failure of the record manager).
inline bool endedNormally(const std::string& err) {
  const std::string last = summaryLine(err);
  const std::string tail = "; ended normally";
  if (last.rfind("planets: ", 0) != 0 || last.size() < tail.size() ||
      last.compare(last.size() - tail.size(), tail.size(), tail) != 0) {
    return false;
  }
  return err.find("record manager status") == std::string::npos;
}

inline const char* kProgressLine = "Вычисляются положения планет ...  (Esc - прервать)";

}  // namespace planets::test
