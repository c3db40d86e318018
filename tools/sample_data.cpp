#include "tools/sample_data.h"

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
  // The sign is written apart because %04d counts it in the width: year -44 must come out as
  // "-0044", not "-044".
  std::snprintf(buf, sizeof buf, "%s%04d-%02d-%02d", year < 0 ? "-" : "", year < 0 ? -year : year, month, day);
  return buf;
}

// A coordinate in whole seconds of arc, written as decimal degrees or as
// D:M:S (both forms of the input).
std::string coordinateText(SampleRandom& random, int limitDegrees) {
  const int seconds = random.between(-limitDegrees * 3600, limitDegrees * 3600);
  const int magnitude = seconds < 0 ? -seconds : seconds;
  // The sign is kept apart because the whole degrees can be zero: -1800 seconds is "-0:30:00", and
  // -1800 / 3600 alone would lose the minus.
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

std::vector<TableRow> sampleObjectRows(const SampleOptions& options) {
  std::vector<TableRow> rows;
  for (int object = 1; object <= options.objects; ++object) {
    TableRow row;
    row.line = object + 1;  // as if read from a CSV file with a header
    row.fields["object"] = std::to_string(object);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<TableRow> sampleEventRows(const SampleOptions& options) {
  SampleRandom random(options.seed);
  std::vector<TableRow> rows;
  int line = 1;
  for (int object = 1; object <= options.objects; ++object) {
    for (int event = 1; event <= options.eventsPerObject; ++event) {
      TableRow row;
      row.line = ++line;
      row.fields["object"] = std::to_string(object);
      row.fields["event"] = std::to_string(event);
      row.fields["event_id"] = std::to_string((object - 1) * options.eventsPerObject + event);

      // Mostly the last six centuries, Julian and Gregorian; one in twenty
      // from antiquity, before Christ included.
      int year = random.chance(5) ? random.between(-600, 1400) : random.between(1450, 2030);
      if (year == 0) year = -1;
      const int month = random.between(1, 12);
      int day = random.between(1, 31);
      while (!dateExists(year, month, day)) --day;
      row.fields["date"] = dateText(year, month, day);

      if (!random.chance(15)) {
        std::string time = twoDigits(random.between(0, 23)) + ":" + twoDigits(random.between(0, 59));
        if (random.chance(30)) time += ":" + twoDigits(random.between(0, 59));
        row.fields["time"] = time;
      }

      if (options.towns.empty() || random.chance(25)) {
        row.fields["town"] = "0";
        row.fields["latitude"] = coordinateText(random, 66);
        row.fields["longitude"] = coordinateText(random, 179);
      } else {
        const int pick = random.between(0, static_cast<int>(options.towns.size()) - 1);
        row.fields["town"] = std::to_string(options.towns[static_cast<std::size_t>(pick)]);
      }
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

}  // namespace planets::tools
