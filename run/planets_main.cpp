// planets BASE [/o:OBJECT] /e:EVENT /p:BODY [/e:EVENT2 /p:BODY2]
//
// Computes the positions (and, with a second pair, the aspects) of the
// database's objects into PLANETS.TMP and ASPECTS.TMP. Started by the host
// application, which reads the exit code and then the result files.
//
// This is the only place that ends the process. Every step below hands its
// outcome up as a value; main closes what is open, restores the terminal,
// writes the one line that says what went wrong and returns the exit code.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/fatal_signals.h"
#include "console/screen.h"
#include "files/base_engine.h"
#include "files/file_set.h"
#include "files/status_texts.h"
#include "run/command_line.h"
#include "run/exit_codes.h"
#include "run/lock_wait.h"
#include "run/run_loop.h"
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

// A result file of another record layout: writing our records into it would
// corrupt it for the host.
std::string unusableResultFiles(RecordFile& positions, RecordFile& aspects) {
  RecordFile& wrong = positions.recordLength() != PositionRecord::kSize ? positions : aspects;
  const std::size_t expected = &wrong == &positions ? PositionRecord::kSize : AspectRecord::kSize;
  return "result file of another record layout: " + lineSafe(wrong.name()) + " has " +
         std::to_string(wrong.recordLength()) + "-byte records, expected " + std::to_string(expected) +
         "; nothing was written";
}

// The run on an accepted command line: the run lock, the file set, the loop.
// The set is closed (in the reverse of its opening order) before it returns.
Ending runWithFiles(const RunOptions& options, const Configuration& config, Screen& screen) {
  // The base's record files live in SQLite or in a PostgreSQL server.
  BaseEngine engine;
  if (std::string why; !engine.choose(options.baseDirectory, why)) return {ExitCode::usage, {why}};
  // The inputs are checked before the lock is taken, so that no lock file
  // is made where the run has no data.
  if (const OpenOutcome inputs = checkInputs(options.baseDirectory, config, engine.manager());
      inputs.result != FileSetOpening::open) {
    return openingProblem(inputs, std::nullopt);
  }
  // One run at a time writes a data directory's result files: the lookup of
  // a result and its insert must not interleave with another run's. A run
  // that cannot take the lock does not run unlocked.
  RunLock lock;
  if (const RunLockTaken taken = takeRunLock(config.dataDirectory, lock, screen, &engine);
      taken.result != RunLockResult::acquired) {
    if (taken.result == RunLockResult::stopped) {
      return {ExitCode::ok, {"stopped while another run held the data directory " + config.dataDirectory}};
    }
    return {ExitCode::missingFile, {taken.message}};
  }

  FileSet files(engine.manager());
  const OpenOutcome opened = openFileSet(files, options.baseDirectory, config);
  if (opened.result != FileSetOpening::open) return openingProblem(opened, files.failure);

  Ending ending;
  if (const std::string change = houseSystemChangeLine(files.houseSystemChange); !change.empty()) say(change);
  if (!resultFilesUsable(*files.positions, *files.aspects)) {
    ending = {ExitCode::missingFile, {unusableResultFiles(*files.positions, *files.aspects)}};
    closeFileSet(files);
  } else {
    const auto start = std::chrono::steady_clock::now();
    WalkResult walk =
        runObjects(options, config.houseSystem,
                   {*files.objects, *files.events, *files.towns, *files.positions, *files.aspects}, screen);
    // A close can fail as well (the last write group commits there and may
    // not land), so the summary is written only once the files are closed:
    // a walk that reached its end but whose results were not stored must
    // not be called a normal end.
    closeFileSet(files);
    if (files.failure && walk.end == WalkEnd::normal) walk.end = WalkEnd::failure;
    // A signal during the last object (or the close) stops nothing, yet the
    // run ends with the signal's code (below): the summary says which.
    if (walk.end == WalkEnd::normal) walk.signal = stopSignal();
    walk.counts.deleted += recordsDeleted(files.houseSystemChange);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ending.lines.push_back(runSummary(walk, seconds));
  }
  if (files.failure) {
    ending.code = ExitCode::recordManager;
    ending.lines.push_back(failureText(*files.failure));
  }
  return ending;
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
    ending.code = static_cast<ExitCode>(128 + stopSignal());
  }
  return ending;
}

}  // namespace
}  // namespace planets

int main(int argc, char** argv) {
  using namespace planets;

  // The console first: every way out below leaves it restored, a crash too.
  installFatalSignalHandlers();
  std::unique_ptr<Screen> screen = makeProcessScreen();
  const RestoreTerminalOnFatalSignals crashGuard(screen->terminalModes());
  installStopSignals();
  std::signal(SIGXFSZ, SIG_IGN);  // past a file-size limit a write fails (EFBIG) and is reported
  // The record-file layer's default allocator hands back an empty pointer
  // on failure, which open turns into a status; nothing to set up here.

  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Arguments a host never passes: answered on standard output, exit code 0.
  if (const InfoRequest request = infoRequest(args); request != InfoRequest::none) {
    screen->restore();
    const std::string text = request == InfoRequest::help ? usageText() : versionText();
    std::fputs(text.c_str(), stdout);
    return exitStatus(ExitCode::ok);
  }

  const Ending ending = runProgram(args, *screen);
  screen->restore();
  for (const std::string& line : ending.lines) say(line);
  return exitStatus(ending.code);
}
