/*
 * Turns the argument list into RunOptions and a Configuration, or into the text of one problem,
 * with warnings for input that is accepted but altered or without effect. parseCommandLine reads
 * the configuration before any switch, because the method found there decides which body codes are
 * known. SwitchReader then walks the arguments with a single index, checking each expected switch
 * before its number is read. The remaining functions make the texts for help and version and draw
 * the opening screen.
 */
#include "run/command_line.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>

#include "console/screen.h"
#include "files/file_set.h"
#include "run/body_codes.h"

namespace planets {

namespace {

// Used by usageText and by the problem of a call with too few arguments, so the two show the same
// form.
constexpr const char* kSynopsis = "planets BASE/ [/o:OBJECT] /e:EVENT /p:BODY [/e:EVENT2 /p:BODY2]";
constexpr const char* kVersion = "1.0.0";

// Gives -1 for a character that is no hexadecimal digit; both number readers test for a value
// below 0.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The number rule, telling a text that does not read from a written 0.
std::optional<std::int32_t> readNumber(std::string_view text) {
  // Only blanks ahead of the sign are skipped. One after the sign, after the $ or behind the
  // digits is no digit, so "- 5" and "5 " both read as nothing.
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  if (i == text.size()) return std::nullopt;  // no digits at all
  // The largest magnitude allowed: 2147483647, one more for a negative decimal so that -2147483648
  // still reads, and FFFFFFFF for hexadecimal with either sign.
  const std::int64_t limit =
      hex ? std::int64_t{0xFFFFFFFF} : std::int64_t{std::numeric_limits<std::int32_t>::max()} + (negative ? 1 : 0);
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    const int d = hex ? hexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (d < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + d;
    // Tested after each digit, not at the end: the value then stays below 2^36 however long the
    // text is, and the 64-bit arithmetic cannot overflow.
    if (value > limit) return std::nullopt;
  }
  if (hex) {
    // Hexadecimal digits give the 32-bit pattern, which is then signed.
    const auto bits = static_cast<std::uint32_t>(value);
    // The negation is unsigned, where wrapping is defined. $FFFFFFFF gives -1, -$1 has the same
    // pattern and gives -1 too, and -$80000000 stays -2147483648.
    return static_cast<std::int32_t>(negative ? 0u - bits : bits);
  }
  // Negated while still 64 bits wide, since 2147483648 does not fit the result type before it has
  // its sign.
  return static_cast<std::int32_t>(negative ? -value : value);
}

// True when `text` has the form of a number (blanks, a sign, $ for
// hexadecimal, then digits only) whatever its size: a text of that form that
// does not read is too large for 32 bits.
bool looksLikeNumber(std::string_view text) {
  // Follows the form that readNumber accepts, without its limit. A form added to one of them must
  // be added to the other, or SwitchReader::number gives the wrong reason in its warning.
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return false;
  if (text[i] == '+' || text[i] == '-') ++i;
  const bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (hex ? hexDigit(text[i]) < 0 : (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

// Switch prefixes are compared exactly, in lower case, as the argument's
// first three characters.
bool hasPrefix(std::string_view arg, std::string_view prefix) { return arg.substr(0, 3) == prefix; }

// Lowers the argument only, so the prefix must be given in lower case and have three characters.
// The cast keeps bytes above 7F, as in Cyrillic text, from reaching tolower as negative values,
// for which it is undefined.
bool hasPrefixIgnoringCase(std::string_view arg, std::string_view prefix) {
  if (arg.size() < 3) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::tolower(static_cast<unsigned char>(arg[i])) != prefix[i]) return false;
  }
  return true;
}

// An argument as a message shows it, on one line.
std::string shown(std::string_view arg) { return lineSafe(arg); }

// Reads the arguments in order, collecting the first problem and the
// warnings; args[0] is the base directory, switch n is args[n].
class SwitchReader {
 public:
  // Both references are kept, so the argument list and the check must outlive the reader.
  SwitchReader(const std::vector<std::string_view>& args, CommandLineCheck& check) : args_(args), check_(check) {}

  std::size_t position() const { return i_; }
  bool atEnd() const { return i_ >= args_.size(); }
  // Past the end this is an empty view, so a prefix can be compared without a bounds test first;
  // atEnd() tells that case from an argument that is really empty.
  std::string_view current() const { return atEnd() ? std::string_view{} : args_[i_]; }
  void next() { ++i_; }

  // True when the current argument is the switch `prefix`; otherwise the
  // problem is set: `missing` when there is no argument left, else what the
  // argument is, with `alternative` after the expected switch.
  bool expect(std::string_view prefix, std::string_view missing, std::string_view alternative = {}) {
    // The order of the tests decides the message. The end of the list must come before the empty
    // argument, because current() is empty for both, and the letter case before the general
    // answer, so that /P:258 is told about lower case and not just called unexpected.
    if (hasPrefix(current(), prefix)) return true;
    const std::string number = "switch " + std::to_string(i_);
    if (atEnd()) {
      check_.problem = std::string(missing);
    } else if (hasPrefixIgnoringCase(current(), prefix)) {
      check_.problem = shown(current()) + ": switches are lower case (" + std::string(prefix) + ")";
    } else if (current().empty()) {
      check_.problem = number + " is empty, expected " + std::string(prefix) + std::string(alternative);
    } else {
      check_.problem = number + " is " + shown(current()) + ", expected " + std::string(prefix) + std::string(alternative);
    }
    return false;
  }

  // The current switch's number; a text that does not read is 0, and a
  // value cut to its low 16 bits changes; both are said.
  std::int32_t number(bool sixteenBits) {
    // Call this only after the prefix has matched: substr(3) throws on an argument shorter than
    // three characters. A bare "/e:" leaves an empty text, which counts as no number and gives 0
    // with a warning.
    const std::string_view arg = current();
    const std::optional<std::int32_t> value = readNumber(arg.substr(3));
    if (!value) {
      check_.warnings.push_back(shown(arg) + (looksLikeNumber(arg.substr(3)) ? " does not fit in 32 bits"
                                                                              : " is not a number") +
                                "; taken as 0");
      return 0;
    }
    if (sixteenBits && (*value < 0 || *value > 0xFFFF)) {
      const auto low = static_cast<std::uint16_t>(*value);
      // A negative body code or event number wraps by the rule as well
      // (/p:-1 is 65535); only say so when the user may not expect it.
      check_.warnings.push_back(shown(arg) + " does not fit in 16 bits; taken as " + std::to_string(low));
    }
    // Returned uncut even after the 16-bit warning; the caller's cast does the cutting. For
    // /e:65537 the warning says 1, and the cast of 65537 gives the same 1.
    return *value;
  }

 private:
  const std::vector<std::string_view>& args_;
  CommandLineCheck& check_;
  std::size_t i_ = 1;
};

// The code has already been cut to 16 bits, while the argument is shown as it was typed: /p:66304
// is explained as kind 3, number 0, because 66304 - 65536 = 768 = 3 * 256.
void warnAboutBodyCode(std::string_view arg, BodyCode code, Method method, std::vector<std::string>& warnings) {
  const std::string what = shown(arg) + " (" + bodyCodeParts(code) + "): ";
  switch (bodyCodeMeaning(code, method)) {
    case BodyCodeMeaning::computed:
      return;
    case BodyCodeMeaning::noComputation:
      warnings.push_back(what + "kind " + std::to_string(bodyKind(code)) +
                         " has no computation; its records are stored without angles");
      return;
    case BodyCodeMeaning::outsideTable: {
      const int kind = bodyKind(code);
      // Only kinds 1, 2 and 5 can be outside a table, so the last branch is kind 5. The ranges are
      // written out here, apart from the tables that bodyCodeMeaning asks, and must be changed
      // along with them.
      const char* table = kind == 1 ? (method == Method::modern ? "no body of kind 1 has that number (1 to 17)"
                                                                : "no body of kind 1 has that number (1 to 15)")
                          : kind == 2 ? "no house cusp has that number (1 to 12, the Vertex 13 or 0)"
                                      : "no fixed star has that number (1 to 124)";
      warnings.push_back(what + table + "; nothing is stored");
      return;
    }
  }
}

}  // namespace

// A text that does not read and a written 0 give the same result here; SwitchReader uses
// readNumber itself because it has to tell them apart.
std::int32_t parseNumber(std::string_view text) { return readNumber(text).value_or(0); }

std::string configurationProblem(const std::string& baseDirectory, std::int16_t status) {
  // Plain joining, with no separator added. The status is one of the kConfig codes or an errno
  // value, and whatever no test below matches goes to strerror.
  const std::string file = baseDirectory + kConfigFileName;
  if (status == ENOENT) {
    // The base directory is a plain prefix: without its separator the name
    // runs into the file's.
    if (!baseDirectory.empty() && baseDirectory.back() != '/') {
      return shown(baseDirectory) + ": the base directory must end with /";
    }
    return std::string(kConfigFileName) + " not found in " + (baseDirectory.empty() ? "." : shown(baseDirectory));
  }
  if (status == kConfigShortRecord) {
    std::error_code error;
    // The file is measured again just for the message. The form with an error code does not throw,
    // so a file that can no longer be measured gets the general wording instead.
    const auto size = std::filesystem::file_size(file, error);
    return shown(file) + " is " + (error ? std::string("shorter than 1024") : std::to_string(size)) +
           " bytes, expected " + std::to_string(ConfigRecord::kSize);
  }
  if (status == kConfigBadMethod) {
    return shown(baseDirectory + kRelativeDataMarkerName) + ": its line \"" + kMethodLinePrefix +
           "\" names neither modern nor classical (or the file cannot be read)";
  }
  if (status == kConfigBadDirectory) {
    return shown(file) + ": its data directory cannot be used as a path (a NUL character in it, or no "
                         "code page 866 converter)";
  }
  return shown(file) + " cannot be read: " + std::strerror(status);
}

CommandLineCheck parseCommandLine(const std::vector<std::string_view>& args, RunOptions& options,
                                  Configuration& config, ConfigurationReader readConfig) {
  CommandLineCheck check;
  // The base directory, one /e: and one /p: are the least that can be accepted. The test also
  // guards args[0] below, and a call this short never reaches readConfig.
  if (args.size() < 3) {
    check.problem = (args.empty() ? std::string("no arguments")
                                  : std::to_string(args.size()) + " argument" + (args.size() == 1 ? "" : "s") +
                                        ", at least 3 needed") +
                    ": " + kSynopsis;
    return check;
  }
  RunOptions o;
  // The base directory is taken whole: a cut name would open another
  // directory's files.
  o.baseDirectory = std::string(args[0]);
  Configuration c;
  // A configuration that cannot be read is reported ahead of any mistake in the switches, which
  // have not been looked at yet.
  if (const std::int16_t status = readConfig(o.baseDirectory, c); status != 0) {
    check.problem = configurationProblem(o.baseDirectory, status);
    return check;
  }

  SwitchReader in(args, check);
  // The object number may use all 32 bits, so it is not held to the 16-bit range. /O:5 is not
  // taken here; it fails at the next test as switch 1 where /e: was expected.
  if (hasPrefix(in.current(), "/o:")) {
    o.singleObject = true;
    o.objectNumber = in.number(false);
    in.next();
  }
  if (!in.expect("/e:", "/e:EVENT missing")) return check;
  o.eventNumber1 = static_cast<std::uint16_t>(in.number(true));
  // Kept for the message below: after next(), current() is already the argument that should have
  // been /p:.
  const std::string event1(in.current());
  in.next();
  if (!in.expect("/p:", shown(event1) + " needs a /p: after it")) return check;
  o.bodyCode1 = static_cast<BodyCode>(in.number(true));
  warnAboutBodyCode(in.current(), o.bodyCode1, c.method, check.warnings);
  in.next();
  // Anything left must begin a second pair, so a stray argument here is a problem, while one after
  // a complete second pair only gives a warning. The text for a missing argument is empty because
  // there is always one at this point.
  if (!in.atEnd()) {
    o.secondPair = true;
    if (!in.expect("/e:", "", " to begin a second pair, or nothing")) return check;
    o.eventNumber2 = static_cast<std::uint16_t>(in.number(true));
    const std::string event2(in.current());
    in.next();
    if (!in.expect("/p:", "second pair incomplete: " + shown(event2) + " needs a /p: after it")) return check;
    o.bodyCode2 = static_cast<BodyCode>(in.number(true));
    warnAboutBodyCode(in.current(), o.bodyCode2, c.method, check.warnings);
    in.next();
    // Arguments after the second pair are not looked at.
    for (; !in.atEnd(); in.next()) check.warnings.push_back(shown(in.current()) + ": after the second pair; ignored");
  }
  o.method = c.method;
  // Handed over only when everything has been accepted; after a problem both outputs still hold
  // what the caller passed in.
  options = std::move(o);
  config = std::move(c);
  check.accepted = true;
  return check;
}

// The option counts only when it stands alone. With --help and one more argument the answer is
// none, and parseCommandLine would then report too few arguments.
InfoRequest infoRequest(const std::vector<std::string_view>& args) {
  if (args.size() != 1) return InfoRequest::none;
  if (args[0] == "--help") return InfoRequest::help;
  if (args[0] == "--version") return InfoRequest::version;
  return InfoRequest::none;
}

std::string versionText() { return std::string("planets ") + kVersion + "\n"; }

std::string usageText() {
  // The raw text starts with a line break straight after its opening bracket, which leaves a blank
  // line under the synopsis. A closing bracket followed by a double quote would end the literal,
  // so the text must not contain that pair.
  return std::string("usage: ") + kSynopsis + "\n" +
         R"(
Computes, for every object of the base (or for OBJECT alone), the position of
body BODY at the object's event EVENT and stores it in DATA/PLANETS.TMP; with
a second pair, also the position of BODY2 at EVENT2 and the aspect of the two
in DATA/ASPECTS.TMP. A result whose event has not changed is left alone.

  BASE/       the base directory, ending with /: ORNICA.CFG (which names the
              data directory DATA and the house system), TOWNS.DSC, PLANETS.DSC
  /o:OBJECT   only this object
  /e:EVENT    which event of each object
  /p:BODY     the body code, kind * 256 + number
  /e:EVENT2 /p:BODY2
              a second body at a second event, and the aspect of the two

The switches are lower case and in this order. A number is decimal with an
optional sign, or $ and hexadecimal digits ('/p:$102' is 258; quote it in a
shell); one that does not read counts as 0, and a warning says so.

Body codes (planets-db bodies lists every one with its name):
  257 Sun       258 Moon      259 Mercury   260 Venus     261 the Sun again
  262 Mars      263 Jupiter   264 Saturn    265 Uranus    266 Neptune
  267 Pluto     268 mean node of the Moon   269 mean apogee of the Moon
  270, 271      two uniformly moving points
  272 true node of the Moon   273 osculating apogee of the Moon (modern
                base only)
  513 - 524     cusps of houses 1 to 12 (house system from ORNICA.CFG)
  525 or 512    the Vertex
  1281 - 1404   fixed stars 1 to 124

Exit codes:
  0    done: all objects, the single object (or it does not exist), or
       stopped with Esc
  1    wrong invocation, or ORNICA.CFG missing or unreadable
  2    an input file missing, or a result file that cannot be created or used
  3    the record manager failed; the files were closed
  4    every result stored, but a result file was not closed cleanly (its
       indexes are built by the next run that writes it)
  129, 130, 143
       stopped by SIGHUP, SIGINT or SIGTERM after the current object,
       everything before it stored

Standard output carries the screen; every message goes to standard error,
and each run ends there with a summary line. More in README.md.
)";
}

// Clears before it writes, so it belongs ahead of any other output to the screen.
void showBanner(Screen& screen) {
  screen.clear();
  screen.endLine();
  screen.write("Karvelo Professional, версия 1.1");
  screen.endLine();
  screen.write("Блок вычислений положений планет - автономно не используется");
  screen.endLine();
}

}  // namespace planets
