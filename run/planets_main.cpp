// planets BASE [/o:OBJECT] /e:EVENT /p:BODY [/e:EVENT2 /p:BODY2]
//
// Computes the positions (and, with a second pair, the aspects) of the
// database's objects into PLANETS.TMP and ASPECTS.TMP. Started by the host
// application, which reads the exit code and then the result files.
#include <string_view>
#include <vector>

#include "console/screen.h"
#include "files/file_set.h"
#include "files/run_lock.h"
#include "run/command_line.h"
#include "run/run_loop.h"
#include "run/stop_signals.h"

int main(int argc, char** argv) {
  using namespace planets;

  // The console first: every later way out (the banner, the end of the run,
  // the shutdown after a record-manager failure) leaves it restored.
  std::unique_ptr<Screen> screen = makeProcessScreen();
  installStopSignals();
  // The record-file layer's default allocator hands back an empty pointer
  // on failure, which open turns into a status; nothing to set up here.

  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  RunOptions options;
  Configuration config;
  if (!parseCommandLine(args, options, config)) {
    showBanner(*screen);
    screen->restore();
    return kExitUsage;
  }

  // One run at a time writes a data directory's result files: the lookup of
  // a result and its insert must not interleave with another run's.
  RunLock lock;
  if (lockDataDirectory(config.dataDirectory, lock, stopRequested) == RunLockResult::stopped) {
    screen->restore();
    return kExitOk;
  }

  FileSet& files = programFileSet();
  if (const int code = openFileSet(files, options.baseDirectory, config); code != kExitOk) {
    screen->restore();
    return code;
  }
  if (!resultFilesUsable(*files.positions, *files.aspects)) {
    // Result files of another record layout: writing our records into them
    // would corrupt them for the host.
    closeFileSet(files);
    screen->restore();
    return kExitMissingFile;
  }

  runObjects(options, config.houseSystem,
             {*files.objects, *files.events, *files.towns, *files.positions, *files.aspects}, *screen);

  closeFileSet(files);
  screen->restore();
  return kExitOk;
}
