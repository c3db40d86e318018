#include "console/terminal_screen.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace planets {

namespace {

// Output is collected and written at most this often while a run is going,
// so that one " Exit " per object does not cost one system call per object.
constexpr auto kFlushInterval = std::chrono::milliseconds(40);

struct TerminalSize {
  int columns;
  int rows;
};

TerminalSize terminalSize(int fd) {
  struct winsize ws;
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    return {ws.ws_col, ws.ws_row};
  }
  return {kScreenColumns, kScreenRows};
}

}  // namespace

TerminalScreen::TerminalScreen(int outFd, std::string_view codeset)
    : fd_(outFd), encoder_(codeset), lastFlush_(std::chrono::steady_clock::now()) {}

TerminalScreen::~TerminalScreen() { restore(); }

void TerminalScreen::put(std::string_view bytes) { pending_.append(bytes); }

void TerminalScreen::flush() {
  size_t done = 0;
  while (done < pending_.size()) {
    const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the terminal is gone; nothing more can be shown
    done += static_cast<size_t>(n);
  }
  pending_.clear();
  lastFlush_ = std::chrono::steady_clock::now();
}

void TerminalScreen::flushSoon() {
  if (std::chrono::steady_clock::now() - lastFlush_ >= kFlushInterval) flush();
}

void TerminalScreen::clear() {
  put("\x1b[H\x1b[2J");
  cursorColumn_ = 1;
  midLine_ = false;
  flush();
}

std::string TerminalScreen::position(int column, int row, int& maxChars) const {
  const TerminalSize size = terminalSize(fd_);
  maxChars = size.columns - column + 1;
  if (column < 1 || column > size.columns) return {};
  // The page's bottom row is the terminal's bottom row; the rows above it
  // follow upwards.
  const int termRow = std::clamp(row + size.rows - kScreenRows, 1, size.rows);
  return "\x1b[" + std::to_string(termRow) + ";" + std::to_string(column) + "H";
}

void TerminalScreen::writeAt(int column, int row, std::string_view text) {
  int room = 0;
  const std::string move = position(column, row, room);
  cursorColumn_ = column;
  if (move.empty()) return;
  put(move);
  midLine_ = true;
  putClipped(text, room);
  flush();
}

void TerminalScreen::moveTo(int column, int row) {
  int room = 0;
  const std::string move = position(column, row, room);
  cursorColumn_ = column;
  if (move.empty()) return;
  put(move);
  midLine_ = true;
  flushSoon();
}

void TerminalScreen::write(std::string_view text) {
  putClipped(text, terminalSize(fd_).columns - cursorColumn_ + 1);
  flushSoon();
}

// Never past the right edge: a wrapped text would scroll the page.
void TerminalScreen::putClipped(std::string_view text, int room) {
  if (room <= 0 || text.empty()) return;
  const std::string_view shown = utf8Prefix(text, room);
  put(encoder_.encode(shown));
  cursorColumn_ += utf8Length(shown);
  midLine_ = true;
}

int TerminalScreen::columns() const { return terminalSize(fd_).columns; }

void TerminalScreen::endLine() {
  put("\r\n");
  cursorColumn_ = 1;
  midLine_ = false;
  flushSoon();
}

bool TerminalScreen::escapePressed() {
  flushSoon();
  return keyboard_.escapePressed();
}

void TerminalScreen::restore() {
  if (restored_) return;
  restored_ = true;
  if (midLine_) put("\r\n");
  midLine_ = false;
  flush();
  keyboard_.restore();
}

}  // namespace planets
