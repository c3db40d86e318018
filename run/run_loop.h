// The run loop: walks OBJECTS.BTV by key 0 (or fetches the one object that
// /o: names) and hands each object whose events exist to the per-object step,
// with the progress display on row 25 and Esc polled between objects.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "files/input_files.h"
#include "files/record_file.h"
#include "run/command_line.h"
#include "run/object_step.h"

namespace planets {

class Screen;

struct RunFiles {
  RecordFile& objects;    // OBJECTS.BTV
  RecordFile& events;     // EVENTS.BTV
  RecordFile& towns;      // TOWNS.DSC
  RecordFile& positions;  // PLANETS.TMP
  RecordFile& aspects;    // ASPECTS.TMP
};

// Answers whether the run is to stop after the current object; polled once
// per object of an all-objects run, after the next object has been read.
using StopPoll = bool (*)(Screen& screen);

// Esc on the screen's keyboard, or a stop signal.
bool escapeOrStopSignal(Screen& screen);

// What the walk does with an object whose event (or both events) exist:
// processObject for a run of the program, a whole chart for planets-db.
using ObjectStep = std::function<void(StepState&)>;

// How a walk ended.
enum class WalkEnd {
  normal,   // every object (or the single one) walked
  escape,   // Esc, with objects left
  signal,   // a stop signal (run/stop_signals.h), with objects left
  failure,  // a record-manager failure stopped the files' policy
  // Every object walked and every result stored, but a file's close did
  // not finish (files/file_set.h, lostNothing): set after the closes.
  notClosedCleanly,
  // Every object walked, but a result file was removed or replaced while
  // the run wrote it (files/file_set.h): its results are not at its name.
  fileReplaced,
};

// How far a walk went, and what its steps did.
struct WalkResult {
  std::int32_t walked = 0;  // objects handed to the step or skipped for a missing event
  std::int32_t total = 0;   // objects in OBJECTS.BTV when the walk began (1 for /o:)
  WalkEnd end = WalkEnd::normal;
  // The stop signal: with WalkEnd::signal the one that ended the walk; with
  // WalkEnd::normal one that came only after the last object had been
  // handed to the step (set by the run session; the run still ends with its
  // code).
  int signal = 0;
  StepCounts counts;
};

// A body the step computes for every object, which workers can compute
// ahead: of the first event (/e:) or of the second (/e: of a second pair).
struct BodyAhead {
  bool secondEvent = false;
  BodyCode code = 0;
};

// How the walk computes: with one thread the step computes every record
// itself; with more, that many workers compute the bodies named here for
// the next objects while the step of the current one writes. Either way the
// same records are written in the same order.
struct WalkThreads {
  int threads = 1;
  std::vector<BodyAhead> bodies;
  // With workers: the input files opened again for a thread that reads the
  // next objects while this one writes (files/input_files.h); nullptr: this
  // thread reads them between its writes.
  InputFiles* inputs = nullptr;
};

// The bodies processObject computes for these options.
std::vector<BodyAhead> bodiesOfRun(const RunOptions& options);

// The loop from the first object to the end (or to a stop). Returns when the
// walk is over; closing the files is the caller's.
WalkResult runObjects(const RunOptions& options, std::int16_t houseSystem, RunFiles files, Screen& screen,
                      StopPoll stop = escapeOrStopSignal, const ObjectStep& step = processObject,
                      const WalkThreads& threads = {});

// True when the two result files have the record lengths this program writes
// (44 and 60 bytes) and buffers that hold them; a result file of another
// layout is not ours to write into.
bool resultFilesUsable(RecordFile& positions, RecordFile& aspects);

}  // namespace planets
