// The run session both programs make their runs with (planets and
// planets-db compute), on real files: what it hands back when a stop signal
// comes while the last object is being handled.
#include "run/run_session.h"

#include <gtest/gtest.h>

#include <csignal>

#include "console/memory_screen.h"
#include "run/object_step.h"
#include "run/run_summary.h"
#include "run/stop_signals.h"
#include "tests/data_dir.h"

namespace planets::test {
namespace {

// The signal stops nothing: every object is walked and stored, the session
// carries the signal for the exit code, and the walk's summary, which each
// program prints, says that it came after the last object rather than
// "ended normally". (The stop flag cannot be taken back: the one test of
// this program.)
TEST(RunSession, ASignalDuringTheLastObjectIsToldInTheSummary) {
  constexpr int kObjects = 3;
  DataDir dir;
  for (int object = 1; object <= kObjects; ++object) {
    dir.addObject(object);
    dir.addEvent({.object = object, .number = 1, .eventId = object, .date = date(1, 3, 2000),
                  .time = timeOfDay(8, 0), .latitude = 10.0, .longitude = 20.0});
  }
  dir.closeFiles();
  installStopSignals();

  SessionRequest request;
  request.options.baseDirectory = dir.base();
  request.options.eventNumber1 = 1;
  request.options.bodyCode1 = 258;
  request.config.dataDirectory = dir.data();
  int handled = 0;
  request.step = [&handled](StepState& state) {
    processObject(state);
    if (++handled == kObjects) std::raise(SIGINT);
  };
  MemoryScreen screen;
  const SessionResult result = runSession(request, screen);

  ASSERT_EQ(result.stop, SessionStop::walked);
  EXPECT_FALSE(result.failure);
  EXPECT_EQ(result.signal, SIGINT);
  EXPECT_EQ(result.walk.end, WalkEnd::normal);
  EXPECT_EQ(result.walk.walked, kObjects);
  EXPECT_EQ(result.walk.signal, SIGINT);
  const std::string summary = runSummary(result.walk, result.seconds, request.config.method);
  EXPECT_NE(summary.find("; every object walked; SIGINT came after the last one"), std::string::npos) << summary;
  EXPECT_EQ(dir.positions().size(), static_cast<std::size_t>(kObjects));
}

}  // namespace
}  // namespace planets::test
