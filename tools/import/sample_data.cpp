#include "tools/import/sample_data.h"

#include <cstdio>
#include <string>

#include "tools/text_fields.h"

namespace planets::tools {

namespace {

// SplitMix64: small, fast, and the same sequence everywhere.
class SampleRandom {
 public:
  explicit SampleRandom(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [low, high]; the modulo bias is irrelevant for sample data.
  int between(int low, int high) {
    return low + static_cast<int>(next() % static_cast<std::uint64_t>(high - low + 1));
  }
  bool chance(int percent) { return between(1, 100) <= percent; }
  std::uint64_t state() const { return state_; }

 private:
  std::uint64_t state_;
};

std::string twoDigits(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

std::string dateText(int year, int month, int day) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%04d-%02d-%02d", year < 0 ? "-" : "", year < 0 ? -year : year, month, day);
  return buf;
}

// A coordinate in whole seconds of arc, written as decimal degrees or as
// D:M:S (both forms of the input).
std::string coordinateText(SampleRandom& random, int limitDegrees) {
  const int seconds = random.between(-limitDegrees * 3600, limitDegrees * 3600);
  const int magnitude = seconds < 0 ? -seconds : seconds;
  const char* sign = seconds < 0 ? "-" : "";
  char buf[48];
  if (random.chance(50)) {
    std::snprintf(buf, sizeof buf, "%s%d:%02d:%02d", sign, magnitude / 3600, (magnitude / 60) % 60, magnitude % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%s%.4f", sign, magnitude / 3600.0);
  }
  return buf;
}

}  // namespace

bool SampleObjects::next(TableRow& row) {
  if (object_ >= options_.objects) return false;
  ++object_;
  row.fields.clear();
  row.line = object_ + 1;
  row.fields["object"] = std::to_string(object_);
  return true;
}

bool SampleEvents::next(TableRow& row) {
  if (++event_ > options_.eventsPerObject) {
    event_ = 1;
    ++object_;
  }
  if (object_ > options_.objects) return false;
  SampleRandom random(state_);
  row.fields.clear();
  row.line = ++line_;
  row.fields["object"] = std::to_string(object_);
  row.fields["event"] = std::to_string(event_);
  row.fields["event_id"] = std::to_string((object_ - 1) * options_.eventsPerObject + event_);

  // Mostly the last six centuries, Julian and Gregorian; one in twenty
  // from antiquity, before Christ included.
  int year = random.chance(5) ? random.between(-600, 1400) : random.between(1450, 2030);
  if (year == 0) year = -1;
  const int month = random.between(1, 12);
  int day = random.between(1, 31);
  while (!dateExists(year, month, day)) --day;
  row.fields["date"] = dateText(year, month, day);

  if (!random.chance(15)) {
    const int hour = random.between(0, 23);
    int minute = random.between(0, 59);
    const bool withSeconds = random.chance(30);
    const int second = withSeconds ? random.between(0, 59) : 0;
    // 00:00:00 UT is how a record says "no time": an event given that time
    // would be stored a hundredth later with a warning. The draw moves to
    // the next minute instead (the same draws, so a seed keeps its rows).
    if (hour == 0 && minute == 0 && second == 0) minute = 1;
    std::string time = twoDigits(hour) + ":" + twoDigits(minute);
    if (withSeconds) time += ":" + twoDigits(second);
    row.fields["time"] = time;
  }

  if (options_.towns.empty() || random.chance(25)) {
    row.fields["town"] = "0";
    row.fields["latitude"] = coordinateText(random, 66);
    row.fields["longitude"] = coordinateText(random, 179);
  } else {
    const int pick = random.between(0, static_cast<int>(options_.towns.size()) - 1);
    row.fields["town"] = std::to_string(options_.towns[static_cast<std::size_t>(pick)]);
  }
  state_ = random.state();
  return true;
}

}  // namespace planets::tools
