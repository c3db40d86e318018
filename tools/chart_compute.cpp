#include "tools/chart_compute.h"

#include <chrono>
#include <csignal>
#include <memory>

#include "console/fatal_signals.h"
#include "console/screen.h"
#include "files/base_engine.h"
#include "files/config.h"
#include "files/file_set.h"
#include "run/lock_wait.h"
#include "run/run_loop.h"
#include "run/run_summary.h"
#include "run/stop_signals.h"
#include "tools/db_base.h"

namespace planets::tools {

namespace {

// A stop signal ends the command with the shell's code for it, as it ends a
// run of the program; Esc ends it normally.
DbExitCode stoppedOrOk() {
  switch (stopSignal()) {
    case 0:
      return DbExitCode::ok;
    case SIGHUP:
      return DbExitCode::hangUp;
    case SIGTERM:
      return DbExitCode::terminated;
    default:
      return DbExitCode::interrupted;
  }
}

}  // namespace

DbExitCode computeCharts(const ComputeRequest& request, std::ostream& err) {
  const std::string base = withSeparator(request.baseDirectory);
  Configuration config;
  if (const std::int16_t status = readConfiguration(base, config); status != 0) {
    fail(base + kConfigFileName + ": cannot be read (error " + std::to_string(status) +
         "); make the base with planets-db init");
  }

  std::unique_ptr<Screen> screen = makeProcessScreen();
  const RestoreTerminalOnFatalSignals crashGuard(screen->terminalModes());
  installStopSignals();
  // Runs of the program and this command take turns on the data directory;
  // the inputs are checked first, so that no lock file is made where there
  // is no data, and a lock that cannot be taken ends the command.
  BaseEngine engine;
  if (std::string why; !engine.choose(base, why)) fail(why);
  if (const OpenOutcome inputs = checkInputs(base, config, engine.manager()); inputs.result != FileSetOpening::open) {
    screen->restore();
    fail(inputs.fileName + ": input file not found");
  }
  RunLock lock;
  if (const RunLockTaken taken = takeRunLock(config.dataDirectory, lock, *screen, &engine);
      taken.result != RunLockResult::acquired) {
    screen->restore();
    if (taken.result == RunLockResult::failed) fail(taken.message);
    err << "planets-db compute: stopped while another run held the data directory; nothing was computed\n";
    return stoppedOrOk();
  }
  FileSet files(engine.manager());
  const OpenOutcome opened = openFileSet(files, base, config);
  if (opened.result != FileSetOpening::open) {
    screen->restore();
    if (files.failure) fail(failureText(*files.failure));
    fail(opened.fileName + (opened.result == FileSetOpening::inputMissing
                                ? ": input file not found"
                                : ": result file cannot be created"));
  }
  if (!resultFilesUsable(*files.positions, *files.aspects)) {
    closeFileSet(files);
    screen->restore();
    fail(config.dataDirectory + ": the result files have another record layout; nothing was written");
  }

  RunOptions options;
  options.baseDirectory = base;
  options.eventNumber1 = request.eventNumber;
  options.singleObject = request.objectNumber.has_value();
  options.objectNumber = request.objectNumber.value_or(0);
  const std::vector<BodyCode>& bodies = request.bodies;
  // Every body of the chart in turn, each kept current by the same rule as a
  // run of the program for that body alone.
  const ObjectStep chart = [&bodies](StepState& state) {
    for (BodyCode code : bodies) {
      computeBodyRecord(state, state.options.eventNumber1, state.event1, code, state.position1);
    }
  };
  const auto start = std::chrono::steady_clock::now();
  WalkResult walk =
      runObjects(options, config.houseSystem,
                 {*files.objects, *files.events, *files.towns, *files.positions, *files.aspects}, *screen,
                 escapeOrStopSignal, chart);
  closeFileSet(files);
  if (files.failure) {
    screen->restore();
    fail(failureText(*files.failure) + "; the run stopped there");
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  screen->restore();
  walk.counts.deleted += recordsDeleted(files.houseSystemChange);
  if (const std::string change = houseSystemChangeLine(files.houseSystemChange); !change.empty()) {
    err << "planets-db compute: " << change << "\n";
  }
  err << "planets-db compute: " << bodies.size() << (bodies.size() == 1 ? " body" : " bodies") << " at event "
      << request.eventNumber << "; "
      << runSummary(walk, seconds) << "\n";
  return stoppedOrOk();
}

}  // namespace planets::tools
