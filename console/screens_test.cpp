/*
 * Draws on the two screens that need no terminal and compares the results: the in-memory page is
 * asked for its cells and cursor, plain output is captured in a memory stream.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "console/memory_screen.h"
#include "console/plain_screen.h"

namespace planets {
namespace {

TEST(MemoryScreen, KeepsTextAtItsPlaceAndTheCursorAfterIt) {
  MemoryScreen s;
  s.writeAt(3, 25, "Вычисляются");
  s.writeAt(60, 25, " Ok ");
  s.write(" Exit ");
  EXPECT_EQ(s.textAt(3, 25, 11), "Вычисляются");
  EXPECT_EQ(s.textAt(60, 25, 10), " Ok  Exit ");
  // Column 60 plus four characters, then six more, leaves the cursor at 70.
  EXPECT_EQ(s.cursorColumn(), 70);
  s.writeAt(3, 25, std::string(70, ' '));
  EXPECT_EQ(s.rowText(25), std::string(80, ' '));
}

TEST(MemoryScreen, WrapsAtTheRightEdgeAndScrollsAtTheBottom) {
  MemoryScreen s;
  s.writeAt(1, 24, "top");
  s.writeAt(79, 25, "abc");  // 'c' wraps past the last row: the page scrolls
  EXPECT_EQ(s.textAt(1, 23, 3), "top");
  EXPECT_EQ(s.textAt(79, 24, 2), "ab");
  EXPECT_EQ(s.textAt(1, 25, 1), "c");
}

TEST(MemoryScreen, PollsConsumeEveryWaitingKeyAndReportOnlyEsc) {
  MemoryScreen s;
  // Polls count from 1: the first finds nothing, the second takes x, the third takes y, Esc and z
  // together.
  s.pressKeyAtPoll(2, 'x');
  s.pressKeyAtPoll(3, 'y');
  s.pressKeyAtPoll(3, 27);
  s.pressKeyAtPoll(3, 'z');
  EXPECT_FALSE(s.escapePressed());
  EXPECT_FALSE(s.escapePressed());
  EXPECT_TRUE(s.escapePressed());
  EXPECT_FALSE(s.escapePressed());  // nothing left over from poll 3
}

std::string plainOutput(void (*draw)(Screen&)) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* f = open_memstream(&buffer, &size);
  {
    PlainScreen s(f, "UTF-8");
    draw(s);
  }
  // Closing brings buffer and size up to date; the screen is destroyed first because it writes to
  // this stream.
  std::fclose(f);
  std::string out(buffer, size);
  std::free(buffer);
  return out;
}

TEST(PlainScreen, WritesEachTextAsALineWithoutEscapesOrErasures) {
  const std::string out = plainOutput([](Screen& s) {
    s.clear();
    s.writeAt(1, 25, std::string(79, ' '));
    s.writeAt(3, 25, "Progress");
    s.writeAt(57, 25, " 33%");
    s.write(" Exit ");
    s.writeAt(3, 25, std::string(70, ' '));
    // The texts before it have already ended their lines, so this adds no empty one.
    s.endLine();
    s.write("banner");
    s.endLine();
  });
  EXPECT_EQ(out, "Progress\n33%\nExit\nbanner\n");
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

TEST(PlainScreen, EncodesForTheGivenCodeset) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* f = open_memstream(&buffer, &size);
  {
    PlainScreen s(f, "CP866");
    // With no text before it, endLine gives an empty line: the leading newline expected below.
    s.endLine();
    s.write("Блок");
    s.endLine();
  }
  std::fclose(f);
  EXPECT_EQ(std::string(buffer, size), "\n\x81\xAB\xAE\xAA\n");
  std::free(buffer);
}

}  // namespace
}  // namespace planets
