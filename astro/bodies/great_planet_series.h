// Shared row shape and summation of the great-planet perturbation series:
// each row is (c0 + c1 u + c2 u^2) times a product of one or two sines or
// cosines, which the operation forms once per call into a factor array
// indexed by its own enumeration (index 0 holds the constant 1 for rows with
// a single factor or none).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace planets::detail {

template <typename Factor>
struct SeriesTerm {
  Factor first;
  Factor second;  // 0, the constant 1, for a single factor
  double c0;
  double c1;  // times u
  double c2;  // times u^2
};

// Sum in table order.
template <typename Factor, std::size_t N, std::size_t F>
double sumSeries(const std::array<SeriesTerm<Factor>, N>& rows, const std::array<double, F>& factors,
                 double u) {
  double sum = 0.0;
  for (const SeriesTerm<Factor>& row : rows) {
    const double coefficient = row.c0 + row.c1 * u + row.c2 * u * u;
    sum += coefficient * (factors[row.first] * factors[row.second]);
  }
  return sum;
}

// True when every row reads only factors whose bit is set in `formed`: a
// compile-time check that an operation forms every factor its tables use.
template <typename Factor, std::size_t N>
constexpr bool readsOnly(const std::array<SeriesTerm<Factor>, N>& rows, std::uint64_t formed) {
  for (const SeriesTerm<Factor>& row : rows) {
    if (((formed >> row.first) & 1U) == 0 || ((formed >> row.second) & 1U) == 0) return false;
  }
  return true;
}

}  // namespace planets::detail
