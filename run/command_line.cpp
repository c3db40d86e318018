#include "run/command_line.h"

#include <limits>

#include "console/screen.h"

namespace planets {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Switch prefixes are compared exactly, in lower case, as the argument's
// first three characters.
bool hasPrefix(std::string_view arg, std::string_view prefix) { return arg.substr(0, 3) == prefix; }

std::string_view argument(const std::vector<std::string_view>& args, std::size_t i) {
  return i < args.size() ? args[i] : std::string_view{};
}

}  // namespace

std::int32_t parseNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  if (i == text.size()) return 0;  // no digits at all
  const std::int64_t limit =
      hex ? std::int64_t{0xFFFFFFFF} : std::int64_t{std::numeric_limits<std::int32_t>::max()} + (negative ? 1 : 0);
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    const int d = hex ? hexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (d < 0) return 0;
    value = value * (hex ? 16 : 10) + d;
    if (value > limit) return 0;
  }
  if (hex) {
    // Hexadecimal digits give the 32-bit pattern, which is then signed.
    const auto bits = static_cast<std::uint32_t>(value);
    const auto pattern = static_cast<std::int32_t>(negative ? 0u - bits : bits);
    return pattern;
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

bool parseCommandLine(const std::vector<std::string_view>& args, RunOptions& options,
                      Configuration& config, ConfigurationReader readConfig) {
  if (args.size() < 3) return false;
  RunOptions o;
  // The base directory is taken whole: a cut name would open another
  // directory's files on a file system without the old 79-character limit.
  o.baseDirectory = std::string(args[0]);
  Configuration c;
  if (readConfig(o.baseDirectory, c) != 0) return false;

  // i indexes args, which start at the base directory: args[1] is the
  // second argument.
  std::size_t i = 1;
  std::string_view s = argument(args, i);
  if (hasPrefix(s, "/o:")) {
    o.singleObject = true;
    o.objectNumber = parseNumber(s.substr(3));
    s = argument(args, ++i);
  }
  if (!hasPrefix(s, "/e:")) return false;
  o.eventNumber1 = static_cast<std::uint16_t>(parseNumber(s.substr(3)));
  s = argument(args, ++i);
  if (!hasPrefix(s, "/p:")) return false;
  o.bodyCode1 = static_cast<BodyCode>(parseNumber(s.substr(3)));
  if (i + 1 < args.size()) {
    o.secondPair = true;
    s = argument(args, ++i);
    if (!hasPrefix(s, "/e:")) return false;
    o.eventNumber2 = static_cast<std::uint16_t>(parseNumber(s.substr(3)));
    s = argument(args, ++i);
    if (!hasPrefix(s, "/p:")) return false;
    o.bodyCode2 = static_cast<BodyCode>(parseNumber(s.substr(3)));
    // Arguments after the second pair are not looked at.
  }
  options = std::move(o);
  config = std::move(c);
  return true;
}

void showBanner(Screen& screen) {
  screen.clear();
  screen.endLine();
  screen.write("Karvelo Professional, версия 1.1");
  screen.endLine();
  screen.write("Блок вычислений положений планет - автономно не используется");
  screen.endLine();
}

}  // namespace planets
