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
};

// A switch value: leading blanks, an optional sign, then decimal digits or
// '$' and hexadecimal digits, read as a signed 32-bit number. Anything that
// does not parse to its end, an empty text and a value outside 32 bits give
// 0. Eight hexadecimal digits fill all 32 bits ($FFFFFFFF is -1).
std::int32_t parseNumber(std::string_view text);

// Reads the configuration of the base directory (filled on success, a
// nonzero status otherwise).
using ConfigurationReader = std::int16_t (*)(const std::string& baseDirectory, Configuration& config);

// Checks the arguments (args[0] is the base directory; the program name is
// not included), reads the configuration through `readConfig` before it
// looks at any switch, and fills `options` and `config`. Returns false for a
// wrong invocation or an unreadable configuration: the caller shows the
// banner and ends with exit code 1.
bool parseCommandLine(const std::vector<std::string_view>& args, RunOptions& options,
                      Configuration& config, ConfigurationReader readConfig = readConfiguration);

// The two lines shown on a wrong invocation, after clearing the screen and
// one empty line.
void showBanner(Screen& screen);

}  // namespace planets
