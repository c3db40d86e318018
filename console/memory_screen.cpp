/*
 * Keeps a page of cells, one code point each, and a cursor counted from 1, so that tests can read
 * back what was shown. Both ways of writing log their text first and then share put, which decodes
 * UTF-8 and wraps through nextRow; textAt encodes the cells again. Queued keys fall due by the
 * number of polls made, not by time.
 */
#include "console/memory_screen.h"

namespace planets {

namespace {

// Decodes one UTF-8 character at text[i] and moves i past it.
char32_t nextChar(std::string_view text, size_t& i) {
  const auto c = static_cast<unsigned char>(text[i++]);
  int extra = 0;
  char32_t cp = c;
  // The lead byte gives the length and the top bits: E2 98 89 starts as 2, becomes 0x98, then
  // 0x2609.
  if (c >= 0xF0) {
    extra = 3;
    cp = c & 0x07;
  } else if (c >= 0xE0) {
    extra = 2;
    cp = c & 0x0F;
  } else if (c >= 0xC0) {
    extra = 1;
    cp = c & 0x1F;
  }
  while (extra-- > 0 && i < text.size()) {
    cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  }
  return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

MemoryScreen::MemoryScreen() {
  for (auto& r : cells_) r.fill(U' ');
}

void MemoryScreen::clear() {
  for (auto& r : cells_) r.fill(U' ');
  column_ = 1;
  row_ = 1;
  ++clears_;
}

void MemoryScreen::nextRow() {
  column_ = 1;
  if (row_ < kScreenRows) {
    ++row_;
    return;
  }
  // Past the bottom row the page scrolls up by one row.
  for (int r = 0; r + 1 < kScreenRows; ++r) cells_[r] = cells_[r + 1];
  cells_[kScreenRows - 1].fill(U' ');
}

void MemoryScreen::put(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const char32_t cp = nextChar(text, i);
    // Wrapping waits for the next character: after column 80 the cursor rests at 81, so filling
    // the bottom row does not scroll the page by itself.
    if (column_ > kScreenColumns) nextRow();
    cells_[row_ - 1][column_ - 1] = cp;
    ++column_;
  }
}

void MemoryScreen::writeAt(int column, int row, std::string_view text) {
  // Logged before the range check, so a write off the page still shows in writes() while cells and
  // cursor stay unchanged.
  writes_.push_back({column, row, std::string(text), false});
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return;
  column_ = column;
  row_ = row;
  put(text);
}

void MemoryScreen::write(std::string_view text) {
  writes_.push_back({column_, row_, std::string(text), true});
  put(text);
}

void MemoryScreen::moveTo(int column, int row) {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return;
  column_ = column;
  row_ = row;
}

void MemoryScreen::endLine() { nextRow(); }

bool MemoryScreen::escapePressed() {
  ++polls_;
  bool esc = false;
  // Takes every key due by now, including those from earlier polls; keys other than Esc are
  // dropped.
  while (!keys_.empty() && keys_.front().first <= polls_) {
    if (keys_.front().second == 27) esc = true;
    keys_.pop_front();
  }
  return esc;
}

void MemoryScreen::pressKeyAtPoll(int poll, char key) {
  // Keeps the queue sorted by poll, equal polls in order of arrival, because escapePressed looks
  // only at the front.
  auto it = keys_.begin();
  while (it != keys_.end() && it->first <= poll) ++it;
  keys_.insert(it, {poll, key});
}

std::string MemoryScreen::rowText(int row) const { return textAt(1, row, kScreenColumns); }

std::string MemoryScreen::textAt(int column, int row, int count) const {
  std::string out;
  if (row < 1 || row > kScreenRows) return out;
  for (int c = column; c < column + count && c <= kScreenColumns; ++c) {
    if (c >= 1) appendUtf8(out, cells_[row - 1][c - 1]);
  }
  return out;
}

}  // namespace planets
