// Test helper: compares a computed value with a reference value written in
// decimal. The reference values of the ephemeris carry 7 to 9 significant
// digits, fewer than a double holds, so a value is taken to agree when it
// lies within one unit of the reference's last digit.
//
// Where the printed values come from: the reference values published with
// the classical method, worked out in its own six-byte reals (about eleven
// significant digits) and printed to seven to nine. A test that prints
// other figures (the real sky, a modern ephemeris) names its own source.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace planets::testing {

// One unit of the last decimal place of a printed number ("0.0161016" gives
// 1e-7, "47.412997" gives 1e-6, "46" gives 1).
inline double lastDigitUnit(const std::string& printed) {
  const std::size_t point = printed.find('.');
  if (point == std::string::npos) return 1.0;
  return std::pow(10.0, -static_cast<double>(printed.size() - point - 1));
}

inline ::testing::AssertionResult agreesWithPrinted(double actual, const std::string& printed) {
  const double expected = std::strtod(printed.c_str(), nullptr);
  const double unit = lastDigitUnit(printed);
  if (std::fabs(actual - expected) <= unit) return ::testing::AssertionSuccess();
  char text[96];
  std::snprintf(text, sizeof text, "computed %.12g differs from the printed %s by %.3g, more than %.3g",
                actual, printed.c_str(), std::fabs(actual - expected), unit);
  return ::testing::AssertionFailure() << text;
}

}  // namespace planets::testing
