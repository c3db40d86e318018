#include "tools/maintenance/chart_compute.h"

#include <unistd.h>

#include <memory>
#include <string>

#include "console/command_screen.h"
#include "files/config.h"
#include "files/file_set.h"
#include "files/towns_move.h"
#include "run/run_session.h"
#include "run/run_summary.h"
#include "run/command_line.h"
#include "tools/db_base.h"
#include "tools/import/mean_time_events.h"

namespace planets::tools {

namespace {

// A stop signal ends the command with the shell's code for it, as it ends a
// run of the program; Esc ends it normally.
DbExitCode stoppedOrOk(int signal) { return static_cast<DbExitCode>(signalExitStatus(signal)); }

// What compute says and the code it ends with, for each way the session
// stopped: a failure ends the command (fail) with its line; otherwise the
// summary goes to `err`.
DbExitCode reportCompute(const ComputeRequest& request, const SessionRequest& session,
                         const SessionResult& result, std::ostream& err) {
  switch (result.stop) {
    case SessionStop::engineRefused:
      fail(result.message);
    case SessionStop::notOpened:
      if (result.failure) fail(failureText(*result.failure));
      fail(result.opened.fileName + (result.opened.result == FileSetOpening::inputMissing
                                         ? ": input file not found"
                                         : ": result file cannot be created"));
    case SessionStop::lockFailed:
      fail(result.message);
    case SessionStop::lockStopped:
      err << "planets-db compute: stopped while another run held the data directory; nothing was computed\n";
      return stoppedOrOk(result.signal);
    case SessionStop::resultLayout:
      fail(session.config.dataDirectory + ": the result files have another record layout; nothing was written");
    case SessionStop::townsMoveLeft:
      fail(result.message);
    case SessionStop::walked:
      break;
  }
  if (result.failure && result.failure->replaced) fail(failureText(*result.failure));
  if (result.failure && !lostNothing(*result.failure)) fail(failureText(*result.failure) + "; the run stopped there");
  if (const std::string change = methodChangeLine(result.methodChange); !change.empty()) {
    err << "planets-db compute: " << change << "\n";
  }
  if (const std::string change = houseSystemChangeLine(result.houseSystemChange); !change.empty()) {
    err << "planets-db compute: " << change << "\n";
  }
  const std::size_t bodies = request.bodies.size();
  err << "planets-db compute: " << bodies << (bodies == 1 ? " body" : " bodies") << " at event "
      << request.eventNumber << "; " << runSummary(result.walk, result.seconds, session.config.method) << "\n";
  if (result.failure) {
    // Nothing was lost: the summary stands, and the line names the file.
    err << "planets-db compute: " << failureText(*result.failure) << "\n";
    return DbExitCode::notClosedCleanly;
  }
  return stoppedOrOk(result.signal);
}

}  // namespace

DbExitCode computeCharts(const ComputeRequest& request, std::ostream& err) {
  SessionRequest session;
  session.options.baseDirectory = withSeparator(request.baseDirectory);
  if (const std::int16_t status = readConfiguration(session.options.baseDirectory, session.config); status != 0) {
    if (status == kConfigBadMethod) fail(configurationProblem(session.options.baseDirectory, status));
    fail(session.options.baseDirectory + kConfigFileName + ": cannot be read (error " + std::to_string(status) +
         "); make the base with planets-db init");
  }
  // A towns import that ended before all its commits had landed is
  // completed first, so that the walk computes from events that agree with
  // their towns.
  if (!LeftTownsMoves(session.options.baseDirectory).empty()) {
    Base base(session.options.baseDirectory);
    completeLeftTownsMoves(base, err);
  }
  session.options.eventNumber1 = request.eventNumber;
  session.options.singleObject = request.objectNumber.has_value();
  session.options.objectNumber = request.objectNumber.value_or(0);
  // Every body of the chart in turn, each kept current by the same rule as a
  // run of the program for that body alone.
  for (BodyCode code : request.bodies) session.bodiesAhead.push_back({false, code});
  session.step = [&bodies = request.bodies](StepState& state) {
    for (BodyCode code : bodies) {
      computeBodyRecord(state, state.options.eventNumber1, state.event1, code, state.position1);
    }
  };
  // Runs of the program and this command take turns on the data directory
  // (the session's run lock); the console is handed back before a word is
  // said.
  SessionResult result;
  {
    // Our own command: one progress line of its own on a terminal, none of
    // the host's page texts.
    RunConsole console(std::make_unique<CommandScreen>("planets-db compute", STDOUT_FILENO, STDERR_FILENO));
    result = runSession(session, console.screen());
  }
  return reportCompute(request, session, result, err);
}

}  // namespace planets::tools
