// planets-db stat and dump: one record file as it stands, found in the
// engine of the base it belongs to: its layout and keys, or its raw records.
#pragma once

#include <ostream>

#include "tools/arguments.h"
#include "tools/exit_codes.h"

namespace planets::tools {

DbExitCode commandStat(const Arguments& a, std::ostream& out, std::ostream& err);
DbExitCode commandDump(const Arguments& a, std::ostream& out, std::ostream& err);

}  // namespace planets::tools
