// planets-db: makes, fills, inspects and searches the record files of a base.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "console/fatal_signals.h"
#include "tools/cli.h"
#include "tools/interrupt.h"

int main(int argc, char** argv) {
  // A crash while compute holds the terminal's keyboard puts its modes back.
  planets::installFatalSignalHandlers();
  std::signal(SIGXFSZ, SIG_IGN);  // past a file-size limit a write fails (EFBIG) and is reported
  planets::tools::installInterruptHandlers();
  std::vector<std::string> args(argv + 1, argv + argc);
  return planets::tools::runPlanetsDb(args, std::cout, std::cerr);
}
