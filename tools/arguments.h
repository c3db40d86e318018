// planets-db's command lines: positionals and --options, each option with
// or without a value, and the readers of the options several subcommands
// share. A wrong command line ends the subcommand through usageError: a
// wrong invocation, with the message and the subcommand's usage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/table_text.h"

namespace planets::tools {

struct OptionSpec {
  std::string name;  // without the leading dashes
  bool takesValue = true;
};

struct Arguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  bool help = false;

  bool has(const std::string& name) const { return options.count(name) != 0; }
  std::optional<std::string> value(const std::string& name) const {
    const auto it = options.find(name);
    if (it == options.end()) return std::nullopt;
    return it->second;
  }
};

// args[0] is the subcommand's name; --help or -h anywhere sets help. An
// option's value follows it or is joined with "=". Fails on an unknown
// option, one given twice, a value missing or given to an option without one.
Arguments parseArguments(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs);

// Fails unless there are exactly `count` positionals.
void expectPositionals(const Arguments& a, std::size_t count);

// The option's whole number in [minimum, maximum]; `fallback` when absent.
std::int64_t integerOption(const Arguments& a, const std::string& name, std::int64_t minimum, std::int64_t maximum,
                           std::int64_t fallback);
// The same for an option the subcommand cannot do without.
std::int64_t requiredIntegerOption(const Arguments& a, const std::string& name, std::int64_t minimum,
                                   std::int64_t maximum);

// --format: csv (the default) or jsonl.
TextFormat formatOption(const Arguments& a);

// Degrees for --from and --to, 0 to 360: D:M:S counts in whole seconds,
// decimal degrees as written (finer than the second the packed form keeps).
double degreesOption(const Arguments& a, const std::string& name);

}  // namespace planets::tools
