// One run over a base, as `planets` and `planets-db compute` make it:
//
//   engine → checks of the inputs → run lock → file set → walk → close
//
// The session does the work and hands back what happened as a value; it
// writes nothing to standard error and ends nothing. Each program turns the
// result into its own words and exit code in one place (planets_main.cpp,
// tools/maintenance/chart_compute.cpp), so the two runs cannot drift apart in what they
// do while each keeps the texts its callers read.
//
// Typical use:
//   SessionResult result;
//   {
//     RunConsole console;               // the terminal is put back when it goes
//     result = runSession(request, console.screen());
//   }
//   ... say what `result` means, return its exit code ...
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/fatal_signals.h"
#include "files/config.h"
#include "files/file_set.h"
#include "run/command_line.h"
#include "run/run_loop.h"
#include "run/stop_signals.h"

namespace planets {

class Screen;

// The console of a run: the process screen (a terminal, or plain lines), the
// terminal's modes put back should the process die of a fatal signal, and
// the stop signals (run/stop_signals.h) installed. The terminal is handed
// back when the console goes, whichever way the caller leaves; restore()
// hands it back earlier, for a caller that writes its lines while the
// console still stands.
class RunConsole {
 public:
  RunConsole();  // the program's screen (console/screen.h, makeProcessScreen)
  // Another screen, e.g. the one of our own commands (console/command_screen.h).
  explicit RunConsole(std::unique_ptr<Screen> screen);
  ~RunConsole();
  RunConsole(const RunConsole&) = delete;
  RunConsole& operator=(const RunConsole&) = delete;

  Screen& screen() { return *screen_; }
  void restore();

 private:
  std::unique_ptr<Screen> screen_;
  RestoreTerminalOnFatalSignals crashGuard_;
};

struct SessionRequest {
  RunOptions options;    // baseDirectory (with its separator), events, bodies, /o:
  Configuration config;  // read from the base's ORNICA.CFG by the caller
  // What is done with each object whose events exist.
  ObjectStep step = processObject;
  // The bodies `step` computes for every object, for the workers that
  // compute ahead (run/run_loop.h); empty: those of processObject.
  std::vector<BodyAhead> bodiesAhead;
  // Told once the files are open, before anything else is looked at: what
  // opening them did to keep the stored results to the base's method and
  // the stored cusps to the configured house system. Empty: nothing is told
  // then (the result still carries both).
  std::function<void(const MethodChange&, const HouseSystemChange&)> filesOpened;
};

// Where the session stopped.
enum class SessionStop {
  walked,         // the files were open, the walk ran and the files were closed
  engineRefused,  // the base's engine cannot be used (`message` says why)
  notOpened,      // an input is missing or the file set did not open (`opened`, `failure`)
  lockStopped,    // Esc or a stop signal ended the wait for another run's lock
  lockFailed,     // the run lock cannot be taken (`message`: "cannot lock …: reason")
  resultLayout,   // a result file of another record layout; nothing was written (`wrongLayout`)
  townsMoveLeft,  // a towns import left its events to move (files/towns_move.h); `message` says so
};

// A result file whose records are not the ones this program writes.
struct WrongLayout {
  std::string fileName;
  std::size_t recordLength = 0;
  std::size_t expectedLength = 0;
};

struct SessionResult {
  SessionStop stop = SessionStop::walked;
  std::string message;
  OpenOutcome opened;
  // The record-manager failure that stopped the opening, the walk or the
  // close; with `walked` the walk's results after it were not stored.
  std::optional<RecordManagerFailure> failure;
  WrongLayout wrongLayout;
  HouseSystemChange houseSystemChange;
  MethodChange methodChange;
  // walked: how far the walk went. Its end is `failure` when the close
  // failed after a walk that reached its end; its deleted count includes
  // the records the method and house-system changes deleted.
  WalkResult walk;
  double seconds = 0;  // from the first object to the files closed
  // The first stop signal that came, 0 when none did; a run ends with its
  // code (signalExitStatus) unless a failure has a code of its own.
  int signal = 0;
};

SessionResult runSession(const SessionRequest& request, Screen& screen);

}  // namespace planets
