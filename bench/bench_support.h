// What the run benchmarks share: a deterministic sample base, the program
// run as a child with its time and peak memory, and the computation of the
// sample's positions alone.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "records/layouts.h"
#include "tests/data_dir.h"

namespace planets::test {

using Clock = std::chrono::steady_clock;

inline constexpr int kTowns = 500;

struct Sample {
  std::vector<Event> events;  // event 1 of every object, then its event 2
  std::vector<std::pair<double, double>> towns;  // latitude, longitude of towns 1..kTowns
};

// Two events per object, a third of them in a town.
Sample makeSample(int objects);

// Writes the sample's towns, objects and events into the base and closes it.
void fill(DataDir& dir, const Sample& s, int objects);

// The event's date, time and place as the program snapshots them.
PlaceTimeSnapshot snapshotOf(const Sample& s, const Event& e);

// Computes `body` for event 1 of every object into records (one per
// object); returns the seconds the computation took.
double computePositions(const Sample& s, BodyCode body, std::vector<PositionRecord>& records);

struct ProgramRun {
  double seconds = 0;
  long peakKb = 0;         // VmHWM: peak resident memory, file pages included
  long privatePeakKb = 0;  // highest RssAnon seen: private anonymous memory
  int exitCode = -1;
};

// Runs the program (programPath() when `program` is empty) on the base with
// the switches, output to /dev/null, polling its memory until it ends.
ProgramRun runTimed(const std::string& base, const std::vector<std::string>& switches,
                    const std::string& program = "");

}  // namespace planets::test

namespace planets::test {

// run_bench --scale ...: the scaling table (bench/scaling.cpp).
int scaleMain(int argc, char** argv);

// run_bench --make-base N DIR: a sample base of N objects in DIR (made
// afresh), for running the program by hand or under a profiler.
int makeBaseMain(int objects, const std::string& directory);

}  // namespace planets::test
