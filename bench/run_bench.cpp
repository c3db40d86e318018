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
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "astro/bodies/planet_record.h"
#include "files/file_set.h"
#include "records/packed.h"
#include "run/file_keys.h"
#include "run/object_step.h"
#include "tests/data_dir.h"

extern char** environ;

namespace planets::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTowns = 500;
constexpr BodyCode kMoon = 258;

struct Sample {
  std::vector<Event> events;  // event 1 of every object, then its event 2
  std::vector<std::pair<double, double>> towns;  // latitude, longitude of towns 1..kTowns
};

// A deterministic sample: two events per object, a third of them in a town.
Sample makeSample(int objects) {
  Sample s;
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state](int n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((state >> 33) % static_cast<std::uint64_t>(n));
  };
  for (int t = 0; t < kTowns; ++t) s.towns.emplace_back(next(12000) / 100.0 - 50.0, next(36000) / 100.0 - 180.0);
  int eventId = 1;
  for (int object = 1; object <= objects; ++object) {
    for (std::uint16_t number = 1; number <= 2; ++number) {
      Event e;
      e.object = object;
      e.number = number;
      e.eventId = eventId++;
      e.date = date(1 + next(28), 1 + next(12), 1900 + next(150));
      e.time = timeOfDay(1 + next(23), next(60), next(60));
      if (e.eventId % 3 == 0) {
        e.town = static_cast<std::uint16_t>(1 + next(kTowns));
      } else {
        e.latitude = next(12000) / 100.0 - 50.0;
        e.longitude = next(36000) / 100.0 - 180.0;
      }
      s.events.push_back(e);
    }
  }
  return s;
}

void fill(DataDir& dir, const Sample& s, int objects) {
  for (int t = 0; t < kTowns; ++t) dir.addTown(static_cast<std::uint16_t>(t + 1), s.towns[t].first, s.towns[t].second);
  for (int object = 1; object <= objects; ++object) dir.addObject(object);
  for (const Event& e : s.events) dir.addEvent(e);
  dir.closeFiles();
}

struct ProgramRun {
  double seconds = 0;
  long peakKb = 0;
  int exitCode = -1;
};

// High-water mark of the resident memory of a running process, from
// /proc; 0 once it has ended. (The rusage of a spawned child also counts the
// parent's memory it shared before exec, so it cannot be used here.)
long residentPeakKb(pid_t pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (f == nullptr) return 0;
  long kb = 0;
  char line[256];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  }
  std::fclose(f);
  return kb;
}

ProgramRun runTimed(const std::string& base, const std::vector<std::string>& switches) {
  std::vector<std::string> args = {programPath(), base};
  args.insert(args.end(), switches.begin(), switches.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  ProgramRun r;
  const auto start = Clock::now();
  pid_t pid;
  const int spawned = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return r;
  // The high-water mark only rises; read it until the process has ended
  // (waitid with WNOWAIT leaves it readable as long as possible).
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
    const auto peak = residentPeakKb(pid);
    if (peak > r.peakKb) r.peakKb = peak;
    usleep(2000);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// (d): what the computation does for each object of run (a). The records
// it computes are kept for (e), which stores the same bytes.
double computationAlone(const Sample& s, std::vector<PositionRecord>& computed) {
  computed.assign(s.events.size() / 2, PositionRecord{});
  const auto start = Clock::now();
  for (std::size_t i = 0; i < s.events.size(); i += 2) {
    PositionRecord& record = computed[i / 2];
    const Event& e = s.events[i];
    PlaceTimeSnapshot snapshot;
    snapshot.setEventDate(e.date);
    snapshot.setEventTime(e.time);
    const double lat = e.town != 0 ? s.towns[e.town - 1].first : e.latitude;
    const double lon = e.town != 0 ? s.towns[e.town - 1].second : e.longitude;
    snapshot.setLongitude(degreesToPackedAngle(lon));
    snapshot.setLatitude(degreesToPackedAngle(lat));
    record.setBodyCode(kMoon);
    record.setSnapshot(snapshot);
    fillPlanetRecord(record);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// (e): the record-file operations of run (a), in its order, with the
// program's file set (opening and closing included, as in a run).
double engineAlone(const std::string& base, const Configuration& config,
                   const std::vector<PositionRecord>& computed) {
  const auto start = Clock::now();
  FileSet files;
  if (openFileSet(files, base, config) != kExitOk) return -1;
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
  const int objects = argc > 1 ? std::atoi(argv[1]) : 100000;
  if (objects < 10) {
    std::fprintf(stderr, "usage: run_bench [objects >= 10]\n");
    return 1;
  }
  return planets::test::benchMain(objects);
}
