#include "run/compute_ahead.h"

#include <pthread.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>

#include "astro/method/method.h"
#include "run/body_codes.h"

namespace planets {

namespace {

// Records a worker takes at a time: enough that the lock is rarely met,
// few enough that the workers share a batch's end evenly.
constexpr std::size_t kChunk = 8;

// PLANETS_THREADS takes what `planets-db study` takes; more workers than
// this cannot be fed by one writer.
constexpr long kLargestSetting = 1024;
constexpr int kMostThreads = 64;
constexpr int kMostByDefault = 16;

}  // namespace

int computeThreads() {
  if (const char* text = std::getenv("PLANETS_THREADS"); text != nullptr && *text != '\0') {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (*end == '\0' && n >= 1 && n <= kLargestSetting) return static_cast<int>(std::min<long>(n, kMostThreads));
  }
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores - 1, 1, kMostByDefault);
}

bool fillPosition(PositionRecord& record, std::int16_t houseSystem, Method method, CuspTable& cusps) {
  switch (bodyKind(record.bodyCode())) {
    case kKindBodies:
      return fillPlanetRecordBy(method, record);
    case kKindHouses:
      return housesComputable(record) && fillHouseRecordBy(method, record, houseSystem, cusps);
    case kKindStars:
      return fillStarRecordBy(method, record);
    default:
      // No computation for this kind: the record carries its key and
      // snapshot, and the angles stay as they were (zero in a new record).
      return true;
  }
}

ComputeWorkers::ComputeWorkers(int threads, std::int16_t houseSystem, Method method)
    : houseSystem_(houseSystem), method_(method) {
  // The threads inherit the mask in force when they are made: the stop
  // signals are blocked for them only.
  sigset_t stopSignals, before;
  sigemptyset(&stopSignals);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGWINCH, SIGCONT}) sigaddset(&stopSignals, sig);
  pthread_sigmask(SIG_BLOCK, &stopSignals, &before);
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

ComputeWorkers::~ComputeWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void ComputeWorkers::start(std::vector<AheadRecord>& records) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batch_ = &records;
    // The slow records first, one a chunk: computed at the start of the
    // batch, they leave its end to the quick ones, which the workers share
    // evenly.
    order_.clear();
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (slowToCompute(method_, records[i].input)) order_.push_back(static_cast<std::uint32_t>(i));
    }
    slowRecords_ = order_.size();
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (!slowToCompute(method_, records[i].input)) order_.push_back(static_cast<std::uint32_t>(i));
    }
    nextChunk_ = 0;
    chunks_ = slowRecords_ + (records.size() - slowRecords_ + kChunk - 1) / kChunk;
    chunksLeft_ = chunks_;
    if (chunks_ == 0) batch_ = nullptr;
  }
  wake_.notify_all();
}

void ComputeWorkers::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return chunksLeft_ == 0; });
  batch_ = nullptr;
}

void ComputeWorkers::work() {
  CuspTable cusps;  // each thread its own
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return quit_ || (batch_ != nullptr && nextChunk_ < chunks_); });
    if (quit_) return;
    std::vector<AheadRecord>& records = *batch_;
    const std::size_t chunk = nextChunk_++;
    lock.unlock();
    const std::size_t begin =
        chunk < slowRecords_ ? chunk : slowRecords_ + (chunk - slowRecords_) * kChunk;
    const std::size_t end = chunk < slowRecords_ ? chunk + 1 : std::min(records.size(), begin + kChunk);
    for (std::size_t i = begin; i < end; ++i) {
      AheadRecord& r = records[order_[i]];
      r.result = r.input;
      r.computed = fillPosition(r.result, houseSystem_, method_, cusps);
    }
    lock.lock();
    if (--chunksLeft_ == 0) done_.notify_all();
  }
}

}  // namespace planets
