// The program's throughput on a sample database, measured through the real
// binary, next to the two things a run is made of, measured alone in this
// process on a copy of the same database:
//   (a) first all-objects run for one planet (/e:1 /p:258)
//   (b) second run over the unchanged events (every record current)
//   (c) a run with a second pair: the Moon and the first house cusp, with aspects
//   (d) the computation alone: snapshot and fillPlanetRecord for the same positions
//   (e) the engine alone: the record-file operations of run (a), in its order
// and the peak memory of run (a) at a tenth of the objects and at all of them.
//
//   run_bench [objects]      (default 100000)
//   run_bench --scale ...    the cost of an object from 10,000 to 1,000,000
//                            objects (bench/scaling.cpp)
//   run_bench --make-base N DIR   a sample base of N objects, for profiling
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/record_manager.h"
#include "files/base_engine.h"
#include "files/file_set.h"
#include "records/packed.h"
#include "files/file_keys.h"
#include "run/object_step.h"
#include "tests/data_dir.h"

namespace planets::test {
namespace {

constexpr BodyCode kMoon = 258;

// (d): what the computation does for each object of run (a). The records
// it computes are kept for (e), which stores the same bytes.
double computationAlone(const Sample& s, std::vector<PositionRecord>& computed) {
  return computePositions(s, kMoon, computed);
}

// (e): the record-file operations of run (a), in its order, with the
// program's file set (opening and closing included, as in a run).
double engineAlone(const std::string& base, const Configuration& config,
                   const std::vector<PositionRecord>& computed) {
  const auto start = Clock::now();
  BaseEngine engine;  // the program's SQLite engine
  FileSet files(engine.manager());
  if (openFileSet(files, base, config).result != FileSetOpening::open) return -1;
  RecordFile& objects = *files.objects;
  EventRecord event;
  PositionRecord record;
  objects.recordCount();
  objects.setKey(0);
  for (std::int16_t st = objects.perform(kOpGetFirst); st == kStatusOk; st = objects.perform(kOpGetNext)) {
    const std::int32_t object = objectNumberOf(objects.recordBuffer());
    if (readEvent(*files.events, object, 1, event) != kStatusOk) continue;
    readPositionRecord(*files.positions, object, 1, kMoon, record);
    const PlaceTimeSnapshot snapshot = takeSnapshot(*files.towns, event);
    // The angles of the computation, so that the result file's longitude
    // keys are filled as in a real run.
    record = computed[static_cast<std::size_t>(object - 1)];
    record.setObjectNumber(object);
    record.setEventId(event.eventId());
    record.setEventNumber(1);
    record.setBodyCode(kMoon);
    record.setSnapshot(snapshot);
    putRecord(files.positions->recordBuffer(), files.positions->bufferSize(), record.data(), PositionRecord::kSize);
    files.positions->insert();
  }
  closeFileSet(files);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void copyDirectory(const std::string& from, const std::string& to) {
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}

int benchMain(int objects) {
  const int small = objects / 10;
  std::printf("sample: %d objects, %d events (a third in one of %d towns)\n", objects, 2 * objects, kTowns);

  DataDir dir;
  const Sample sample = makeSample(objects);
  fill(dir, sample, objects);
  // (d) and (e) work on a copy, so that run (a) finds PLANETS.TMP as empty
  // as (e) does.
  DataDir copy(0, /*withInputs=*/false);
  std::filesystem::remove_all(copy.root());
  copyDirectory(dir.root(), copy.root());
  copy.writeConfig(copy.data(), 0);

  DataDir smallDir;
  fill(smallDir, makeSample(small), small);

  std::vector<PositionRecord> computed;
  const double d = computationAlone(sample, computed);
  const double e = engineAlone(copy.base(), Configuration{copy.data(), 0}, computed);
  const ProgramRun a = runTimed(dir.base(), {"/e:1", "/p:258"});
  const ProgramRun b = runTimed(dir.base(), {"/e:1", "/p:258"});
  const ProgramRun c = runTimed(dir.base(), {"/e:1", "/p:258", "/e:2", "/p:513"});
  const ProgramRun aSmall = runTimed(smallDir.base(), {"/e:1", "/p:258"});
  if (a.exitCode != 0 || b.exitCode != 0 || c.exitCode != 0 || aSmall.exitCode != 0 || e < 0) {
    std::fprintf(stderr, "a run failed: exit codes %d %d %d %d\n", a.exitCode, b.exitCode, c.exitCode,
                 aSmall.exitCode);
    return 1;
  }
  auto rate = [objects](double s) { return objects / s; };
  std::printf("%-52s %9s %12s\n", "", "seconds", "objects/s");
  std::printf("%-52s %9.3f %12.0f\n", "(a) first run, one planet", a.seconds, rate(a.seconds));
  std::printf("%-52s %9.3f %12.0f\n", "(b) second run, unchanged events", b.seconds, rate(b.seconds));
  std::printf("%-52s %9.3f %12.0f\n", "(c) second pair: Moon and first cusp, aspects", c.seconds, rate(c.seconds));
  std::printf("%-52s %9.3f %12.0f\n", "(d) computation alone", d, rate(d));
  std::printf("%-52s %9.3f %12.0f\n", "(e) engine operations alone", e, rate(e));
  std::printf("a / (d + e) = %.3f   (target <= 1.3)\n", a.seconds / (d + e));
  std::printf("a / b       = %.2f    (target >= 3)\n", a.seconds / b.seconds);
  std::printf("peak memory of (a): %ld kB at %d objects, %ld kB at %d objects, ratio %.3f (target within 20%%)\n",
              aSmall.peakKb, small, a.peakKb, objects, static_cast<double>(a.peakKb) / static_cast<double>(aSmall.peakKb));
  return 0;
}

}  // namespace
}  // namespace planets::test

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--scale") return planets::test::scaleMain(argc - 2, argv + 2);
  if (argc > 3 && std::string(argv[1]) == "--make-base") return planets::test::makeBaseMain(std::atoi(argv[2]), argv[3]);
  const int objects = argc > 1 ? std::atoi(argv[1]) : 100000;
  if (objects < 10) {
    std::fprintf(stderr,
                 "usage: run_bench [objects >= 10]\n"
                 "       run_bench --scale [--million] [--repeats=N] [--sizes=N,N...] [--compare=PROGRAM]\n"
                 "               [--peer-compute-us=X]\n"
                 "       run_bench --make-base objects DIRECTORY\n");
    return 1;
  }
  return planets::test::benchMain(objects);
}
