#include "console/command_screen.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace planets {

namespace {

void writeAll(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the terminal or the reader is gone; nothing more can be shown
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

CommandScreen::CommandScreen(std::string label, int outFd, int errFd)
    : label_(std::move(label)), fd_(outFd), errFd_(errFd), terminal_(::isatty(outFd) != 0) {}

CommandScreen::~CommandScreen() { restore(); }

void CommandScreen::draw(const std::string& text) {
  if (!terminal_ || restored_) return;
  // Back to the start of the line, the text, and the rest of a longer
  // earlier text erased.
  writeAll(fd_, "\r" + text + "\x1b[K");
  lineShown_ = !text.empty();
}

void CommandScreen::progress(int percent) {
  if (percent == shownPercent_) return;
  shownPercent_ = percent;
  waitShown_ = false;
  draw(label_ + ": " + std::to_string(percent) + "%");
}

void CommandScreen::waitingForLock(bool waiting) {
  if (waiting == waitShown_) return;
  waitShown_ = waiting;
  if (!terminal_) {
    if (waiting && !restored_) writeAll(errFd_, label_ + ": waiting for another run on the data directory\n");
    return;
  }
  draw(waiting ? label_ + ": waiting for another run on the data directory (Esc stops)" : std::string());
}

void CommandScreen::restore() {
  if (restored_) return;
  if (waitShown_) draw(std::string());
  // The progress line stays; the summary begins on the next one.
  if (lineShown_) writeAll(fd_, "\n");
  restored_ = true;
  keyboard_.restore();
}

}  // namespace planets
