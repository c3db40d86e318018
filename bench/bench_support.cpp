/*
 * Builds a reproducible sample base for the run benchmarks, times the position computation on it
 * in this process, and runs a program on it as a child. A Sample is generated in memory first,
 * then written to a base or computed from directly, so both work on the same events. The code
 * relies on its order: two events per object in a row, and towns numbered from 1 in a vector that
 * starts at 0.
 */
#include "bench/bench_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "astro/bodies/planet_record.h"

extern char** environ;

namespace planets::test {

Sample makeSample(int objects) {
  Sample s;
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state](int n) {
    // Unsigned overflow wraps, as the generator needs. The result comes from the high bits, since
    // the low bits of such a generator repeat after short periods. It lies in 0..n-1, so n must be
    // positive.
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
      // Days stop at 28, so the date exists in every month; years run from 1900 to 2049.
      e.date = date(1 + next(28), 1 + next(12), 1900 + next(150));
      e.time = timeOfDay(1 + next(23), next(60), next(60));
      // Object 1 has ids 1 and 2, object 2 has 3 and 4, so id 3 is the first event placed in a
      // town. Its own coordinates are not set.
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

PlaceTimeSnapshot snapshotOf(const Sample& s, const Event& e) {
  PlaceTimeSnapshot snapshot;
  snapshot.setEventDate(e.date);
  snapshot.setEventTime(e.time);
  const double lat = e.town != 0 ? s.towns[e.town - 1].first : e.latitude;
  const double lon = e.town != 0 ? s.towns[e.town - 1].second : e.longitude;
  snapshot.setLongitude(degreesToPackedAngle(lon));
  snapshot.setLatitude(degreesToPackedAngle(lat));
  return snapshot;
}

double computePositions(const Sample& s, BodyCode body, std::vector<PositionRecord>& records) {
  // Sized before the clock starts, so this allocation is not timed.
  records.assign(s.events.size() / 2, PositionRecord{});
  const auto start = Clock::now();
  for (std::size_t i = 0; i < s.events.size(); i += 2) {
    // Index 4, for example, is event 1 of object 3 and fills records[2].
    PositionRecord& record = records[i / 2];
    record.setBodyCode(body);
    record.setSnapshot(snapshotOf(s, s.events[i]));
    fillPlanetRecord(record);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

namespace {

// Peak resident memory (VmHWM) and the current private anonymous memory
// (RssAnon) of a running process, from /proc; zeros once it has ended.
// (The rusage of a spawned child also counts the parent's memory it shared
// before exec, so it cannot be used here.)
void readMemory(pid_t pid, long& peakKb, long& anonKb) {
  peakKb = anonKb = 0;
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (f == nullptr) return;
  char line[256];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    long kb = 0;
    if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) peakKb = kb;
    if (std::sscanf(line, "RssAnon: %ld kB", &kb) == 1) anonKb = kb;
  }
  std::fclose(f);
}

}  // namespace

ProgramRun runTimed(const std::string& base, const std::vector<std::string>& switches,
                    const std::string& program) {
  std::vector<std::string> args = {program.empty() ? programPath() : program, base};
  args.insert(args.end(), switches.begin(), switches.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must not change from here until the spawn.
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
  // The defaults stand: zero seconds and exit code -1.
  if (spawned != 0) return r;
  // The high-water mark only rises; read it until the process has ended
  // (waitid with WNOWAIT leaves it readable as long as possible). Private
  // memory has no high-water mark: its highest reading is kept.
  for (;;) {
    // Zeroed because waitid also returns 0 while the child still runs; only si_pid tells the two
    // apart.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
    long peak = 0, anon = 0;
    readMemory(pid, peak, anon);
    // A reading taken as the child ends may be zero, so only higher values replace the peak.
    if (peak > r.peakKb) r.peakKb = peak;
    if (anon > r.privatePeakKb) r.privatePeakKb = anon;
    usleep(2000);
  }
  int status = 0;
  // WNOWAIT left the child unreaped; this call collects it and its status.
  waitpid(pid, &status, 0);
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // A child ended by a signal gives -1, like a failed spawn.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace planets::test
