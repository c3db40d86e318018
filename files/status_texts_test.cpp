/*
 * Checks both text functions against tables of code and expected text, covering known codes as
 * well as numbers that have no row.
 */
#include "files/status_texts.h"

#include <gtest/gtest.h>

namespace planets {
namespace {

TEST(StatusTexts, KnownCodesGapsAndTextsAsWrittenMisspellingsIncluded) {
  // The numbers without a row probe the search at its edges: -1 before the first row, 31 and 35 at
  // both ends of a gap, 99 between 98 and 5000, and 5003 past the end.
  const std::pair<int, const char*> statuses[] = {
      {0, "No error"},
      {4, "Key value not found"},
      {9, "End of file"},
      {12, "File not found"},
      {13, "Unknown error"},  // gaps in the table
      {31, "Unknown error"},
      {35, "Unknown error"},
      {20, "Record manager is not loaded"},
      {30, "File is not a record-manager file"},
      {53, "Invalid record-manager version"},
      {84, "Record in use"},
      {85, "File in use"},
      {97, "Data message to small"},
      {98, "Internal TTS error"},
      {99, "Unknown error"},
      {-1, "Unknown error"},
      {5000, "Application Low on Memory"},
      {5002, "Input error on file load"},
      {5003, "Unknown error"},
  };
  // The comparison is by content, not by pointer, and a mismatch prints the code and lets the loop
  // go on.
  for (const auto& [code, text] : statuses) EXPECT_EQ(statusText(code), text) << code;

  // 16 and 18 bound the gap between 15 and 19; 41 is just past the last row.
  const std::pair<int, const char*> operations[] = {
      {0, "Open file"},
      {6, "Read next record"},
      {15, "Get file statistics"},
      {16, "Unknown operation"},
      {18, "Unknown operation"},
      {19, "Begin transaction"},
      {37, "Extneded read previous record"},
      {38, "Extended step to next record"},
      {40, "Extended insert record"},
      {41, "Unknown operation"},
      {105, "Unknown operation"},  // a code with lock bias is not looked up
  };
  for (const auto& [code, text] : operations) EXPECT_EQ(operationText(code), text) << code;
}

}  // namespace
}  // namespace planets
