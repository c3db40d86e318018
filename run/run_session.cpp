#include "run/run_session.h"

#include <chrono>
#include <utility>

#include "console/screen.h"
#include "files/base_engine.h"
#include "files/input_files.h"
#include "files/towns_move.h"
#include "run/compute_ahead.h"
#include "run/lock_wait.h"
#include "run/run_summary.h"
#include "run/stop_signals.h"

namespace planets {

RunConsole::RunConsole() : RunConsole(makeProcessScreen()) {}

RunConsole::RunConsole(std::unique_ptr<Screen> screen)
    : screen_(std::move(screen)), crashGuard_(screen_->terminalModes()) {
  installStopSignals();
}

RunConsole::~RunConsole() { restore(); }

void RunConsole::restore() { screen_->restore(); }

namespace {

WrongLayout wrongLayoutOf(RecordFile& positions, RecordFile& aspects) {
  RecordFile& wrong = positions.recordLength() != PositionRecord::kSize ? positions : aspects;
  const std::size_t expected = &wrong == &positions ? PositionRecord::kSize : AspectRecord::kSize;
  return {wrong.name(), wrong.recordLength(), expected};
}

}  // namespace

SessionResult runSession(const SessionRequest& request, Screen& screen) {
  const RunOptions& options = request.options;
  const Configuration& config = request.config;
  SessionResult result;

  // The base's record files live in SQLite or in a PostgreSQL server.
  BaseEngine engine;
  if (std::string why; !engine.choose(options.baseDirectory, why)) {
    result.stop = SessionStop::engineRefused;
    result.message = why;
    return result;
  }
  // The inputs are checked before the lock is taken, so that no lock file
  // is made where the run has no data.
  if (const OpenOutcome inputs = checkInputs(options.baseDirectory, config, engine.manager());
      inputs.result != FileSetOpening::open) {
    result.stop = SessionStop::notOpened;
    result.opened = inputs;
    return result;
  }
  // Events that may still hold the UT of their town's old longitude would
  // give positions that look current and are not.
  if (std::string left = leftTownsMoveRefusal(options.baseDirectory); !left.empty()) {
    result.stop = SessionStop::townsMoveLeft;
    result.message = std::move(left);
    return result;
  }
  // One run at a time writes a data directory's result files: the lookup of
  // a result and its insert must not interleave with another run's. A run
  // that cannot take the lock does not run unlocked.
  RunLock lock;
  if (const RunLockTaken taken = takeRunLock(config.dataDirectory, lock, screen, &engine);
      taken.result != RunLockResult::acquired) {
    result.stop = taken.result == RunLockResult::stopped ? SessionStop::lockStopped : SessionStop::lockFailed;
    result.message = taken.message;
    result.signal = stopSignal();
    return result;
  }

  FileSet files(engine.manager());
  result.opened = openFileSet(files, options.baseDirectory, config);
  if (result.opened.result != FileSetOpening::open) {
    result.stop = SessionStop::notOpened;
    result.failure = files.failure;
    return result;
  }
  result.houseSystemChange = files.houseSystemChange;
  result.methodChange = files.methodChange;
  if (request.filesOpened) request.filesOpened(files.methodChange, files.houseSystemChange);
  if (!resultFilesUsable(*files.positions, *files.aspects)) {
    result.stop = SessionStop::resultLayout;
    result.wrongLayout = wrongLayoutOf(*files.positions, *files.aspects);
    closeFileSet(files);
    result.failure = files.failure;
    result.signal = stopSignal();
    return result;
  }

  WalkThreads threads;
  threads.threads = computeThreads();
  threads.bodies = request.bodiesAhead.empty() ? bodiesOfRun(options) : request.bodiesAhead;
  // With workers, a thread of its own reads the next objects from the
  // input files opened once more (on a server, on a connection of its own).
  std::unique_ptr<InputFiles> inputs;
  if (threads.threads > 1 && !options.singleObject)
    inputs = InputFiles::open(engine, options.baseDirectory, config);
  threads.inputs = inputs.get();
  const auto start = std::chrono::steady_clock::now();
  // The walk computes by the base's method.
  RunOptions walkOptions = options;
  walkOptions.method = config.method;
  result.walk = runObjects(walkOptions, config.houseSystem,
                           {*files.objects, *files.events, *files.towns, *files.positions, *files.aspects},
                           screen, escapeOrStopSignal, request.step, threads);
  inputs.reset();
  // A close can fail as well (the last write group commits there and may
  // not land): a walk that reached its end but whose results were not
  // stored is not a normal end.
  closeFileSet(files);
  result.failure = files.failure;
  if (files.failure && result.walk.end == WalkEnd::normal) {
    // A close that lost nothing after every object was walked is told apart
    // from a failure that cost results.
    result.walk.end = lostNothing(*files.failure) ? WalkEnd::notClosedCleanly
                      : files.failure->replaced    ? WalkEnd::fileReplaced
                                                   : WalkEnd::failure;
  }
  result.walk.counts.deleted += recordsDeleted(files.houseSystemChange) + recordsDeleted(files.methodChange);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.signal = stopSignal();
  // A signal during the last object (or the close) stops nothing, yet the
  // run ends with the signal's code: the walk's summary says which, in both
  // programs.
  if (result.walk.end == WalkEnd::normal) result.walk.signal = result.signal;
  return result;
}

}  // namespace planets
