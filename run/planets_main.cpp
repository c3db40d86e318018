// planets BASE [/o:OBJECT] /e:EVENT /p:BODY [/e:EVENT2 /p:BODY2]
//
// Computes the positions (and, with a second pair, the aspects) of the
// database's objects into PLANETS.TMP and ASPECTS.TMP. Started by the host
// application, which reads the exit code and then the result files.
//
// This is the only place that ends the process. Every step below hands its
// outcome up as a value; main closes what is open, restores the terminal,
// writes the one line that says what went wrong and returns the exit code.
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/fatal_signals.h"
#include "console/screen.h"
#include "files/file_set.h"
#include "files/status_texts.h"
#include "run/command_line.h"
#include "run/exit_codes.h"
#include "run/run_session.h"
#include "run/run_summary.h"
#include "run/stop_signals.h"

namespace planets {
namespace {

// How the program ends: the exit code and the lines for standard error.
struct Ending {
  ExitCode code = ExitCode::ok;
  std::vector<std::string> lines;
};

void say(const std::string& line) {
  const std::string text = "planets: " + line + "\n";
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

// `failure`: the reported failure that stopped the opening, when there was one.
Ending openingProblem(const OpenOutcome& opened, const std::optional<RecordManagerFailure>& failure) {
  switch (opened.result) {
    case FileSetOpening::open:
      break;
    case FileSetOpening::failed:
      return {ExitCode::recordManager, {failureText(*failure)}};
    case FileSetOpening::inputMissing:
      return {ExitCode::missingFile, {"input file not found: " + lineSafe(opened.fileName)}};
    case FileSetOpening::resultNotCreated:
      return {ExitCode::missingFile, {"result file cannot be created: " + lineSafe(opened.fileName) +
                                      " (status " + std::to_string(opened.status) + ": " +
                                      std::string(statusText(opened.status)) + ")"}};
  }
  return {};
}

// What the run says and the code it ends with, for each way the session
// stopped. The stop signal's code (below) comes on top of an `ok` here.
Ending endingOf(const SessionResult& result, const Configuration& config) {
  switch (result.stop) {
    case SessionStop::engineRefused:
      return {ExitCode::usage, {result.message}};
    case SessionStop::notOpened:
      return openingProblem(result.opened, result.failure);
    case SessionStop::lockStopped:
      return {ExitCode::ok, {"stopped while another run held the data directory " + config.dataDirectory}};
    case SessionStop::lockFailed:
    case SessionStop::townsMoveLeft:
      return {ExitCode::missingFile, {result.message}};
    case SessionStop::resultLayout:
    case SessionStop::walked:
      break;
  }
  Ending ending;
  if (result.stop == SessionStop::resultLayout) {
    // Writing our records into a file of another layout would corrupt it
    // for the host.
    const WrongLayout& wrong = result.wrongLayout;
    ending = {ExitCode::missingFile,
              {"result file of another record layout: " + lineSafe(wrong.fileName) + " has " +
               std::to_string(wrong.recordLength) + "-byte records, expected " +
               std::to_string(wrong.expectedLength) + "; nothing was written"}};
  } else {
    ending.lines.push_back(runSummary(result.walk, result.seconds, config.method));
  }
  if (result.failure) {
    ending.code = lostNothing(*result.failure) ? ExitCode::notClosedCleanly : ExitCode::recordManager;
    ending.lines.push_back(failureText(*result.failure));
  }
  return ending;
}

// The run on an accepted command line: the session over the base's files.
Ending runWithFiles(const RunOptions& options, const Configuration& config, Screen& screen) {
  SessionRequest request;
  request.options = options;
  request.config = config;
  // Said before the walk, so that a long run does not hide it.
  request.filesOpened = [](const MethodChange& method, const HouseSystemChange& change) {
    if (const std::string line = methodChangeLine(method); !line.empty()) say(line);
    if (const std::string line = houseSystemChangeLine(change); !line.empty()) say(line);
  };
  return endingOf(runSession(request, screen), config);
}

Ending runProgram(const std::vector<std::string_view>& args, Screen& screen) {
  RunOptions options;
  Configuration config;
  const CommandLineCheck check = parseCommandLine(args, options, config);
  if (!check) {
    showBanner(screen);
    return {ExitCode::usage, {check.problem}};
  }
  // Said before the run, so that a long run does not hide them.
  for (const std::string& warning : check.warnings) say(warning);
  Ending ending = runWithFiles(options, config, screen);
  // A stop signal ends the run with the shell's code for it, unless a
  // failure has a code of its own to say.
  if (ending.code == ExitCode::ok && stopSignal() != 0) {
    ending.code = static_cast<ExitCode>(signalExitStatus(stopSignal()));
  }
  return ending;
}

}  // namespace
}  // namespace planets

int main(int argc, char** argv) {
  using namespace planets;

  // The console first: every way out below leaves it restored, a crash too.
  installFatalSignalHandlers();
  RunConsole console;
  std::signal(SIGXFSZ, SIG_IGN);  // past a file-size limit a write fails (EFBIG) and is reported
  // The record-file layer's default allocator hands back an empty pointer
  // on failure, which open turns into a status; nothing to set up here.

  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Arguments a host never passes: answered on standard output, exit code 0.
  if (const InfoRequest request = infoRequest(args); request != InfoRequest::none) {
    console.restore();
    const std::string text = request == InfoRequest::help ? usageText() : versionText();
    std::fputs(text.c_str(), stdout);
    return exitStatus(ExitCode::ok);
  }

  const Ending ending = runProgram(args, console.screen());
  console.restore();
  for (const std::string& line : ending.lines) say(line);
  return exitStatus(ending.code);
}
