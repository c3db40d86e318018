// The command line as the host application passes it:
//   BASE [/o:OBJECT] /e:EVENT /p:BODY [/e:EVENT2 /p:BODY2]
// The base directory is used as a plain prefix (it ends with the separator).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/config.h"
#include "records/layouts.h"

namespace planets {

class Screen;

struct RunOptions {
  std::string baseDirectory;
  bool singleObject = false;
  std::int32_t objectNumber = 0;  // meaningful only with singleObject
  std::uint16_t eventNumber1 = 0;
  BodyCode bodyCode1 = 0;
  bool secondPair = false;
  std::uint16_t eventNumber2 = 0;  // these two only with secondPair
  BodyCode bodyCode2 = 0;
  // How the base computes (its marker's ephemeris line).
  Method method = Method::classical;
};

// A switch value: leading blanks, an optional sign, then decimal digits or
// '$' and hexadecimal digits, read as a signed 32-bit number. Anything that
// does not parse to its end, an empty text and a value outside 32 bits give
// 0. Eight hexadecimal digits fill all 32 bits ($FFFFFFFF is -1).
std::int32_t parseNumber(std::string_view text);

// Reads the configuration of the base directory (filled on success, a
// nonzero status otherwise).
using ConfigurationReader = std::int16_t (*)(const std::string& baseDirectory, Configuration& config);

// The outcome of parseCommandLine. The host reads only the exit code and the
// banner; the texts here are for a person, on standard error.
struct CommandLineCheck {
  bool accepted = false;
  // Why the invocation was refused, one line ("switch 1 is /p:258, expected
  // /e:"); empty when accepted.
  std::string problem;
  // Values that are taken, but may not be what was meant: a number that does
  // not read (taken as 0), one cut to 16 bits, a body code that computes
  // nothing. One line each.
  std::vector<std::string> warnings;

  explicit operator bool() const { return accepted; }
};

// Checks the arguments (args[0] is the base directory; the program name is
// not included), reads the configuration through `readConfig` before it
// looks at any switch, and fills `options` and `config`. A refusal (a wrong
// invocation or an unreadable configuration) leaves both unchanged: the
// caller shows the banner and ends with exit code 1.
CommandLineCheck parseCommandLine(const std::vector<std::string_view>& args, RunOptions& options,
                                  Configuration& config, ConfigurationReader readConfig = readConfiguration);

// Why reading the configuration of baseDirectory failed with `status`, as
// one line that names the file ("ORNICA.CFG not found in /base/").
std::string configurationProblem(const std::string& baseDirectory, std::int16_t status);

// The arguments a host never passes: `--help` and `--version` as the only
// argument.
enum class InfoRequest { none, help, version };
InfoRequest infoRequest(const std::vector<std::string_view>& args);

// The usage for --help (several lines, ending with a line end), and the
// version line for --version.
std::string usageText();
std::string versionText();

// The two lines shown on a wrong invocation, after clearing the screen and
// one empty line.
void showBanner(Screen& screen);

}  // namespace planets
