/*
 * Draws rows from the event generator and checks that they repeat for a seed, that the import's
 * field parsers accept them and that the wanted sorts of event turn up often enough. The tests
 * take whole runs through one helper that drains the generator; a second helper flattens the rows
 * to text so that runs can be compared.
 */
#include "tools/import/sample_data.h"

#include <gtest/gtest.h>

#include <set>

#include "tools/text_fields.h"

namespace planets::tools {
namespace {

std::vector<TableRow> sampleEventRows(const SampleOptions& options) {
  SampleEvents events(options);
  std::vector<TableRow> rows;
  for (TableRow row; events.next(row);) rows.push_back(row);
  return rows;
}

std::vector<std::string> eventLines(const SampleOptions& options) {
  std::vector<std::string> lines;
  for (const TableRow& row : sampleEventRows(options)) {
    std::string line;
    for (const auto& [column, value] : row.fields) line += column + "=" + value + ";";
    lines.push_back(line);
  }
  return lines;
}

TEST(SampleData, SameSeedSameRowsAndEveryKindOfEvent) {
  SampleOptions options;
  options.objects = 400;
  options.towns = {1, 2, 3, 17};
  EXPECT_EQ(eventLines(options), eventLines(options));
  SampleOptions other = options;
  other.seed = 2;
  EXPECT_NE(eventLines(options), eventLines(other));

  const auto rows = sampleEventRows(options);
  // 400 objects at the default of 2 events each.
  ASSERT_EQ(rows.size(), 800u);
  int beforeChrist = 0, julian = 0, gregorian = 0, withoutTime = 0, ownPlace = 0;
  std::set<std::string> ids;
  for (const TableRow& row : rows) {
    std::string error;
    // Every generated row reads as an import would read it.
    const auto date = parseHistoricalDate(row.field("date"), error);
    ASSERT_TRUE(date) << error;
    ASSERT_TRUE(parseTimeOfDay(row.field("time"), error)) << error;
    if (date->year() < 0) ++beforeChrist;
    // Years before Christ are negative and so count as julian as well.
    if (date->year() < 1582) ++julian; else ++gregorian;
    if (row.field("time").empty()) ++withoutTime;
    if (row.field("town") == "0") {
      ++ownPlace;
      ASSERT_TRUE(parseAngle(row.field("latitude"), 90, error)) << error;
      ASSERT_TRUE(parseAngle(row.field("longitude"), 180, error)) << error;
    } else {
      EXPECT_TRUE(std::set<std::string>({"1", "2", "3", "17"}).count(std::string(row.field("town"))));
    }
    // Ids come from (object - 1) * eventsPerObject + event: object 3 event 2 gets 2 * 2 + 2 = 6,
    // and none repeats.
    ids.emplace(row.field("event_id"));
  }
  EXPECT_EQ(ids.size(), rows.size());
  // The bounds sit well below what the generator's odds give for 800 rows: about 12 before Christ,
  // 120 without a time, 200 with their own place. A change to those odds may need new bounds here.
  EXPECT_GT(beforeChrist, 0);
  EXPECT_GT(julian, 100);
  EXPECT_GT(gregorian, 400);
  EXPECT_GT(withoutTime, 60);
  EXPECT_GT(ownPlace, 120);
}

// A time given is never the one a record keeps for "no time" (00:00:00.00
// UT): an import would store it a hundredth later and warn about it.
TEST(SampleData, NoGivenTimeIsTheStoredFormOfNoTime) {
  SampleOptions options;
  options.objects = 100000;
  int midnightHour = 0;
  for (const TableRow& row : sampleEventRows(options)) {
    if (row.field("time").empty()) continue;
    std::string error;
    const auto time = parseTimeOfDay(row.field("time"), error);
    ASSERT_TRUE(time) << error;
    ASSERT_NE(*time, PackedTime{}) << "line " << row.line << ": " << row.field("time");
    if (row.field("time").starts_with("00:")) ++midnightHour;
  }
  EXPECT_GT(midnightHour, 1000);  // the hour after midnight is still drawn
}

TEST(SampleData, WithoutTownsEveryEventHasItsOwnPlace) {
  SampleOptions options;
  options.objects = 50;
  for (const TableRow& row : sampleEventRows(options)) EXPECT_EQ(row.field("town"), "0");
}

}  // namespace
}  // namespace planets::tools
