// planets-db init: a new base, its ORNICA.CFG, its engine and its method,
// and the empty input files (the bodies dictionary filled).
#pragma once

#include <ostream>

#include "tools/arguments.h"
#include "tools/exit_codes.h"

namespace planets::tools {

DbExitCode commandInit(const Arguments& a, std::ostream& out, std::ostream& err);

}  // namespace planets::tools
