// Arbitrary argument lists through parseCommandLine, and arbitrary texts
// through parseNumber. Input: byte 0 decides whether the configuration reads
// (even) or fails (odd); the rest is split at newlines into arguments.
// parseCommandLine is checked against the grammar
//   BASE [/o:N] /e:N /p:N [/e:N /p:N ...]
// written out independently here; the configuration is read only when there
// are at least three arguments, and before any switch decides the outcome.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/record_checks.h"
#include "run/command_line.h"

namespace {

using namespace planets;
using planets::fuzz::require;

bool configReads = true;
int configReads_calls = 0;

std::int16_t fakeReader(const std::string&, Configuration& config) {
  ++configReads_calls;
  if (!configReads) return 2;
  config.dataDirectory = "data/";
  config.houseSystem = 3;
  return 0;
}

bool starts(std::string_view s, std::string_view prefix) { return s.substr(0, 3) == prefix; }

void checkNumberProperties(std::int32_t n) {
  // Decimal text of any 32-bit value reads back as itself, with leading
  // blanks and a '+' too; eight hexadecimal digits give the bit pattern.
  const std::string dec = std::to_string(n);
  require(parseNumber(dec) == n, "decimal text does not read back");
  require(parseNumber("  " + dec) == n, "leading blanks not skipped");
  if (n >= 0) require(parseNumber("+" + dec) == n, "plus sign not accepted");
  char hex[16];
  std::snprintf(hex, sizeof hex, "$%08X", static_cast<unsigned>(n));
  require(parseNumber(hex) == n, "eight hex digits do not give the pattern");
  std::snprintf(hex, sizeof hex, "$%x", static_cast<unsigned>(n));
  require(parseNumber(hex) == n, "lower-case hex digits do not read back");
  // Anything after the digits spoils the number.
  require(parseNumber(dec + "x") == 0, "trailing garbage accepted");
  require(parseNumber(dec + " ") == 0, "trailing blank accepted");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  configReads = (data[0] & 1) == 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<std::string_view> args;
  for (std::size_t start = 0; start <= rest.size() && args.size() < 16;) {
    const std::size_t end = rest.find('\n', start);
    if (end == std::string_view::npos) {
      if (start < rest.size()) args.push_back(rest.substr(start));
      break;
    }
    args.push_back(rest.substr(start, end - start));
    start = end + 1;
  }

  // parseNumber on every argument's text, whatever it is.
  for (std::string_view a : args) (void)parseNumber(a);
  if (size >= 5) {
    const auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(data[1]) |
                                             (static_cast<std::uint32_t>(data[2]) << 8) |
                                             (static_cast<std::uint32_t>(data[3]) << 16) |
                                             (static_cast<std::uint32_t>(data[4]) << 24));
    checkNumberProperties(n);
  }

  RunOptions options;
  options.objectNumber = 12345;
  Configuration config;
  config.houseSystem = -1;
  configReads_calls = 0;
  const CommandLineCheck check = parseCommandLine(args, options, config, fakeReader);
  const bool ok = check.accepted;
  // A refusal says why on one line; an acceptance has no problem to say.
  require(ok == check.problem.empty(), "refusal without a reason, or a reason for an acceptance");
  require(check.problem.find('\n') == std::string::npos, "the reason is more than one line");
  for (const std::string& w : check.warnings) require(w.find('\n') == std::string::npos, "warning of two lines");

  auto arg = [&](std::size_t i) { return i < args.size() ? args[i] : std::string_view{}; };
  bool grammar = args.size() >= 3;
  std::size_t i = 1;
  const bool single = starts(arg(i), "/o:");
  if (single) ++i;
  grammar = grammar && starts(arg(i), "/e:") && starts(arg(i + 1), "/p:");
  const std::size_t firstPair = i;
  const bool second = i + 2 < args.size();
  if (second) grammar = grammar && starts(arg(i + 2), "/e:") && starts(arg(i + 3), "/p:");

  require(configReads_calls == (args.size() >= 3 ? 1 : 0),
          "configuration read without three arguments, or read twice");
  require(ok == (grammar && configReads), "parseCommandLine disagrees with the grammar");
  if (!ok) {
    require(options.objectNumber == 12345 && config.houseSystem == -1,
            "refused command line changed the options");
    return 0;
  }
  require(config.houseSystem == 3, "configuration not handed back");
  require(options.baseDirectory == args[0], "base directory is not the first argument");
  require(options.singleObject == single, "single-object switch");
  if (single) require(options.objectNumber == parseNumber(arg(1).substr(3)), "object number");
  require(options.eventNumber1 == static_cast<std::uint16_t>(parseNumber(arg(firstPair).substr(3))),
          "first event number is not the low 16 bits");
  require(options.bodyCode1 == static_cast<std::uint16_t>(parseNumber(arg(firstPair + 1).substr(3))),
          "first body code is not the low 16 bits");
  require(options.secondPair == second, "second pair");
  if (second) {
    require(options.eventNumber2 ==
                static_cast<std::uint16_t>(parseNumber(arg(firstPair + 2).substr(3))),
            "second event number");
    require(options.bodyCode2 == static_cast<std::uint16_t>(parseNumber(arg(firstPair + 3).substr(3))),
            "second body code");
  }
  return 0;
}
