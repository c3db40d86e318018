// The program in a real terminal (a tmux pane of 80x25): the bottom row,
// the banner, Esc and Ctrl+C during a long run, and the terminal modes after.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/data_dir.h"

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
  explicit TmuxPane(const std::string& workDir) : socket_("planets-test-" + std::to_string(getpid())) {
    marker_ = workDir + "/pane-done";
    modes_ = workDir + "/pane-modes";
  }
  ~TmuxPane() { tmux("kill-server"); }

  // Starts `command` in the pane; afterwards the pane records its exit code
  // and the terminal modes, then waits.
  void start(const std::string& command) {
    const std::string script = "export LC_ALL=C.UTF-8; trap : INT; " + command + "; code=$?; stty -a > " + modes_ +
                               "; echo $code > " + marker_ + "; sleep 600";
    tmux("-u new-session -d -x 80 -y 25 -s t " + shellQuote("sh -c " + shellQuote(script)));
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
  std::string command(const DataDir& dir, const std::string& switches) {
    return shellQuote(programPath()) + " " + shellQuote(dir.base()) + " " + switches;
  }
};

TEST_F(Terminal, BannerOnMisuse) {
  DataDir dir;
  TmuxPane pane(dir.root());
  pane.start(shellQuote(programPath()) + " " + shellQuote(dir.base()) + " /E:1 /p:258");
  ASSERT_EQ(pane.exitCode(), 1);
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

  // After a stop: exit 0, the line erased, some but not all objects done.
  void expectStoppedCleanly(TmuxPane& pane) {
    ASSERT_EQ(pane.exitCode(), 0);
    const auto rows = pane.screen();
    EXPECT_EQ(rows[23], "") << rows[23];  // the erased progress line, scrolled up by one
    const std::size_t aspects = dir_.aspects().size();
    EXPECT_GT(aspects, 0u);
    EXPECT_LT(aspects, static_cast<std::size_t>(kObjects));
    // The last object handled is complete: both of its positions are stored.
    EXPECT_EQ(dir_.positions().size(), 2 * aspects);
    expectCookedModes(pane.modes());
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
  expectStoppedCleanly(pane);
}

TEST_F(LongRun, CtrlCStopsLikeEsc) {
  TmuxPane pane(dir_.root());
  startAndWaitForProgress(pane);
  pane.keys("C-c");
  expectStoppedCleanly(pane);
}

}  // namespace
}  // namespace planets::test
