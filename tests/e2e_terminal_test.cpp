// The program in a real terminal (a tmux pane of 25 rows, 80 columns unless
// a test narrows it): the bottom row, the banner, Esc, Ctrl+C and a crash
// during a long run and while waiting for the run lock, and the terminal
// modes after.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/pg_engine.h"
#include "tests/data_dir.h"
#include "tests/e2e_util.h"

namespace planets::test {
namespace {

using namespace std::chrono_literals;

std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One tmux server of our own, with one 80x25 pane running a command.
class TmuxPane {
 public:
  explicit TmuxPane(const std::string& workDir, int columns = 80)
      : socket_("planets-test-" + std::to_string(getpid())), columns_(columns) {
    marker_ = workDir + "/pane-done";
    modes_ = workDir + "/pane-modes";
  }
  ~TmuxPane() { tmux("kill-server"); }

  // Starts `command` in the pane; afterwards the pane records its exit code
  // and the terminal modes, then waits.
  void start(const std::string& command) {
    const std::string script = "export LC_ALL=C.UTF-8; ulimit -c 0; trap : INT QUIT; " + command + "; code=$?; stty -a > " + modes_ +
                               "; echo $code > " + marker_ + "; sleep 600";
    tmux("-u new-session -d -x " + std::to_string(columns_) + " -y 25 -s t " +
         shellQuote("sh -c " + shellQuote(script)));
  }

  std::vector<std::string> screen() {
    const std::string text = tmuxOut("capture-pane -p -t t");
    std::vector<std::string> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    rows.resize(25);
    return rows;
  }

  void keys(const std::string& keys) { tmux("send-keys -t t " + keys); }

  // Waits until pred(screen) holds; false after the timeout.
  template <class Pred>
  bool waitFor(Pred pred, std::chrono::milliseconds timeout = 20s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      if (pred(screen())) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  bool finished() const { return std::filesystem::exists(marker_); }

  // The exit code once the command has ended, -1 on timeout.
  int exitCode(std::chrono::milliseconds timeout = 20s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      const std::string s = readFile(marker_);
      if (!s.empty() && s.back() == '\n') return std::stoi(s);
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }

  std::string modes() const { return readFile(modes_); }

 private:
  void tmux(const std::string& args) {
    const std::string cmd = "tmux -L " + socket_ + " " + args + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0 && args != "kill-server") ADD_FAILURE() << cmd;
  }
  std::string tmuxOut(const std::string& args) {
    std::string out;
    FILE* p = popen(("tmux -L " + socket_ + " " + args + " 2>/dev/null").c_str(), "r");
    if (p == nullptr) return out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
    return out;
  }

  std::string socket_;
  int columns_;
  std::string marker_;
  std::string modes_;
};

bool haveTmux() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

// Column (counted from 1) of text in a UTF-8 row, counting characters.
int columnOf(const std::string& row, const std::string& text) {
  const auto at = row.find(text);
  if (at == std::string::npos) return 0;
  int column = 1;
  for (std::size_t i = 0; i < at; ++i) column += (static_cast<unsigned char>(row[i]) & 0xC0) != 0x80;
  return column;
}

// A percentage right-aligned in columns 57 to 59, its "%" in column 60.
bool showsPercent(const std::vector<std::string>& rows) {
  const std::string& row = rows[24];
  if (columnOf(row, "%") != 60) return false;
  const std::size_t at = row.find('%');
  return at >= 1 && row[at - 1] >= '0' && row[at - 1] <= '9';
}

// Modes of a terminal handed back as found: line editing and echo on.
void expectCookedModes(const std::string& modes) {
  EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
  EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
}

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  }
  // The program on the pane's terminal; its standard error (the messages
  // and the run's summary) goes to a file, so that the screen shows only
  // what the host's screen would.
  std::string command(const DataDir& dir, const std::string& switches) {
    return shellQuote(programPath()) + " " + shellQuote(dir.base()) + " " + switches + " 2>" +
           shellQuote(errPath(dir));
  }
  static std::string errPath(const DataDir& dir) { return dir.root() + "/stderr"; }
  static std::string err(const DataDir& dir) { return readFile(errPath(dir)); }
};

TEST_F(Terminal, BannerOnMisuse) {
  DataDir dir;
  TmuxPane pane(dir.root());
  pane.start(command(dir, "/E:1 /p:258"));
  ASSERT_EQ(pane.exitCode(), 1);
  EXPECT_EQ(err(dir), "planets: /E:1: switches are lower case (/e:)\n");
  const auto rows = pane.screen();
  // Cleared screen, an empty line, then the two lines.
  EXPECT_EQ(rows[0], "");
  EXPECT_EQ(rows[1], "Karvelo Professional, версия 1.1");
  EXPECT_EQ(rows[2], "Блок вычислений положений планет - автономно не используется");
  expectCookedModes(pane.modes());
}

TEST_F(Terminal, SingleObjectShowsOkAtColumn60OfTheBottomRow) {
  DataDir dir;
  dir.addObject(1);
  dir.addEvent({.object = 1, .number = 1, .eventId = 1, .date = date(1, 1, 2001), .time = timeOfDay(3, 0)});
  dir.closeFiles();
  TmuxPane pane(dir.root());
  // The trailing sleep keeps the screen as the program left it until the
  // pane has been looked at.
  pane.start(command(dir, "/o:1 /e:1 /p:258"));
  ASSERT_EQ(pane.exitCode(), 0);
  const auto rows = pane.screen();
  // The program ends its line on the way out, so its bottom row is now
  // one row up.
  // (The pane's capture drops trailing blanks, " Ok " among them.)
  EXPECT_EQ(columnOf(rows[23], " Ok"), 60) << rows[23];
  EXPECT_EQ(rows[24], "");
  EXPECT_EQ(dir.positions().size(), 1u);
  expectCookedModes(pane.modes());
}

TEST_F(Terminal, ShutdownAfterARecordManagerFailureRestoresTheTerminal) {
  DataDir dir;
  std::ofstream(dir.data() + "PLANETS.TMP") << "not a record file at all";
  TmuxPane pane(dir.root());
  pane.start(command(dir, "/e:1 /p:258"));
  EXPECT_EQ(pane.exitCode(), 3);
  expectCookedModes(pane.modes());
}

// planets-db compute walks the objects through the program's run loop but is
// our own command: on a terminal one progress line of its own and then its
// summary, none of the host's page texts (the progress text, " Exit " for
// every result found current); into a pipe no line at all on standard
// output. The second compute finds every result current.
TEST_F(Terminal, ComputeShowsOneProgressLineThenItsSummary) {
  DataDir dir;
  for (int object = 1; object <= 300; ++object) {
    dir.addObject(object);
    dir.addEvent({.object = object, .number = 1, .eventId = object, .date = date(1, 1, 1950),
                  .time = timeOfDay(1 + object % 23, object % 60), .latitude = 50.0, .longitude = 30.0});
  }
  dir.closeFiles();
  const std::vector<std::string> compute = {"compute", dir.base(), "--event", "1", "--bodies", "sun,moon"};
  const RunResult piped = runProgram(dbBinary(), compute);
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.out, "");
  EXPECT_EQ(outputLines(piped.err).size(), 1u) << piped.err;

  TmuxPane pane(dir.root());
  std::string line = shellQuote(dbBinary());
  for (const std::string& a : compute) line += " " + shellQuote(a);
  pane.start(line);
  ASSERT_EQ(pane.exitCode(), 0);
  std::vector<std::string> rows = pane.screen();
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0], "planets-db compute: 100%");
  // The summary, wrapped by the terminal at its right edge.
  std::string summary;
  for (std::size_t row = 1; row < rows.size(); ++row) summary += rows[row];
  EXPECT_EQ(summary.rfind("planets-db compute: 2 bodies at event 1; 300 of 300 objects walked; 0 results computed, "
                          "600 found current",
                          0),
            0u)
      << summary;
  for (const std::string& row : rows) {
    EXPECT_EQ(row.find("Exit"), std::string::npos) << row;
    EXPECT_EQ(row.find("Вычисляются"), std::string::npos) << row;
  }
  expectCookedModes(pane.modes());
}

// Another run holds the data directory's lock: the waiting run says so on
// the bottom row; Esc ends the wait, the end of the other run ends it too.
TEST_F(Terminal, WaitingForTheLockIsShownAndEscEndsIt) {
  for (const bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "Esc" : "lock released");
    DataDir dir;
    dir.addObject(1);
    dir.addEvent({.object = 1, .number = 1, .eventId = 1, .date = date(1, 1, 2001), .time = timeOfDay(3, 0)});
    dir.closeFiles();
    const int holder = ::open((dir.data() + "PLANETS.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    TmuxPane pane(dir.root());
    pane.start(command(dir, "/e:1 /p:258"));
    const char* text = "Данные заняты другим расчётом, ждём ...  (Esc - прервать)";
    ASSERT_TRUE(pane.waitFor([&](const auto& rows) { return columnOf(rows[24], text) == 3; }))
        << pane.screen()[24];
    if (escape) {
      pane.keys("Escape");
    } else {
      ::close(holder);
    }
    ASSERT_EQ(pane.exitCode(), 0);
    const auto rows = pane.screen();
    EXPECT_EQ(columnOf(rows[23], text), 0) << rows[23];  // erased (and scrolled up by one)
    EXPECT_EQ(std::filesystem::exists(dir.data() + "PLANETS.TMP"), !escape);
    if (escape) {
      ::close(holder);
    } else {
      EXPECT_EQ(dir.positions().size(), 1u);
    }
    expectCookedModes(pane.modes());
  }
}

// The same wait on a base in a PostgreSQL server, whose run lock is an
// advisory lock of the server held by another session (no PLANETS.LCK).
TEST_F(Terminal, WaitingForTheServerLockIsShownAndEscEndsIt) {
  PLANETS_SKIP_WITHOUT_SERVER();
  for (const bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "Esc" : "lock released");
    DataDir dir(0, true, /*onServer=*/true);
    dir.addObject(1);
    dir.addEvent({.object = 1, .number = 1, .eventId = 1, .date = date(1, 1, 2001), .time = timeOfDay(3, 0)});
    dir.closeFiles();
    auto* pg = dynamic_cast<PgRecordManager*>(&dir.engine());
    ASSERT_NE(pg, nullptr);
    PGconn* holder = PQconnectdb(testServer().c_str());
    ASSERT_EQ(PQstatus(holder), CONNECTION_OK) << PQerrorMessage(holder);
    const char* schema[] = {pg->options().schema.c_str()};
    PGresult* taken = PQexecParams(holder, "SELECT pg_advisory_lock(hashtextextended($1, 0))", 1, nullptr, schema,
                                   nullptr, nullptr, 0);
    ASSERT_EQ(PQresultStatus(taken), PGRES_TUPLES_OK) << PQresultErrorMessage(taken);
    PQclear(taken);
    TmuxPane pane(dir.root());
    pane.start(command(dir, "/e:1 /p:258"));
    const char* text = "Данные заняты другим расчётом, ждём ...  (Esc - прервать)";
    ASSERT_TRUE(pane.waitFor([&](const auto& rows) { return columnOf(rows[24], text) == 3; }))
        << pane.screen()[24] << err(dir);
    if (escape) {
      pane.keys("Escape");
    } else {
      PQfinish(holder);  // the session's lock goes with it
      holder = nullptr;
    }
    ASSERT_EQ(pane.exitCode(), 0) << err(dir);
    EXPECT_EQ(columnOf(pane.screen()[23], text), 0) << pane.screen()[23];
    EXPECT_EQ(dir.positions().size(), escape ? 0u : 1u);
    EXPECT_FALSE(std::filesystem::exists(dir.data() + "PLANETS.LCK"));
    if (holder != nullptr) PQfinish(holder);
    expectCookedModes(pane.modes());
  }
}

class LongRun : public Terminal {
 protected:
  static constexpr int kObjects = 40000;

  void SetUp() override {
    Terminal::SetUp();
    if (IsSkipped()) return;
    for (int object = 1; object <= kObjects; ++object) {
      dir_.addObject(object);
      dir_.addEvent({.object = object, .number = 1, .eventId = object, .date = date(1, 1, 1950),
                     .time = timeOfDay(1 + object % 23, object % 60), .latitude = 50.0, .longitude = 30.0});
    }
    dir_.closeFiles();
  }

  // Starts a run and waits until its progress line shows a percentage.
  void startAndWaitForProgress(TmuxPane& pane) {
    pane.start(command(dir_, "/e:1 /p:258 /e:1 /p:513"));
    ASSERT_TRUE(pane.waitFor(showsPercent)) << pane.screen()[24];
    const auto rows = pane.screen();
    EXPECT_EQ(columnOf(rows[24], "Вычисляются положения планет ...  (Esc - прервать)"), 3) << rows[24];
  }

  // After a stop: the exit code, the line erased, some but not all objects
  // done, and the summary saying what stopped the run.
  void expectStoppedCleanly(TmuxPane& pane, int exitCode, const std::string& stoppedBy) {
    ASSERT_EQ(pane.exitCode(), exitCode);
    const auto rows = pane.screen();
    EXPECT_EQ(rows[23], "") << rows[23];  // the erased progress line, scrolled up by one
    const std::size_t aspects = dir_.aspects().size();
    EXPECT_GT(aspects, 0u);
    EXPECT_LT(aspects, static_cast<std::size_t>(kObjects));
    // The last object handled is complete: both of its positions are stored.
    EXPECT_EQ(dir_.positions().size(), 2 * aspects);
    expectCookedModes(pane.modes());
    const std::string summary = summaryLine(err(dir_));
    EXPECT_NE(summary.find("; stopped by " + stoppedBy + " after "), std::string::npos) << summary;
    EXPECT_NE(summary.find(" of " + std::to_string(kObjects) + " objects"), std::string::npos) << summary;
  }

  DataDir dir_;
};

TEST_F(LongRun, OtherKeysAreIgnoredAndEscStopsAfterTheCurrentObject) {
  TmuxPane pane(dir_.root());
  startAndWaitForProgress(pane);
  pane.keys("x Space Up");
  std::this_thread::sleep_for(150ms);
  ASSERT_FALSE(pane.finished()) << "a key other than Esc stopped the run";
  pane.keys("Escape");
  // Esc is the host's way to stop a run: exit code 0.
  expectStoppedCleanly(pane, 0, "Esc");
}

TEST_F(LongRun, CtrlCStopsLikeEscButEndsWith130) {
  TmuxPane pane(dir_.root());
  startAndWaitForProgress(pane);
  pane.keys("C-c");
  expectStoppedCleanly(pane, 130, "SIGINT");
}

// A crash (here Ctrl+\, whose SIGQUIT the program does not catch) still
// hands the terminal back with echo and line editing on.
TEST_F(LongRun, DyingOfASignalRestoresTheTerminalModes) {
  TmuxPane pane(dir_.root());
  startAndWaitForProgress(pane);
  pane.keys("C-\\\\");
  EXPECT_EQ(pane.exitCode(), 128 + SIGQUIT);
  expectCookedModes(pane.modes());
}

// On a terminal narrower than the page the percentage moves left to the
// right edge, and nothing written runs past the edge (which would wrap and
// scroll the rows above).
TEST_F(LongRun, NarrowTerminalStillShowsThePercentage) {
  constexpr int kColumns = 50;
  TmuxPane pane(dir_.root(), kColumns);
  pane.start(command(dir_, "/e:1 /p:258 /e:1 /p:513"));
  auto percentAtTheEdge = [](const std::vector<std::string>& rows) {
    const std::string& row = rows[24];
    const std::size_t at = row.rfind('%');
    return columnOf(row, "%") == kColumns && at != std::string::npos && at >= 1 && row[at - 1] >= '0' &&
           row[at - 1] <= '9' && row.find('%') == at;
  };
  ASSERT_TRUE(pane.waitFor(percentAtTheEdge)) << pane.screen()[24];
  for (int row = 0; row < 24; ++row) EXPECT_EQ(pane.screen()[static_cast<std::size_t>(row)], "") << row;
  pane.keys("Escape");
  EXPECT_EQ(pane.exitCode(), 0);
  expectCookedModes(pane.modes());
}

}  // namespace
}  // namespace planets::test
