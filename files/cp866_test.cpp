#include "files/cp866.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace planets {
namespace {

// A few characters from each region of the upper half, both ways.
TEST(Cp866, KnownCharactersBothWays) {
  struct Case {
    const char* cp866;
    const char* utf8;
  };
  const std::vector<Case> cases = {
      {"\x80", "А"},  // 80h, first capital letter
      {"\x9f", "Я"},  // 9Fh, last capital letter
      {"\xaf", "п"},  // AFh, end of the first run of small letters
      {"\xe0", "р"},  // E0h, start of the second run
      {"\xb3", "│"},  // box drawing takes three bytes in UTF-8
      {"\xf0", "Ё"},
      {"\xf8", "°"},
      {"\xfc", "№"},
      {"\xff", "\xc2\xa0"},  // no-break space
      {"plain/ASCII\\", "plain/ASCII\\"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp866ToUtf8(c.cp866), std::string(c.utf8)) << c.utf8;
    EXPECT_EQ(utf8ToCp866(c.utf8), std::string(c.cp866)) << c.utf8;
  }
  EXPECT_EQ(utf8ToCp866("Санкт-Петербург"), std::string("\x91\xa0\xad\xaa\xe2-\x8f\xa5\xe2\xa5\xe0\xa1\xe3\xe0\xa3"));
  // Reading stored bytes never fails: control bytes come out as they are.
  EXPECT_EQ(cp866ToUtf8(std::string("a\0\x1f\x7f\x80", 5)), std::string("a\0\x1f\x7f", 4) + "А");
}

TEST(Cp866, RefusesWhatAStoredNameCannotHold) {
  const std::vector<std::string> refused = {
      "Zürich",               // ü is not in code page 866
      "a\tb",                 // control character
      "Мо\x7fсква",           // DEL between Cyrillic letters
      "\xC0\xAF",             // overlong encoding
      "\xD0",                 // cut-off sequence
      "Москв\xD0",            // cut off after convertible text
      "\xED\xA0\x80",         // surrogate
      "\xF4\x90\x80\x80",     // beyond U+10FFFF
      "\xEF\xBB\xBF" "abc",   // byte-order mark
      "а\xF3\xA0\x80\x81б",   // a tag character, which the converter would drop silently
  };
  for (const std::string& text : refused) EXPECT_FALSE(utf8ToCp866(text)) << text;
}

}  // namespace
}  // namespace planets
