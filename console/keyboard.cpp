#include "console/keyboard.h"

#include <termios.h>
#include <unistd.h>

namespace planets {

namespace {

constexpr std::uint8_t kEsc = 27;

}  // namespace

bool TerminalModes::save(int fd) {
  if (isatty(fd) == 0 || tcgetattr(fd, &saved_) != 0) return false;
  fd_ = fd;
  return true;
}

bool TerminalModes::change(const struct termios& modes) {
  if (fd_ < 0 || tcsetattr(fd_, TCSANOW, &modes) != 0) return false;
  changed_ = 1;
  return true;
}

void TerminalModes::restore() const noexcept {
  if (changed_ != 0) {
    tcsetattr(fd_, TCSANOW, &saved_);
    changed_ = 0;
  }
}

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
  if (!modes_.save(STDIN_FILENO)) return;
  struct termios modes = modes_.saved();
  // Keys one by one, without echo, and a read that never waits. Signals
  // from the keyboard (Ctrl+C) stay on: they stop the run like Esc.
  modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  modes.c_cc[VMIN] = 0;
  modes.c_cc[VTIME] = 0;
  raw_ = modes_.change(modes);
}

Keyboard::~Keyboard() { restore(); }

void Keyboard::restore() {
  if (!raw_) return;
  modes_.restore();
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
