// planets-db's command line: the table of subcommands, their options and
// help texts, and the one place where a run ends with an exit code.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace planets::tools {

// Runs one invocation; args[0] is the subcommand. Output goes to `out`,
// messages to `err`. Returns the exit code: 0 done, 1 wrong invocation,
// 2 bad input or a file that cannot be used.
int runPlanetsDb(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace planets::tools
