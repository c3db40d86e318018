/*
 * Pins down how nameForCp866 turns a UTF-8 name into CP866 bytes, or refuses it and says why
 * through its second argument. One table holds names that must convert, the other names that must
 * fail.
 */
#include "tools/transliteration.h"

#include <gtest/gtest.h>

#include "files/cp866.h"

namespace planets::tools {
namespace {

TEST(NameForCp866, PlainLettersForWhatCodePage866Lacks) {
  struct Case {
    const char* utf8;
    const char* stored;  // as UTF-8 of the stored CP866
    // False only where the stored text equals the input; one replaced letter makes it true, even
    // beside Cyrillic kept as is.
    bool transliterated;
  };
  const Case cases[] = {
      {"Zürich", "Zurich", true},
      {"São Paulo", "Sao Paulo", true},
      {"Tromsø", "Tromso", true},
      {"Łódź", "Lodz", true},
      {"Straße", "Strasse", true},
      {"Ærøskøbing", "AEroskobing", true},
      {"Đà Nẵng", "Da Nang", true},
      {"Köln–Deutz", "Koln-Deutz", true},     // an en dash
      {"Москва", "Москва", false},             // code page 866 has it
      {"Ёлкино", "Ёлкино", false},
      {"Saint-Étienne (Ёж)", "Saint-Etienne (Ёж)", true},
      {"Oslo", "Oslo", false},
  };
  for (const Case& c : cases) {
    std::string refused;
    const auto name = nameForCp866(c.utf8, refused);
    // Stops the test here on failure, since the lines below dereference name.
    ASSERT_TRUE(name) << c.utf8 << ": " << refused;
    EXPECT_EQ(cp866ToUtf8(name->cp866), std::string(c.stored)) << c.utf8;
    EXPECT_EQ(name->transliterated, c.transliterated) << c.utf8;
  }
}

TEST(NameForCp866, RefusesWhatNeitherHas) {
  struct Case {
    std::string utf8;
    const char* refused;
  };
  // Only the first offender is reported: 東, not 京, while ō passes. Decoded loosely, C0 BA would
  // give U+003A, a colon, and ED A0 80 U+D800.
  const Case cases[] = {
      {"Αθήνα", "\"Α\" (U+0391)"},
      {"Tōkyō 東京", "\"東\" (U+6771)"},
      {"Bad\tTab", "a control character (U+0009)"},
      {"Z\xC3", "bytes that are not UTF-8"},        // cut off
      {"Z\xC0\xBA", "bytes that are not UTF-8"},    // overlong
      {"Z\xED\xA0\x80", "bytes that are not UTF-8"},  // a surrogate
  };
  for (const Case& c : cases) {
    std::string refused;
    EXPECT_FALSE(nameForCp866(c.utf8, refused)) << c.utf8;
    // Exact match, so rewording a refusal message means updating this table.
    EXPECT_EQ(refused, c.refused) << c.utf8;
  }
}

}  // namespace
}  // namespace planets::tools
