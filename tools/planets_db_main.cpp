// planets-db: makes, fills, inspects and searches the record files of a base.
#include <iostream>
#include <string>
#include <vector>

#include "tools/cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return planets::tools::runPlanetsDb(args, std::cout, std::cerr);
}
