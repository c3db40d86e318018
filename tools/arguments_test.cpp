/*
 * Checks the command line parser and the integer and positional readers against one small set of
 * options. Successful parses are compared field by field, while refusals go through usageMessage,
 * which turns the thrown CommandError into its text so that a test can compare exact wording.
 */
#include "tools/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/db_base.h"

namespace planets::tools {
namespace {

// Two options that take a value and one flag, enough to reach each branch of the parser; any other
// name, such as "colour", is unknown.
const std::vector<OptionSpec> kSpecs = {{"format", true}, {"dms", false}, {"event", true}};

// The message of the usage error `parse` ends with; empty when it ends well.
template <typename F>
std::string usageMessage(F&& parse) {
  try {
    parse();
  } catch (const CommandError& e) {
    // EXPECT_EQ does not stop the test, so the message is still returned and compared when the
    // exit code is wrong.
    EXPECT_EQ(e.exitCode, DbExitCode::usage);
    return e.message;
  }
  return "";
}

TEST(Arguments, ReadsPositionalsOptionsAndHelp) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    bool help;
  };
  // Each args list starts with the subcommand's name, which must not turn up among the
  // positionals. A flag is expected in the map with an empty value.
  const Case cases[] = {
      {{"export"}, {}, {}, false},
      {{"export", "base", "events"}, {"base", "events"}, {}, false},
      {{"export", "--format", "jsonl", "base"}, {"base"}, {{"format", "jsonl"}}, false},
      {{"export", "base", "--format=csv", "--dms"}, {"base"}, {{"format", "csv"}, {"dms", ""}}, false},
      // A value may itself look like an option or be empty.
      {{"export", "--event", "--dms"}, {}, {{"event", "--dms"}}, false},
      {{"export", "--event="}, {}, {{"event", ""}}, false},
      // "-" and "--" are positionals; -h and --help anywhere ask for help.
      {{"export", "-", "--"}, {"-", "--"}, {}, false},
      {{"export", "base", "-h"}, {"base"}, {}, true},
      {{"export", "--help", "--dms"}, {}, {{"dms", ""}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Arguments a = parseArguments(c.args, kSpecs);
    EXPECT_EQ(a.positional, c.positional);
    EXPECT_EQ(a.options, c.options);
    EXPECT_EQ(a.help, c.help);
  }
}

TEST(Arguments, RefusesWhatNoSubcommandTakes) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"export", "--colour", "red"}, "unknown option --colour"},
      {{"export", "--dms", "--dms"}, "--dms given twice"},
      {{"export", "--format=csv", "--format", "jsonl"}, "--format given twice"},
      {{"export", "--dms=yes"}, "--dms takes no value"},
      {{"export", "base", "--format"}, "--format needs a value"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    // The message is compared whole, so a change of wording in parseArguments has to be made here
    // too.
    EXPECT_EQ(usageMessage([&] { parseArguments(args, kSpecs); }), message);
  }
}

TEST(Arguments, IntegerOptionsKeepTheirRangeAndSayWhenOneIsMissing) {
  const Arguments none = parseArguments({"chart"}, kSpecs);
  // 7 can only come from the fallback, as the option was not given; below, 65535 shows that the
  // upper limit is itself allowed.
  EXPECT_EQ(integerOption(none, "event", 0, 65535, 7), 7);
  EXPECT_EQ(usageMessage([&] { requiredIntegerOption(none, "event", 0, 65535); }), "--event is required");

  const Arguments given = parseArguments({"chart", "--event", "65535"}, kSpecs);
  EXPECT_EQ(integerOption(given, "event", 0, 65535, 7), 65535);
  EXPECT_EQ(requiredIntegerOption(given, "event", 0, 65535), 65535);

  // One past the maximum, one below the minimum, no number at all, and empty text. Joining with
  // "=" keeps the empty value in the same word as its option.
  for (const std::string value : {"65536", "-1", "x", ""}) {
    SCOPED_TRACE(value);
    const Arguments bad = parseArguments({"chart", "--event=" + value}, kSpecs);
    const std::string message = usageMessage([&] { requiredIntegerOption(bad, "event", 0, 65535); });
    // rfind from position 0 can match only at the start, so this pins the option's prefix and
    // leaves the rest of the wording to parseInteger.
    EXPECT_EQ(message.rfind("--event: ", 0), 0u) << message;
    // A bad value fails in the optional reader too, with the same message: the fallback 7 stands
    // in for an absent option, never for a wrong one.
    EXPECT_EQ(usageMessage([&] { integerOption(bad, "event", 0, 65535, 7); }), message);
  }
}

TEST(Arguments, ExpectPositionalsNamesTheFirstOneTooMany) {
  const Arguments two = parseArguments({"stat", "a", "b"}, kSpecs);
  EXPECT_EQ(usageMessage([&] { expectPositionals(two, 2); }), "");
  EXPECT_EQ(usageMessage([&] { expectPositionals(two, 3); }), "too few arguments");
  // With one positional allowed, index 1 is the first in excess, hence "b" and not "a".
  EXPECT_EQ(usageMessage([&] { expectPositionals(two, 1); }), "unexpected argument \"b\"");
}

}  // namespace
}  // namespace planets::tools
