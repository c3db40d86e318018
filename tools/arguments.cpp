/*
 * Turns a subcommand's words into an Arguments value, then reads typed options out of it.
 * parseArguments checks the words against the subcommand's specs and keeps option values as raw
 * text; the readers convert and range-check that text only when called. Errors leave through
 * usageError, which has to throw: the code after each call relies on the failed condition no
 * longer holding.
 */
#include "tools/arguments.h"

#include "tools/db_base.h"
#include "tools/text_fields.h"

namespace planets::tools {

Arguments parseArguments(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs) {
  Arguments parsed;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      parsed.help = true;
      continue;
    }
    // The size test leaves a bare "--" to the positionals, along with "-" and single-dash words
    // such as "-1".
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      std::string name = a.substr(2);
      std::optional<std::string> inlineValue;
      // Only the first "=" splits, so "--event=a=b" gives event the value "a=b".
      if (const auto eq = name.find('='); eq != std::string::npos) {
        inlineValue = name.substr(eq + 1);
        name = name.substr(0, eq);
      }
      const OptionSpec* option = nullptr;
      for (const auto& s : specs) {
        if (s.name == name) option = &s;
      }
      if (option == nullptr) usageError("unknown option --" + name);
      if (parsed.has(name)) usageError("--" + name + " given twice");
      if (!option->takesValue) {
        if (inlineValue) usageError("--" + name + " takes no value");
        parsed.options[name] = "";
      } else if (inlineValue) {
        parsed.options[name] = *inlineValue;
      } else {
        if (i + 1 >= args.size()) usageError("--" + name + " needs a value");
        // Advancing i consumes the next word unseen, so even "--help" here becomes the value and
        // does not set help.
        parsed.options[name] = args[++i];
      }
      continue;
    }
    parsed.positional.push_back(a);
  }
  return parsed;
}

void expectPositionals(const Arguments& a, std::size_t count) {
  if (a.positional.size() < count) usageError("too few arguments");
  if (a.positional.size() > count) usageError("unexpected argument \"" + a.positional[count] + "\"");
}

namespace {

std::int64_t integerValue(const std::string& name, const std::string& v, std::int64_t minimum, std::int64_t maximum) {
  std::string error;
  const auto n = parseInteger(v, minimum, maximum, error);
  if (!n) usageError("--" + name + ": " + error);
  return *n;
}

}  // namespace

// The fallback is returned without a range check. An option given as "--name=" is present with
// empty text, so it goes to the parser instead of falling back.
std::int64_t integerOption(const Arguments& a, const std::string& name, std::int64_t minimum, std::int64_t maximum,
                           std::int64_t fallback) {
  const auto v = a.value(name);
  if (!v) return fallback;
  return integerValue(name, *v, minimum, maximum);
}

std::int64_t requiredIntegerOption(const Arguments& a, const std::string& name, std::int64_t minimum,
                                   std::int64_t maximum) {
  const auto v = a.value(name);
  if (!v) usageError("--" + name + " is required");
  return integerValue(name, *v, minimum, maximum);
}

TextFormat formatOption(const Arguments& a) {
  const auto v = a.value("format");
  if (!v || *v == "csv") return TextFormat::Csv;
  if (*v == "jsonl") return TextFormat::JsonLines;
  usageError("--format: \"" + *v + "\" is neither csv nor jsonl");
}

double degreesOption(const Arguments& a, const std::string& name) {
  const auto v = a.value(name);
  if (!v) usageError("--" + name + " is required");
  const std::string outside = "--" + name + ": longitudes run from 0 to 360";
  // The sign is tested before parsing so that a negative angle gets the range message.
  if (!v->empty() && v->front() == '-') usageError(outside);
  std::string error;
  const auto angle = parseAngle(*v, 360, error);
  if (!angle) {
    // A well-formed angle beyond a turn gets the same words as a negative one.
    if (std::string beyond; parseAngle(*v, 1000000, beyond)) usageError(outside);
    usageError("--" + name + ": " + error);
  }
  // With a colon the angle is counted in seconds: 10:30:00 is 37800 / 3600 = 10.5.
  if (v->find(':') != std::string::npos) return static_cast<double>(angleSeconds(*angle)) / 3600.0;
  const double degrees = std::stod(*v);
  // Compares the decimal as typed, not the parsed angle; exactly 360 passes.
  if (degrees > 360.0) usageError(outside);
  return degrees;
}

}  // namespace planets::tools
