/*
 * Checks that CSV and JSON-lines text becomes rows keyed by column name, and that written rows
 * read back the same in both forms. String literals go through the read helper, which adds the
 * shared column list and hands back rows or an error text. The accepting cases compare field
 * values and stored line numbers; the refusing ones look for a fragment of the message. Rows are
 * dereferenced after an ASSERT on the result, since a refused table yields no vector.
 */
#include "tools/table_text.h"

#include <gtest/gtest.h>

#include <sstream>

namespace planets::tools {
namespace {

// Used in both directions: as the names a table may use and as the order of the values given to
// TableWriter, so an output row must list its values in this order.
const std::vector<std::string> kColumns = {"town", "name", "latitude", "longitude"};

std::optional<std::vector<TableRow>> read(const std::string& text, TextFormat format, std::string& error) {
  std::istringstream in(text);
  return readTable(in, format, kColumns, error);
}

TEST(Csv, QuotingLineBreaksAndLineNumbers) {
  const std::string text =
      "\xEF\xBB\xBFtown,name,latitude,longitude\r\n"
      "1, Москва ,55.7558,37.6173\r\n"
      "\r\n"
      "2,\"Rostov, on \"\"Don\"\"\",47.2357,39.7015\n"
      "3,\"two\nlines\",1,2\n"
      "4,Quito,,-78.5\n";
  std::string error;
  const auto rows = read(text, TextFormat::Csv, error);
  ASSERT_TRUE(rows) << error;
  ASSERT_EQ(rows->size(), 4u);
  EXPECT_EQ((*rows)[0].line, 2);
  EXPECT_EQ((*rows)[0].field("name"), "Москва");  // unquoted fields are trimmed
  EXPECT_EQ((*rows)[1].line, 4);                  // the blank line still counts
  EXPECT_EQ((*rows)[1].field("name"), "Rostov, on \"Don\"");
  EXPECT_EQ((*rows)[2].field("name"), "two\nlines");
  EXPECT_EQ((*rows)[3].line, 7);  // the quoted line break moved the count on
  EXPECT_FALSE((*rows)[3].fields.count("latitude"));
}

TEST(Csv, RefusesWithTheLineThatIsWrong) {
  struct Case {
    const char* text;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"town,name,lattitude,longitude\n", "line 1: unknown column \"lattitude\""},
      {"town,name,town\n", "line 1: column \"town\" appears twice"},
      {"town,name\n1,a\n2,b,c\n", "line 3: 3 fields, the header has 2"},
      {"town,name\n1,\"open\n", "line 2: a quoted field is not closed"},
      {"town,name\n1,\"a\"b\n", "line 2: text after the closing quote"},
      {"town,name\n1,a\"b\n", "line 2: a quote inside an unquoted field"},
      {"", "line 1: the header row is missing"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(read(c.text, TextFormat::Csv, error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(JsonLines, FlatObjectsWithEscapesAndNulls) {
  // The doubled backslashes pass the escapes on to the JSON reader. There d83d and de00 make one
  // character: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  const std::string text =
      "{\"town\": 1, \"name\": \"Mos\\u0063ow \\\"\\u041c\\\"\", \"latitude\": 55.7558, \"longitude\": null}\n"
      "\n"
      "{\"town\":2,\"name\":\"\\ud83d\\ude00\",\"latitude\":\"-1:02:03\"}\r\n";
  std::string error;
  const auto rows = read(text, TextFormat::JsonLines, error);
  ASSERT_TRUE(rows) << error;
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].field("town"), "1");
  EXPECT_EQ((*rows)[0].field("name"), "Moscow \"М\"");
  EXPECT_EQ((*rows)[0].field("latitude"), "55.7558");
  EXPECT_FALSE((*rows)[0].fields.count("longitude"));  // null is absent
  EXPECT_EQ((*rows)[1].line, 3);
  EXPECT_EQ((*rows)[1].field("name"), "\xF0\x9F\x98\x80");  // surrogate pair joined
  EXPECT_EQ((*rows)[1].field("latitude"), "-1:02:03");
}

TEST(JsonLines, EveryNumberFormIsWrittenOutAsPlainDecimal) {
  // An exponent moves the decimal point, as in 1.405E1 to 14.05. Fraction zeros go when the value
  // is whole, so 1.50e1 gives 15 while 0.250 stays. The long numbers would lose digits in a
  // double.
  const std::pair<const char*, const char*> cases[] = {
      {"1e1", "10"},          {"1E+1", "10"},        {"10.0", "10"},       {"-0", "-0"},
      {"2.5e-1", "0.25"},     {"-5.5e1", "-55"},     {"1.405E1", "14.05"}, {"0.000e5", "0"},
      {"12345e-2", "123.45"}, {"123e-5", "0.00123"}, {"1e001", "10"},      {"55.7558", "55.7558"},
      {"0e-0", "0"},          {"7", "7"}, {"1.50e1", "15"}, {"-0.0", "-0"}, {"0.250", "0.250"},
      // Taken at any length without an exponent, whole with zeros or not.
      {"1234567890123456789012345678901234567890123456789012345678901234567890.000",
       "1234567890123456789012345678901234567890123456789012345678901234567890"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890.5",
       "1234567890123456789012345678901234567890123456789012345678901234567890.5"},
  };
  for (const auto& [json, plain] : cases) {
    std::string error;
    const auto rows = read(std::string("{\"town\":") + json + "}\n", TextFormat::JsonLines, error);
    ASSERT_TRUE(rows) << json << ": " << error;
    EXPECT_EQ((*rows)[0].field("town"), plain) << json;
  }
}

TEST(JsonLines, RefusesWithTheLineThatIsWrong) {
  struct Case {
    const char* text;
    const char* message;
  };
  // In 01 the number ends after the 0, so the complaint is about the 1 that follows it.
  const std::vector<Case> cases = {
      {"{\"town\":1}\n{\"towns\":2}\n", "line 2: unknown field \"towns\""},
      {"{\"town\":1,\"town\":2}\n", "appears twice"},
      {"{\"town\":[1]}\n", "nested"},
      {"{\"town\":1e}\n", "malformed number"},
      {"{\"town\":1.e3}\n", "malformed number"},
      {"{\"town\":1e+}\n", "malformed number"},
      {"{\"town\":1e1000}\n", "too many digits"},
      {"{\"town\":1e-70}\n", "too many digits"},
      {"{\"town\":true}\n", "true and false"},
      {"{\"town\":01}\n", "',' or '}' expected"},
      {"{\"name\":\"a\\x\"}\n", "unknown escape"},
      {"{\"name\":\"\\ud83d\"}\n", "surrogate"},
      {"{\"name\":\"open}\n", "not closed"},
      {"{\"town\":1} x\n", "text after the end"},
      {"[1]\n", "must start with {"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(read(c.text, TextFormat::JsonLines, error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " -> " << error;
  }
}

TEST(TableWriter, OutputReadsBackInBothForms) {
  // These values change easily on the way: a comma, quotes, a line break, outer spaces that an
  // unquoted CSV field would lose, and trailing zeros of a number.
  const std::vector<std::vector<OutputValue>> rows = {
      {{"1", true}, {"a, \"quoted\" name", false}, {"-0.500000", true}, {"", false}},
      {{"2", true}, {" two\nlines ", false}, {"10:00:00", false}, {"37.617300", true}},
  };
  for (TextFormat format : {TextFormat::Csv, TextFormat::JsonLines}) {
    std::ostringstream out;
    TableWriter writer(out, format, kColumns);
    for (const auto& r : rows) writer.write(r);
    std::string error;
    // The text is taken while the writer still exists, so a row must be in the stream once write
    // returns, without waiting for the destructor.
    const auto back = read(out.str(), format, error);
    ASSERT_TRUE(back) << error << "\n" << out.str();
    ASSERT_EQ(back->size(), rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (std::size_t c = 0; c < kColumns.size(); ++c) {
        EXPECT_EQ((*back)[r].field(kColumns[c]), rows[r][c].text) << out.str();
      }
    }
  }
}

}  // namespace
}  // namespace planets::tools
