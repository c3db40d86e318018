// Computation ahead of the writer: while the run's one thread writes the
// results of some objects, worker threads compute the records of the next
// objects from the events and places already read for them.
//
// Each piece of work is one positions record as the step would fill it for
// an insert (its key, its event identifier and its snapshot, everything else
// zero): the "input". The step, when it comes to that body, builds its own
// input; only when the two are byte for byte the same does it take the
// worker's result instead of computing. The computation reads nothing but
// those bytes and the house system, so the record written is the one a
// single thread would have written, whatever the number of workers; a
// stored record being updated (its angles and identifier are the stored
// ones) simply does not match and is computed by the writer as before.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "astro/houses/houses.h"
#include "records/layouts.h"
#include "records/method.h"

namespace planets {

// One body's record, computed ahead.
struct AheadRecord {
  PositionRecord input;   // what the step must build to take `result`
  PositionRecord result;  // the input filled by the computation
  bool computed = false;  // the computation's answer (false: not computable)
};

// The records computed ahead for the object the step is at.
struct AheadRecords {
  AheadRecord* first = nullptr;
  std::size_t count = 0;
  std::size_t next = 0;   // where the next lookup starts (bodies come in order)
  std::size_t taken = 0;  // how many the step used
};

// The number of threads that compute: PLANETS_THREADS when it holds a whole
// number from 1 to 1024 (at most 64 used), else one per core beside the
// writer's (at least 1, at most 16: a classical run is bound by its writer
// well before that, a modern one with many dates outside its tables is not).
// 1 is the single thread of old: the writer computes everything itself and no
// thread is started.
int computeThreads();

// The computation of one positions record of any kind by the base's method,
// the same whichever thread calls it (cusps is the caller's own scratch
// table).
bool fillPosition(PositionRecord& record, std::int16_t houseSystem, Method method, CuspTable& cusps);

// Worker threads computing batches of AheadRecords. The stop signals are
// blocked in them, so that a signal reaches the writer's thread, which polls
// for it between objects as a single-thread run does.
class ComputeWorkers {
 public:
  ComputeWorkers(int threads, std::int16_t houseSystem, Method method);
  ~ComputeWorkers();
  ComputeWorkers(const ComputeWorkers&) = delete;
  ComputeWorkers& operator=(const ComputeWorkers&) = delete;

  // Starts computing `records` (kept alive and unmoved by the caller until
  // wait() returns). One batch at a time.
  void start(std::vector<AheadRecord>& records);
  // Returns once the started batch is computed (at once when none is).
  void wait();

 private:
  void work();

  std::int16_t houseSystem_;
  Method method_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::vector<AheadRecord>* batch_ = nullptr;
  std::vector<std::uint32_t> order_;  // the batch's records in the order they are taken
  std::size_t slowRecords_ = 0;       // the first of them, taken one at a time
  std::size_t nextChunk_ = 0;
  std::size_t chunks_ = 0;
  std::size_t chunksLeft_ = 0;
  bool quit_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace planets
