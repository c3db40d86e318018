/*
 * Joins paths onto two roots: programs under a directory the environment may override at run time,
 * source files under one fixed at compile time.
 */
#include "tests/support/binaries.h"

#include <cstdlib>

namespace planets::test {

std::string binaryDir() {
  // A variable set to nothing counts as unset.
  if (const char* dir = std::getenv("PLANETS_BINARY_DIR"); dir != nullptr && *dir != '\0') return dir;
  return PLANETS_BINARY_DIR_DEFAULT;
}

std::string planetsBinary() { return binaryDir() + "/run/planets"; }
std::string dbBinary() { return binaryDir() + "/tools/planets-db"; }
std::string sourceFile(const std::string& path) { return std::string(PLANETS_SOURCE_DIR) + "/" + path; }

}  // namespace planets::test
