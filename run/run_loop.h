// The run loop: walks OBJECTS.BTV by key 0 (or fetches the one object that
// /o: names) and hands each object whose events exist to the per-object step,
// with the progress display on row 25 and Esc polled between objects.
#pragma once

#include <cstdint>

#include "files/record_file.h"
#include "run/command_line.h"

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

// The loop from the first object to the end (or to a stop). Returns when the
// walk is over; closing the files is the caller's.
void runObjects(const RunOptions& options, std::int16_t houseSystem, RunFiles files, Screen& screen,
                StopPoll stop = escapeOrStopSignal);

// True when the two result files have the record lengths this program writes
// (44 and 60 bytes) and buffers that hold them; a result file of another
// layout is not ours to write into.
bool resultFilesUsable(RecordFile& positions, RecordFile& aspects);

}  // namespace planets
