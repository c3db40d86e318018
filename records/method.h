// The computation method of a base, as its marker file names it and
// PLANETS.INF records it for the stored results (astro/method/method.h
// computes by it).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace planets {

// The values are stored (PLANETS.INF): never renumber them.
enum class Method : std::uint8_t {
  classical = 0,
  modern = 1,
};

// The revision of the modern method: its theories, their tables, its Delta T
// and its house frame, as far as they decide what is stored. Modern results
// record it (PLANETS.INF), and results of another revision are computed
// again, as after a change of method. Raise it with every change that moves
// a stored modern result; astro/method/modern_revision_test.cpp pins the
// positions of this revision and fails until it is raised.
inline constexpr std::int32_t kModernRevision = 1;

// "classical" or "modern", as the base's marker file and the texts say it.
constexpr std::string_view methodName(Method method) { return method == Method::modern ? "modern" : "classical"; }

constexpr std::optional<Method> methodOfName(std::string_view name) {
  if (name == "modern") return Method::modern;
  if (name == "classical") return Method::classical;
  return std::nullopt;
}

// A stored value; nothing for a number that names no method.
constexpr std::optional<Method> methodOfValue(std::int32_t value) {
  if (value == static_cast<std::int32_t>(Method::classical)) return Method::classical;
  if (value == static_cast<std::int32_t>(Method::modern)) return Method::modern;
  return std::nullopt;
}

}  // namespace planets
