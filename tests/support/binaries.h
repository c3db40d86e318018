// Where the tests find the programs they run and the repository's files:
// PLANETS_BINARY_DIR (CTest sets it) or else the build tree the test was
// built in.
#pragma once

#include <string>

namespace planets::test {

std::string binaryDir();
std::string planetsBinary();  // run/planets
std::string dbBinary();       // tools/planets-db
// A file of the source tree by its path in the repository, e.g.
// "tools/sample/towns.csv".
std::string sourceFile(const std::string& path);

}  // namespace planets::test
