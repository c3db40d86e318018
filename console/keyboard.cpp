#include "console/keyboard.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <initializer_list>
#include <cstdlib>
#include <cstring>

namespace planets {

namespace {

// Saved once; read by the exit and signal paths.
struct termios gSavedModes;
volatile std::sig_atomic_t gModesChanged = 0;

constexpr std::uint8_t kEsc = 27;

}  // namespace

void restoreKeyboardModes() {
  if (gModesChanged != 0) {
    tcsetattr(STDIN_FILENO, TCSANOW, &gSavedModes);
    gModesChanged = 0;
  }
}

namespace {

// A fatal signal: put the terminal modes back, then die of the signal.
void fatalSignal(int sig) {
  restoreKeyboardModes();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// The modes are put back on every way out: a normal return, std::exit from
// anywhere (the shutdown after a record-manager failure) and a crash.
void installRestoreGuards() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(restoreKeyboardModes);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT}) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = fatalSignal;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

}  // namespace

bool bytesContainEsc(const std::uint8_t* bytes, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    if (bytes[i] != kEsc) {
      ++i;
      continue;
    }
    if (i + 1 >= n) return true;  // a lone Esc at the end of what was waiting
    const std::uint8_t next = bytes[i + 1];
    if (next == '[') {
      // Control sequence: parameters and intermediates up to a final byte.
      i += 2;
      while (i < n && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) ++i;
      ++i;
    } else if (next == 'O') {
      i += 3;  // SS3: one more byte names the key
    } else if (next == kEsc) {
      return true;  // Esc pressed twice
    } else {
      // Esc followed by an ordinary key: the user pressed Esc, then the key
      // (Alt+key arrives the same way, and stopping then is harmless).
      return true;
    }
  }
  return false;
}

Keyboard::Keyboard() {
  if (isatty(STDIN_FILENO) == 0) return;
  struct termios modes;
  if (tcgetattr(STDIN_FILENO, &modes) != 0) return;
  gSavedModes = modes;
  // Keys one by one, without echo, and a read that never waits. Signals
  // from the keyboard (Ctrl+C) stay on: they stop the run like Esc.
  modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  modes.c_cc[VMIN] = 0;
  modes.c_cc[VTIME] = 0;
  installRestoreGuards();
  if (tcsetattr(STDIN_FILENO, TCSANOW, &modes) != 0) return;
  gModesChanged = 1;
  raw_ = true;
}

Keyboard::~Keyboard() { restore(); }

void Keyboard::restore() {
  if (!raw_) return;
  restoreKeyboardModes();
  raw_ = false;
}

bool Keyboard::escapePressed() {
  if (!raw_) return false;
  bool esc = false;
  std::uint8_t buffer[256];
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) break;
    if (bytesContainEsc(buffer, static_cast<std::size_t>(n))) esc = true;
    if (static_cast<std::size_t>(n) < sizeof buffer) break;
  }
  return esc;
}

}  // namespace planets
