/*
 * Runs bytesContainEsc over a table of byte strings, each standing for one batch of waiting input,
 * to tell a press of Esc from the Esc byte that opens a key sequence.
 */
#include "console/keyboard.h"

#include <gtest/gtest.h>

#include <string>

namespace planets {
namespace {

TEST(BytesContainEsc, TellsTheEscKeyFromSequencesThatStartWithEsc) {
  struct Case {
    const char* name;
    std::string bytes;
    bool esc;
  };
  const Case cases[] = {
      {"nothing waiting", "", false},
      {"ordinary keys", "abc q", false},
      {"lone Esc", "\x1b", true},
      {"Esc among keys", "ab\x1b", true},
      {"Esc then a letter", "\x1bx", true},
      {"Esc twice", "\x1b\x1b", true},
      {"cursor up", "\x1b[A", false},
      {"F5 with parameters", "\x1b[15~", false},
      {"F1 as SS3", "\x1bOP", false},
      {"arrow then Esc", "\x1b[B\x1b", true},
      {"two arrows", "\x1b[C\x1b[D", false},
  };
  for (const Case& c : cases) {
    // Names the table row in a failure message, since every case shares one expectation.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bytesContainEsc(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()),
              c.esc);
  }
}

}  // namespace
}  // namespace planets
