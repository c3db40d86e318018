#include "run/run_loop.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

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
  // Read by the reading thread, which stopped at a read that failed (its
  // status in statusAfter) before the object after the batch's last.
  bool readFailed = false;
};

// Where a walk is in the objects file: the last object read, and how many
// objects of the same number came right before it (key 0 may hold one
// number more than once).
struct WalkPlace {
  bool any = false;
  std::int32_t number = 0;
  std::int32_t repeat = 0;

  void passed(std::int32_t objectNumber) {
    repeat = any && objectNumber == number ? repeat + 1 : 0;
    number = objectNumber;
    any = true;
  }
};

// The files a batch is read from: the run's own, or the reading thread's.
struct BatchSource {
  RecordFile& objects;
  RecordFile& events;
  TownsCache& towns;
  // Stop at a read that fails, leaving the object out (the reading thread,
  // whose files report nothing); with the run's own files the policy has
  // reported it and every later call fails, as with one thread.
  bool stopAtFailure = false;
};

// Reads objects from the current one on into `batch`, with their events and
// towns, as the one-thread walk reads them before each step. `status` is the
// objects file's status, kOk on entry; on return, that of the read after the
// batch's last object (or of the read that failed, with stopAtFailure).
void readBatch(const RunOptions& options, const WalkThreads& threads, const BatchSource& source, Batch& batch,
               std::int16_t& status, WalkPlace& place) {
  batch.objects.clear();
  batch.records.clear();
  batch.readFailed = false;
  const auto failed = [](std::int16_t st) { return st != kOk && st != kNoSuchKey; };
  while (status == kOk && batch.objects.size() < kBatchObjects && batch.records.size() < kBatchRecords) {
    ObjectAhead& object = batch.objects.emplace_back();
    object.number = currentObjectNumber(source.objects);
    std::int16_t read = readEvent(source.events, object.number, options.eventNumber1, object.event1);
    if (read == kOk && options.secondPair)
      read = readEvent(source.events, object.number, options.eventNumber2, object.event2);
    object.eventsFound = read == kOk;
    object.firstRecord = batch.records.size();
    if (object.eventsFound) {
      for (const BodyAhead& body : threads.bodies) {
        const EventRecord& event = body.secondEvent ? object.event2 : object.event1;
        const std::uint16_t eventNumber = body.secondEvent ? options.eventNumber2 : options.eventNumber1;
        batch.records.push_back(
            {newRecordInput(object.number, eventNumber, event, body.code, object.towns, source.towns), {}, false});
      }
      object.records = batch.records.size() - object.firstRecord;
    }
    if (source.stopAtFailure && (failed(read) || object.towns.failed())) {
      batch.records.resize(object.firstRecord);
      batch.objects.pop_back();
      status = object.towns.failed() ? std::int16_t{-1} : read;
      break;
    }
    place.passed(object.number);
    status = source.objects.getNext();
  }
  batch.statusAfter = status;
  batch.readFailed = source.stopAtFailure && status != kOk && status != kNoMoreRecords;
}

// Reads batches from the reading thread's own files (files/input_files.h),
// one at a time, in a thread of its own: while the step writes one batch
// and the workers compute the next, it reads the one after.
class BatchReader {
 public:
  BatchReader(const RunOptions& options, const WalkThreads& threads, InputFiles& files)
      : options_(options), threads_(threads), files_(files), towns_(files.towns()) {
    sigset_t stopSignals, before;
    sigemptyset(&stopSignals);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGWINCH, SIGCONT}) sigaddset(&stopSignals, sig);
    pthread_sigmask(SIG_BLOCK, &stopSignals, &before);
    thread_ = std::thread([this] { work(); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  ~BatchReader() {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      done_.wait(lock, [this] { return batch_ == nullptr; });
      quit_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  BatchReader(const BatchReader&) = delete;
  BatchReader& operator=(const BatchReader&) = delete;

  // Starts reading the next objects into `batch`, kept alive and unmoved
  // until wait() returns.
  void start(Batch& batch) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      batch_ = &batch;
    }
    wake_.notify_one();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return batch_ == nullptr; });
  }
  // The last object handed over in a batch (after wait()).
  const WalkPlace& place() const { return place_; }

 private:
  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return batch_ != nullptr || quit_; });
      if (quit_) return;
      Batch& batch = *batch_;
      lock.unlock();
      read(batch);
      lock.lock();
      batch_ = nullptr;
      done_.notify_all();
    }
  }

  void read(Batch& batch) {
    if (!started_) {
      started_ = true;
      files_.objects().setKey(0);
      status_ = files_.objects().getFirst();
      if (status_ != kOk && status_ != kNoMoreRecords) {
        batch.objects.clear();
        batch.records.clear();
        batch.statusAfter = status_;
        batch.readFailed = true;
        return;
      }
    }
    readBatch(options_, threads_, {files_.objects(), files_.events(), towns_, true}, batch, status_, place_);
  }

  const RunOptions& options_;
  const WalkThreads& threads_;
  InputFiles& files_;
  TownsCache towns_;
  bool started_ = false;
  std::int16_t status_ = kOk;
  WalkPlace place_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  Batch* batch_ = nullptr;
  bool quit_ = false;
  std::thread thread_;
};

// The progress line after an object, as the one-thread walk shows it.
class ProgressLine {
 public:
  ProgressLine(Screen& screen, std::int32_t total) : screen_(screen), total_(total) {}

  void objectDone(std::int32_t handled) {
    const int percent = progressPercent(handled, total_);
    // The same text again would change nothing on the screen; only the
    // cursor goes where writing it would have left it, so that the next
    // " Exit " lands after the percentage, not further along the row. The
    // text is made once a percentage.
    if (percent != lastShown_) text_ = percentText(percent);
    const int column = columnThatFits(kPercentColumn, static_cast<int>(text_.size()), screen_.columns());
    if (percent != lastShown_) {
      screen_.writeAt(column, kProgressRow, text_);
      screen_.progress(percent);
      lastShown_ = percent;
    } else {
      screen_.moveTo(column + static_cast<int>(text_.size()), kProgressRow);
    }
  }

 private:
  Screen& screen_;
  std::int32_t total_;
  int lastShown_ = -1;
  std::string text_;  // of lastShown_
};

// Says what stopped a walk with objects left.
void stoppedWithObjectsLeft(WalkResult& result) {
  result.signal = stopSignal();
  result.end = result.signal != 0 ? WalkEnd::signal : WalkEnd::escape;
}

// Writes one batch's objects in their order: the step of each object whose
// events were found, the progress line, the stop poll. Returns false when
// the poll stopped the walk. `taken` counts the records the steps used.
bool writeBatch(Batch& batch, Screen& screen, StopPoll stop, const ObjectStep& step, StepState& state,
                ProgressLine& progress, std::int32_t& handled, std::size_t& taken, WalkResult& result) {
  taken = 0;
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
    // After a read of the reading thread that failed, objects may be left.
    const bool objectsLeft = i + 1 < batch.objects.size() || batch.statusAfter == kOk || batch.readFailed;
    if (stop(screen)) {
      if (objectsLeft) stoppedWithObjectsLeft(result);
      return false;
    }
  }
  return true;
}

// The walk of every object with workers computing ahead: while the step
// writes one batch's objects in their order, the workers compute the next
// batch, which this thread read before. Objects read ahead of a stop are
// dropped unwritten.
std::int32_t walkWithWorkers(const RunOptions& options, std::int16_t houseSystem, const RunFiles& files,
                             Screen& screen, StopPoll stop, const ObjectStep& step, const WalkThreads& threads,
                             StepState& state, std::int16_t status, ProgressLine& progress, WalkResult& result) {
  ComputeWorkers workers(threads.threads, houseSystem, options.method);
  const BatchSource source{files.objects, files.events, state.knownTowns};
  WalkPlace place;  // not needed: the run's own files go on from where they are
  Batch batches[2];  // the one being written and the one computed meanwhile; never moved
  int current = 0;
  readBatch(options, threads, source, batches[current], status, place);
  batches[current].computed = true;
  workers.start(batches[current].records);
  int uncomputed = 0;
  std::int32_t handled = 0;
  for (;;) {
    Batch& batch = batches[current];
    Batch& next = batches[1 - current];
    const bool more = batch.statusAfter == kOk;
    if (more) readBatch(options, threads, source, next, status, place);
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
    if (!writeBatch(batch, screen, stop, step, state, progress, handled, taken, result) || !more) break;
    if (batch.computed && taken == 0) uncomputed = kBatchesUncomputed;
    current = 1 - current;
  }
  workers.wait();  // the batch computed ahead of a stop
  return handled;
}

// The same with a reading thread: while the step writes batch k and the
// workers compute batch k + 1, the reader reads batch k + 2 from its own
// files. When one of its reads fails, the walk ends after the objects it
// read, and `handOver` says from which object on this thread walks the
// run's own files (none read: from the first).
std::int32_t walkWithReader(const RunOptions& options, std::int16_t houseSystem, Screen& screen, StopPoll stop,
                            const ObjectStep& step, const WalkThreads& threads, StepState& state,
                            ProgressLine& progress, WalkResult& result, bool& handOver, WalkPlace& place) {
  ComputeWorkers workers(threads.threads, houseSystem, options.method);
  BatchReader reader(options, threads, *threads.inputs);
  Batch batches[3];  // written, computed, read: never moved
  const auto continues = [](const Batch& b) { return b.statusAfter == kOk; };
  reader.start(batches[0]);
  reader.wait();
  batches[0].computed = true;
  workers.start(batches[0].records);
  bool nextRead = continues(batches[0]);
  if (nextRead) reader.start(batches[1]);
  int uncomputed = 0;
  std::int32_t handled = 0;
  handOver = false;
  for (int k = 0;; k = (k + 1) % 3) {
    Batch& batch = batches[k];
    Batch& next = batches[(k + 1) % 3];
    Batch& after = batches[(k + 2) % 3];
    const bool more = nextRead;
    if (more) reader.wait();
    workers.wait();
    nextRead = false;
    if (more) {
      next.computed = uncomputed == 0;
      if (next.computed) {
        workers.start(next.records);
      } else {
        --uncomputed;
      }
      if (continues(next)) {
        reader.start(after);
        nextRead = true;
      }
    }
    std::size_t taken = 0;
    if (!writeBatch(batch, screen, stop, step, state, progress, handled, taken, result)) break;
    if (!more) {
      handOver = batch.readFailed;
      break;
    }
    if (batch.computed && taken == 0) uncomputed = kBatchesUncomputed;
  }
  reader.wait();   // the batch read ahead of a stop
  workers.wait();  // and the one computed
  place = reader.place();
  // The place is that of the last object read; with a failed read, the
  // last one written.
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

  ProgressLine progress(screen, result.total);
  bool oneThread = true;
  if (!options.singleObject && threads.threads > 1 && !threads.bodies.empty() && status == kOk) {
    oneThread = false;
    if (threads.inputs != nullptr) {
      bool handOver = false;
      WalkPlace place;
      handled = walkWithReader(options, houseSystem, screen, stop, step, threads, state, progress, result, handOver,
                               place);
      if (handOver) {
        // The reading thread met a read that failed: this thread reads on
        // from the object after the last one written, with the run's own
        // files, whose policy waits out a lock or reports the failure.
        oneThread = true;
        if (place.any) {
          objects.setKey(0);
          const KeyValue number = KeyValue::i32(place.number);
          objects.makeKey(number);
          status = objects.getEqual();
          for (std::int32_t i = 0; i < place.repeat && status == kOk; ++i) status = objects.getNext();
          if (status == kOk) status = objects.getNext();
          state.objectNumber = currentObjectNumber(objects);
        }
      }
    } else {
      handled =
          walkWithWorkers(options, houseSystem, files, screen, stop, step, threads, state, status, progress, result);
    }
  }
  if (oneThread) {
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
