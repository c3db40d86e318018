// The refusals of an event's time fields, each naming its field.
#include "tools/import/event_time.h"

#include <gtest/gtest.h>

namespace planets::tools {
namespace {

TEST(EventTime, RefusedFieldsAreNamed) {
  struct Case {
    EventTimeFields fields;
    const char* field;
    const char* message;
  };
  const Case cases[] = {
      {{"", "12:00", "", "", "", {}}, "date", "missing"},
      {{"1989-01-15", "18:53+01:00", "Europe/Berlin", "", "", {}}, "time", "give only one"},
      {{"1989-01-15", "+01:00", "", "", "", {}}, "time", "an offset without a time"},
      {{"1989-01-15", "18:53+1", "", "", "", {}}, "time", "+HH:MM"},
      {{"1989-01-15", "18:53", "Mars/Olympus", "", "", {}}, "zone", "tz database"},
      {{"1989-01-15", "18:53", "LMT", "", "", {}}, "zone", "longitude"},
      // A clock the tz database does not know is no clock at UT: Casey
      // station had none before 1969, the Factory zone has none ever.
      {{"1950-06-01", "12:00", "Antarctica/Casey", "", "", {}}, "zone", "marks its clock unknown then (-00)"},
      {{"2020-06-01", "12:00", "Factory", "", "", {}}, "zone", "marks its clock unknown then (-00)"},
      {{"32767-12-31", "23:00", "-04:00", "", "", {}}, "date", "outside the years"},
      // The UT column that disagrees is the one named.
      {{"1989-01-15", "", "Europe/Berlin", "1989-01-15", "18:53", {}}, "ut_time", "the UT columns say"},
      {{"1989-01-15", "18:53", "", "", "18:54", {}}, "ut_time", "the UT columns say"},
      {{"1989-01-15", "18:53", "", "1989-01-16", "18:53", {}}, "ut_date", "the UT columns say"},
      {{"2021-10-31", "02:30", "Europe/Berlin", "2021-10-31", "02:30", {}}, "ut_time", "the UT columns say"},
      {{"2021-10-31", "02:30", "Europe/Berlin", "2021-10-30", "00:30", {}}, "ut_date", "the UT columns say"},
      {{"1989-01-15", "18:53", "", "1989-02-30", "18:53", {}}, "ut_date", "not a day"},
  };
  for (const Case& c : cases) {
    timezone::Converter converter;
    std::vector<FieldMessage> errors;
    EXPECT_FALSE(convertEventTime(converter, c.fields, AmbiguousChoice::Refuse, errors)) << c.message;
    ASSERT_FALSE(errors.empty()) << c.message;
    EXPECT_EQ(errors.front().field, c.field) << errors.front().message;
    EXPECT_NE(errors.front().message.find(c.message), std::string::npos) << errors.front().message;
  }
}

TEST(EventTime, UtColumnsOfAMidnightAndOfNoTimeAgree) {
  timezone::Converter converter;
  std::vector<FieldMessage> errors;
  // Midnight as entered and as exported (nudged) both agree with the nudged UT.
  for (const char* utTime : {"00:00", "00:00:00.01"}) {
    const auto t = convertEventTime(converter, {"1932-03-19", "01:00", "+01:00", "1932-03-19", utTime, {}},
                                    AmbiguousChoice::Refuse, errors);
    ASSERT_TRUE(t) << errors.front().message;
    EXPECT_EQ(t->utTime.bytes[0], 1);
    EXPECT_EQ(t->warnings.size(), 1u);
  }
  const auto none = convertEventTime(converter, {"1932-03-19", "", "Asia/Tokyo", "1932-03-19", "", {}},
                                     AmbiguousChoice::Refuse, errors);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->utTime, PackedTime{});
  EXPECT_TRUE(none->warnings.empty());
  EXPECT_EQ(none->entered->zone, "Asia/Tokyo");
}

}  // namespace
}  // namespace planets::tools
