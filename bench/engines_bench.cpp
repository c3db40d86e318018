// The program on the same sample base in each engine, side by side in one
// run: SQLite files beside the program, and a PostgreSQL server reached
// through its Unix socket. For each engine, through the real binary:
//   (a) first all-objects run for one planet (/e:1 /p:258)
//   (b) second run over the unchanged events (every record current)
//   (c) a run with a second pair: the Moon and the first house cusp, with aspects
// The bases are made with planets-db (sample, then copy into the server),
// and the runs of the two engines alternate, so that both see the same load.
//
//   scripts/with-postgres.sh build/bench/engines_bench [objects]   (default 100000)
//
// The server is the one PLANETS_TEST_PG names (scripts/with-postgres.sh
// starts a throwaway one).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A shell word: the text in single quotes.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// Seconds of one run of the program, or -1 when it failed.
// Standard error (the run's summary line) goes to `log`.
double timedRun(const std::string& base, const std::string& switches, const std::string& log) {
  const auto start = Clock::now();
  const bool ok = run(std::string(PLANETS_PROGRAM) + " " + quoted(base) + " " + switches + " </dev/null >/dev/null 2>>" +
                      quoted(log));
  return ok ? std::chrono::duration<double>(Clock::now() - start).count() : -1;
}

int benchMain(int objects, const std::string& server) {
  char pattern[] = "/tmp/planets-engines-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::string root = pattern;
  const std::string sqlite = root + "/sqlite/", postgres = root + "/postgres/";
  const std::string tool = PLANETS_DB;
  const std::string quiet = " >/dev/null 2>&1";
  std::printf("sample: %d objects with 2 events each; server %s\n", objects, server.c_str());
  std::fflush(stdout);
  const bool made =
      run(tool + " init " + quoted(sqlite) + " --house-system 2" + quiet) &&
      run(tool + " import " + quoted(sqlite) + " towns " + quoted(std::string(PLANETS_SOURCE_DIR) +
                                                                  "/tools/sample/towns.csv") + quiet) &&
      run(tool + " sample " + quoted(sqlite) + " --objects " + std::to_string(objects) + " --events 2" + quiet) &&
      run(tool + " init " + quoted(postgres) + " --house-system 2 --engine " +
          quoted(server + (server.find('?') == std::string::npos ? "?" : "&") + "schema=planets_engines_bench") +
          quiet) &&
      run(tool + " copy " + quoted(sqlite) + " " + quoted(postgres) + quiet);
  if (!made) {
    std::fprintf(stderr, "the sample bases could not be made (is the server running?)\n");
    std::filesystem::remove_all(root);
    return 1;
  }
  const struct {
    const char* name;
    const char* switches;
  } runs[] = {{"(a) first run, one planet", "/e:1 /p:258"},
              {"(b) second run, unchanged events", "/e:1 /p:258"},
              {"(c) second pair: Moon and first cusp, aspects", "/e:1 /p:258 /e:2 /p:513"}};
  std::printf("%-48s %10s %10s %12s %12s %8s\n", "", "SQLite s", "PG s", "SQLite obj/s", "PG obj/s", "PG/SQL");
  int status = 0;
  for (const auto& r : runs) {
    const double s = timedRun(sqlite, r.switches, root + "/runs.log");
    const double p = timedRun(postgres, r.switches, root + "/runs.log");
    if (s < 0 || p < 0) {
      std::fprintf(stderr, "%s: a run failed\n", r.name);
      run("cat " + quoted(root + "/runs.log") + " >&2");
      status = 1;
      break;
    }
    std::printf("%-48s %10.3f %10.3f %12.0f %12.0f %8.2f\n", r.name, s, p, objects / s, objects / p, p / s);
    std::fflush(stdout);
  }
  std::printf("targets: PG/SQL <= 3 on each run; PG first run >= 15000 objects/s\n");
  // The results of both engines are the same records.
  if (status == 0) {
    const std::string a = root + "/a.csv", b = root + "/b.csv";
    for (const char* kind : {"positions", "aspects"}) {
      const bool same = run(tool + " export " + quoted(sqlite) + " " + kind + " >" + quoted(a)) &&
                        run(tool + " export " + quoted(postgres) + " " + kind + " >" + quoted(b)) &&
                        run("cmp -s " + quoted(a) + " " + quoted(b));
      std::printf("%s: %s\n", kind, same ? "the same export from both engines" : "EXPORTS DIFFER");
      if (!same) status = 1;
    }
  }
  // The server's schema goes with the bench.
  run("psql -q " + quoted(server) + " -c 'DROP SCHEMA IF EXISTS planets_engines_bench CASCADE'" + quiet);
  std::filesystem::remove_all(root);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const int objects = argc > 1 ? std::atoi(argv[1]) : 100000;
  const char* server = std::getenv("PLANETS_TEST_PG");
  if (objects < 10 || server == nullptr || *server == '\0') {
    std::fprintf(stderr, "usage: scripts/with-postgres.sh engines_bench [objects >= 10]\n");
    return 1;
  }
  return benchMain(objects, server);
}
