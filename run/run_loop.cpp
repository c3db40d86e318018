#include "run/run_loop.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "console/screen.h"
#include "records/bytes.h"
#include "run/compute_ahead.h"
#include "files/file_keys.h"
#include "run/object_step.h"
#include "run/progress.h"
#include "run/stop_signals.h"

namespace planets {

namespace {

// The object number in the first four bytes of the current objects record;
// a record shorter than that counts its missing bytes as zero.
std::int32_t currentObjectNumber(RecordFile& objects) {
  std::uint8_t bytes[4] = {0, 0, 0, 0};
  const std::size_t n = std::min<std::size_t>({4, objects.dataLength(), objects.bufferSize()});
  if (objects.recordBuffer() != nullptr) std::memcpy(bytes, objects.recordBuffer(), n);
  return objectNumberOf(bytes);
}

// True when the result file holds no record (its first record in key 0
// order is past the end). The read also counts key 0 as one the run reads,
// as every lookup of the step does, so the engine keeps its index while the
// file is filled.
bool holdsNoRecord(RecordFile& results) {
  results.setKey(0);
  return results.getFirst() == kNoMoreRecords;
}

}  // namespace

bool escapeOrStopSignal(Screen& screen) {
  // The keyboard is polled every time, so that waiting keys do not pile up.
  const bool esc = screen.escapePressed();
  return esc || stopRequested();
}

bool resultFilesUsable(RecordFile& positions, RecordFile& aspects) {
  return positions.recordLength() == PositionRecord::kSize &&
         positions.bufferSize() >= PositionRecord::kSize &&
         aspects.recordLength() == AspectRecord::kSize && aspects.bufferSize() >= AspectRecord::kSize;
}

std::vector<BodyAhead> bodiesOfRun(const RunOptions& options) {
  std::vector<BodyAhead> bodies{{false, options.bodyCode1}};
  if (options.secondPair) bodies.push_back({true, options.bodyCode2});
  return bodies;
}

namespace {

// A batch of objects read ahead: at most this many objects, and no more
// after this many records to compute (a chart computes 25 an object).
constexpr std::size_t kBatchObjects = 512;
constexpr std::size_t kBatchRecords = 8192;
// After a batch whose steps used none of its records (every result was
// current), this many batches are read without computing them ahead; the
// next is computed again, in case results are missing further on.
constexpr int kBatchesUncomputed = 32;

// One object read ahead, with what its step will read first: its events
// and their towns.
struct ObjectAhead {
  std::int32_t number = 0;
  bool eventsFound = false;
  EventRecord event1;
  EventRecord event2;
  KnownTowns towns;
  std::size_t firstRecord = 0;  // its records in the batch's
  std::size_t records = 0;
};

struct Batch {
  std::vector<ObjectAhead> objects;
  std::vector<AheadRecord> records;
  std::int16_t statusAfter = kOk;  // the objects file after the last object: kOk when more follow
  bool computed = false;
};

// Reads objects from the current one on into `batch`, with their events and
// towns, as the one-thread walk reads them before each step. `status` is the
// objects file's status, kOk on entry; on return, that of the read after the
// batch's last object.
void readBatch(const RunOptions& options, const WalkThreads& threads, const RunFiles& files, TownsCache& towns,
               Batch& batch, std::int16_t& status) {
  batch.objects.clear();
  batch.records.clear();
  while (status == kOk && batch.objects.size() < kBatchObjects && batch.records.size() < kBatchRecords) {
    ObjectAhead& object = batch.objects.emplace_back();
    object.number = currentObjectNumber(files.objects);
    object.eventsFound =
        readEvent(files.events, object.number, options.eventNumber1, object.event1) == kOk &&
        (!options.secondPair || readEvent(files.events, object.number, options.eventNumber2, object.event2) == kOk);
    if (object.eventsFound) {
      object.firstRecord = batch.records.size();
      for (const BodyAhead& body : threads.bodies) {
        const EventRecord& event = body.secondEvent ? object.event2 : object.event1;
        const std::uint16_t eventNumber = body.secondEvent ? options.eventNumber2 : options.eventNumber1;
        batch.records.push_back(
            {newRecordInput(object.number, eventNumber, event, body.code, object.towns, towns), {}, false});
      }
      object.records = batch.records.size() - object.firstRecord;
    }
    status = files.objects.getNext();
  }
  batch.statusAfter = status;
}

// The progress line after an object, as the one-thread walk shows it.
class ProgressLine {
 public:
  ProgressLine(Screen& screen, std::int32_t total) : screen_(screen), total_(total) {}

  void objectDone(std::int32_t handled) {
    const int percent = progressPercent(handled, total_);
    // The same text again would change nothing on the screen; only the
    // cursor goes where writing it would have left it, so that the next
    // " Exit " lands after the percentage, not further along the row.
    const std::string text = percentText(percent);
    const int column = columnThatFits(kPercentColumn, static_cast<int>(text.size()), screen_.columns());
    if (percent != lastShown_) {
      screen_.writeAt(column, kProgressRow, text);
      screen_.progress(percent);
      lastShown_ = percent;
    } else {
      screen_.moveTo(column + static_cast<int>(text.size()), kProgressRow);
    }
  }

 private:
  Screen& screen_;
  std::int32_t total_;
  int lastShown_ = -1;
};

// Says what stopped a walk with objects left.
void stoppedWithObjectsLeft(WalkResult& result) {
  result.signal = stopSignal();
  result.end = result.signal != 0 ? WalkEnd::signal : WalkEnd::escape;
}

// The walk of every object with workers computing ahead: while the step
// writes one batch's objects in their order, the workers compute the next
// batch, which this thread read before. Objects read ahead of a stop are
// dropped unwritten.
std::int32_t walkWithWorkers(const RunOptions& options, std::int16_t houseSystem, const RunFiles& files,
                             Screen& screen, StopPoll stop, const ObjectStep& step, const WalkThreads& threads,
                             StepState& state, std::int16_t status, WalkResult& result) {
  ProgressLine progress(screen, result.total);
  ComputeWorkers workers(threads.threads, houseSystem, options.method);
  Batch batches[2];  // the one being written and the one computed meanwhile; never moved
  int current = 0;
  readBatch(options, threads, files, state.knownTowns, batches[current], status);
  batches[current].computed = true;
  workers.start(batches[current].records);
  int uncomputed = 0;
  std::int32_t handled = 0;
  for (;;) {
    Batch& batch = batches[current];
    Batch& next = batches[1 - current];
    const bool more = batch.statusAfter == kOk;
    if (more) readBatch(options, threads, files, state.knownTowns, next, status);
    workers.wait();
    if (more) {
      next.computed = uncomputed == 0;
      if (next.computed) {
        workers.start(next.records);
      } else {
        --uncomputed;
      }
    }

    std::size_t taken = 0;
    bool stopped = false;
    for (std::size_t i = 0; i < batch.objects.size(); ++i) {
      const ObjectAhead& object = batch.objects[i];
      state.objectNumber = object.number;
      if (object.eventsFound) {
        state.event1 = object.event1;
        state.event2 = object.event2;
        state.towns = object.towns;
        state.ahead = batch.computed ? AheadRecords{batch.records.data() + object.firstRecord, object.records}
                                     : AheadRecords{};
        step(state);
        taken += state.ahead.taken;
        state.ahead = {};
      }
      progress.objectDone(++handled);
      const std::int16_t after = i + 1 < batch.objects.size() ? kOk : batch.statusAfter;
      if (stop(screen)) {
        if (after == kOk) stoppedWithObjectsLeft(result);
        stopped = true;
        break;
      }
    }
    if (stopped || !more) break;
    if (batch.computed && taken == 0) uncomputed = kBatchesUncomputed;

    current = 1 - current;
  }
  workers.wait();  // the batch computed ahead of a stop
  return handled;
}

}  // namespace

WalkResult runObjects(const RunOptions& options, std::int16_t houseSystem, RunFiles files, Screen& screen,
                      StopPoll stop, const ObjectStep& step, const WalkThreads& threads) {
  StepState state(options, houseSystem, {files.events, files.towns, files.positions, files.aspects},
                  screen);
  RecordFile& objects = files.objects;
  // Only a pair run reads and writes ASPECTS.TMP.
  state.unstored.begin(holdsNoRecord(files.positions), options.secondPair && holdsNoRecord(files.aspects));

  WalkResult result;
  std::int16_t status;
  std::int32_t handled = 0;
  if (options.singleObject) {
    screen.writeAt(columnThatFits(kOkColumn, 4, screen.columns()), kProgressRow, kOkText);
    objects.setKey(0);
    const KeyValue object = KeyValue::i32(options.objectNumber);
    objects.makeKey(object);
    status = objects.getEqual();
  } else {
    result.total = objects.recordCount();
    screen.writeAt(1, kProgressRow, std::string(kProgressClearWidth, ' '));
    screen.writeAt(kProgressTextColumn, kProgressRow, kProgressText);
    status = objects.getFirst();
  }
  state.objectNumber = currentObjectNumber(objects);

  if (!options.singleObject && threads.threads > 1 && !threads.bodies.empty() && status == kOk) {
    handled = walkWithWorkers(options, houseSystem, files, screen, stop, step, threads, state, status, result);
  } else {
    ProgressLine progress(screen, result.total);
    while (status == kOk) {
      if (readEvent(files.events, state.objectNumber, options.eventNumber1, state.event1) == kOk &&
          (!options.secondPair ||
           readEvent(files.events, state.objectNumber, options.eventNumber2, state.event2) == kOk)) {
        state.towns.forget();
        step(state);
      }
      if (options.singleObject) {
        handled = 1;
        break;
      }
      progress.objectDone(++handled);
      status = objects.getNext();
      state.objectNumber = currentObjectNumber(objects);
      if (stop(screen)) {
        // Objects were left: say what stopped the walk.
        if (status == kOk) stoppedWithObjectsLeft(result);
        status = -1;
      }
    }
  }

  if (!options.singleObject) {
    screen.writeAt(kProgressTextColumn, kProgressRow, std::string(kProgressEraseWidth, ' '));
  }
  // A failure that stopped the policy ends the walk at the next call, which
  // comes back with the failing status.
  if (objects.errorPolicy().stopped()) result.end = WalkEnd::failure;
  result.walked = handled;
  if (options.singleObject) result.total = 1;
  result.counts = state.counts;
  return result;
}

}  // namespace planets
