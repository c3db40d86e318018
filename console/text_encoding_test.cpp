#include "console/text_encoding.h"

#include <gtest/gtest.h>

namespace planets {
namespace {

TEST(TextEncoder, Cp866GivesTheConsoleBytesOfCyrillicText) {
  TextEncoder cp866("CP866");
  ASSERT_FALSE(cp866.passesThrough());
  // CP866: А-П at 80h-8Fh, а-п at A0h-AFh, р-я at E0h-EFh.
  EXPECT_EQ(cp866.encode("Блок вычислений"),
            "\x81\xAB\xAE\xAA \xA2\xEB\xE7\xA8\xE1\xAB\xA5\xAD\xA8\xA9");
  EXPECT_EQ(cp866.encode(" Ok "), " Ok ");
  // A character the code page lacks becomes one '?', and the rest follows.
  EXPECT_EQ(cp866.encode("a€b"), "a?b");
}

TEST(TextEncoder, Utf8AndTheCLocalePassThrough) {
  for (const char* set : {"UTF-8", "utf8", "ANSI_X3.4-1968", "", "NO-SUCH-CODESET"}) {
    SCOPED_TRACE(set);
    TextEncoder enc(set);
    EXPECT_TRUE(enc.passesThrough());
    EXPECT_EQ(enc.encode("версия 1.1"), "версия 1.1");
  }
}

TEST(Utf8, LengthAndPrefixCountCharactersNotBytes) {
  const std::string text = "Вычисляются положения планет ...  (Esc - прервать)";
  EXPECT_EQ(utf8Length(text), 50);
  EXPECT_EQ(utf8Prefix(text, 11), "Вычисляются");
  EXPECT_EQ(utf8Prefix(text, 0), "");
  EXPECT_EQ(utf8Prefix(text, 99), text);
}

}  // namespace
}  // namespace planets
