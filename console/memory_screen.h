// An 80x25 page in memory, for tests: it keeps what a console would show,
// a log of every write, and keys queued by the test.
#pragma once

#include <array>
#include <deque>
#include <string>
#include <vector>

#include "console/screen.h"

namespace planets {

class MemoryScreen final : public Screen {
 public:
  struct Write {
    int column;  // where the text began
    int row;
    std::string text;
    bool atCursor;  // written by write() rather than writeAt()
  };

  MemoryScreen();

  void clear() override;
  void writeAt(int column, int row, std::string_view text) override;
  void write(std::string_view text) override;
  void moveTo(int column, int row) override;
  void endLine() override;
  bool escapePressed() override;

  // A key that will be waiting at the given poll (1 = the first poll).
  void pressKeyAtPoll(int poll, char key);

  // The row's 80 characters as UTF-8 (blanks where nothing was written).
  std::string rowText(int row) const;
  // count characters from (column, row), as UTF-8.
  std::string textAt(int column, int row, int count) const;
  const std::vector<Write>& writes() const { return writes_; }
  int polls() const { return polls_; }
  int clears() const { return clears_; }
  int cursorColumn() const { return column_; }
  int cursorRow() const { return row_; }

 private:
  void put(std::string_view text);
  void nextRow();

  std::array<std::array<char32_t, kScreenColumns>, kScreenRows> cells_;
  int column_ = 1;
  int row_ = 1;
  std::vector<Write> writes_;
  std::deque<std::pair<int, char>> keys_;
  int polls_ = 0;
  int clears_ = 0;
};

}  // namespace planets
