/*
 * Tests where chosen bodies stand at one numbered event of the objects in a base. The stored
 * events become UT moments with a place; the stats code then counts, per body, how many fall in
 * each bin, for the sample and for its control sets. Each observed count is compared with the same
 * count in the controls, and the p values of all bins are corrected together, so no table row can
 * be written before the last comparison is done. The table goes to one stream, tallies and
 * chi-square to the other, and the picture is returned to the caller.
 */
#include "tools/statistics/study_command.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "astro/bodies/body_position.h"
#include "chart/study_plot.h"
#include "files/file_set.h"
#include "files/towns_move.h"
#include "run/object_step.h"
#include "stats/control_statistics.h"
#include "stats/sky_bins.h"
#include "timezone/calendar.h"
#include "tools/body_names.h"
#include "tools/import/input_layouts.h"

namespace planets::tools {

namespace {

// Each record with the wanted event number adds one to atEvent and then ends in exactly one other
// place: in events, or in the first reason that applies, tested in the order time, place, date. So
// atEvent equals the size of events plus the three "without" counts.
struct SampleReading {
  std::vector<stats::SampleEvent> events;
  std::int64_t atEvent = 0;
  std::int64_t withoutTime = 0;
  std::int64_t withoutPlace = 0;
  std::int64_t withoutDate = 0;  // a stored date no calendar has
};

// The day count of a stored date, when the date exists in its calendar.
std::optional<std::int64_t> dayOfDate(PackedDate date) {
  const timezone::CivilDate civil{date.year(), date.month(), date.day()};
  if (civil.year == 0 || civil.month < 1 || civil.month > 12 || civil.day < 1 || civil.day > 31) return std::nullopt;
  // The day is converted there and back: a date that passes the range check but does not exist
  // returns as a different date and is refused.
  const std::int64_t day = timezone::daysSinceEpoch(civil);
  if (timezone::dateOfDay(day) != civil) return std::nullopt;  // 30 February, 10 October 1582
  return day;
}

// Every object's event N with a time and a place: its UT from the stored
// date and time, its place its own or its town's. A latitude or longitude of
// exactly 0 is no place, as for the house cusps.
SampleReading readSample(Base& base, std::uint16_t wanted) {
  // Events that may still hold the UT of their town's old longitude would
  // place the bodies wrongly without a word.
  if (const std::string left = leftTownsMoveRefusal(base.baseDirectory()); !left.empty()) fail(left);
  SampleReading r;
  std::unique_ptr<RecordFile> events = base.open(kEventsFileName);
  std::unique_ptr<RecordFile> towns = base.open(kTownsFileName);
  forEachRecord(*events, 1, [&] {
    EventRecord e;
    e.assign(events->recordBuffer(), events->dataLength());
    if (eventNumber(e) != wanted) return;
    ++r.atEvent;
    // A time equal to a value-initialised PackedTime counts as not given.
    if (e.eventTime() == PackedTime{}) {
      ++r.withoutTime;
      return;
    }
    PackedAngle latitude = e.latitude();
    PackedAngle longitude = e.longitude();
    // A town number other than 0 takes precedence: the event's own coordinates are then ignored,
    // even if the town turns out to be missing.
    if (e.townNumber() != 0) {
      TownRecord town;  // a missing town reads as 0, 0: no place
      // Only a missing town is tolerated, and its event is counted as without a place. Other
      // errors stop the study, since skipping the event would quietly shrink the sample.
      const std::int16_t found = readTown(*towns, e.townNumber(), town);
      if (found != kOk && found != kNoSuchKey) {
        fail(towns->name() + ": reading failed, " + describeStatus(found));
      }
      latitude = town.latitude();
      longitude = town.longitude();
    }
    const double lat = packedAngleToDegrees(latitude);
    const double lon = packedAngleToDegrees(longitude);
    if (lat == 0.0 || lon == 0.0) {
      ++r.withoutPlace;
      return;
    }
    const std::optional<std::int64_t> day = dayOfDate(e.eventDate());
    if (!day) {
      ++r.withoutDate;
      return;
    }
    // One hour is 360000 centiseconds, so 12.5 hours give 4500000. Rounding rather than truncating
    // keeps a binary fraction just below a whole value from losing a centisecond.
    const auto centiseconds =
        static_cast<std::int64_t>(std::llround(packedTimeToHours(e.eventTime()) * 360000.0));
    const std::int64_t ut = *day * timezone::kCentisecondsPerDay + centiseconds;
    // Longitude comes before latitude here.
    r.events.push_back(stats::sampleEventOf(ut, lon, lat));
  });
  closeOrFail(*events);
  closeOrFail(*towns);
  return r;
}

// With 3 decimals, -0.0004 prints as "-0.000", which holds nothing but the characters "-0.", and
// so loses its sign; -0.01 prints as "-0.010" and keeps it.
std::string fixed(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  std::string s = buf;
  if (s.find_first_not_of("-0.") == std::string::npos) s.erase(0, s[0] == '-' ? 1 : 0);  // no "-0.000"
  return s;
}

std::string general(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", value);
  return buf;
}

OutputValue numberValue(std::string text) { return {std::move(text), true}; }
OutputValue missingValue() { return {"", false, true}; }

// The order of the values must match the column names given to the TableWriter in runStudy. The
// bin is text, not a number, because it can also be "key".
std::vector<OutputValue> rowOf(const std::string& body, const std::string& bin, const stats::ControlComparison& c,
                               std::optional<double> q) {
  return {{body, false},
          {bin, false},
          numberValue(std::to_string(c.observed)),
          numberValue(fixed(c.expected, 3)),
          c.ratio ? numberValue(fixed(*c.ratio, 4)) : missingValue(),
          numberValue(fixed(c.controlLow, 1)),
          numberValue(fixed(c.controlHigh, 1)),
          c.z ? numberValue(fixed(*c.z, 3)) : missingValue(),
          numberValue(general(c.p)),
          q ? numberValue(general(*q)) : missingValue()};
}

}  // namespace

StudyOutcome runStudy(Base& base, const StudyRequest& request, std::ostream& out, std::ostream& err) {
  stats::SkySetup setup;
  setup.by = request.by;
  setup.houseSystem = base.houseSystem();
  setup.method = base.method();
  for (BodyCode code : request.bodies) {
    const std::optional<BodyIndex> index =
        bodyKind(code) == kKindBodies ? bodyIndexOfNumber(bodyNumber(code)) : std::nullopt;
    if (!index) usageError("--body: " + bodyKey(code) + " is not a body a study can place (Sun to the lunar points)");
    // Keeps the order of request.bodies: below, one index b stands for the same body in the
    // request, the counts and the rows.
    setup.bodies.push_back(*index);
  }

  const SampleReading sample = readSample(base, request.eventNumber);
  err << "planets-db study: " << sample.atEvent << " objects have event " << request.eventNumber << ": "
      << sample.events.size() << " in the sample, " << sample.withoutTime << " left out without a time, "
      << sample.withoutPlace << " without a place" << (sample.withoutDate ? ", " + std::to_string(sample.withoutDate) + " with a date no calendar has" : std::string()) << "\n";
  // Comes after the tallies are printed, so that the user can see why nothing was left.
  if (sample.events.empty()) fail("no object has event " + std::to_string(request.eventNumber) + " with a time and a place");

  stats::StudyDesign design;
  design.bodies = static_cast<int>(setup.bodies.size());
  design.by = request.by;
  design.controls = request.controls;
  design.shuffle = request.shuffle;
  design.seed = request.seed;
  design.threads = request.threads;
  const stats::StudyCounts counts = stats::countStudy(sample.events, design, stats::skyBinsBy(setup));
  for (std::size_t b = 0; b < setup.bodies.size(); ++b) {
    if (const std::int64_t without = counts.observedWithoutBin[b]; without > 0) {
      err << "planets-db study: " << bodyKey(request.bodies[b]) << " is in no " << stats::binKindName(request.by)
          << " for " << without << " of the sample ("
          << (request.by == stats::BinKind::House ? "no cusps there in the base's house system"
                                                  : "circumpolar or never up there")
          << ")\n";
    }
  }

  // The bins of every body, then one q-correction over all of them.
  struct BodyRows {
    // Element i holds bin i + 1.
    std::vector<stats::ControlComparison> bins;
    // The key bins taken together as one; empty when the request names none.
    std::optional<stats::ControlComparison> key;
  };
  std::vector<BodyRows> rows(setup.bodies.size());
  std::vector<double> pValues;
  // One count per control set, refilled for each comparison.
  std::vector<std::int64_t> controls(static_cast<std::size_t>(counts.controls));
  for (int b = 0; b < counts.bodies; ++b) {
    for (int bin = 1; bin <= counts.bins; ++bin) {
      for (int k = 0; k < counts.controls; ++k) controls[static_cast<std::size_t>(k)] = counts.controlAt(k, b, bin);
      rows[static_cast<std::size_t>(b)].bins.push_back(stats::compareWithControls(counts.observedAt(b, bin), controls));
      // Appended body by body and bin by bin; the lookup of q below relies on this order.
      pValues.push_back(rows[static_cast<std::size_t>(b)].bins.back().p);
    }
    if (!request.keyBins.empty()) {
      std::int64_t observed = 0;
      // The buffer still holds the counts of the last bin.
      std::fill(controls.begin(), controls.end(), 0);
      for (int bin : request.keyBins) {
        // Counts are summed within each control set before comparing: if the key bins hold 30 and
        // 25, observed is 55, and a control with 20 and 22 enters as 42. A bin listed twice counts
        // twice. The resulting p is not added to pValues, so the key row has no q and does not
        // alter the others.
        observed += counts.observedAt(b, bin);
        for (int k = 0; k < counts.controls; ++k) controls[static_cast<std::size_t>(k)] += counts.controlAt(k, b, bin);
      }
      rows[static_cast<std::size_t>(b)].key = stats::compareWithControls(observed, controls);
    }
  }
  const std::vector<double> q = stats::benjaminiHochberg(pValues);

  TableWriter writer(out, request.format,
                     {"body", "bin", "observed", "expected", "ratio", "control_low", "control_high", "z", "p", "q"});
  std::string chiLine = "planets-db study: chi-square of observed against expected:";
  chart::StudyPicture picture;
  picture.binKind = stats::binKindName(request.by);
  picture.keyBins = request.keyBins;
  for (std::size_t b = 0; b < rows.size(); ++b) {
    const std::string name = bodyKey(request.bodies[b]);
    chart::StudyPanel panel;
    panel.title = bodyName(request.bodies[b]);
    std::vector<std::int64_t> observed;
    std::vector<double> expected;
    for (std::size_t i = 0; i < rows[b].bins.size(); ++i) {
      const stats::ControlComparison& c = rows[b].bins[i];
      // With 12 bins, bin 3 of the second body (b = 1, i = 2) reads q[14].
      writer.write(rowOf(name, std::to_string(i + 1), c, q[b * rows[b].bins.size() + i]));
      observed.push_back(c.observed);
      expected.push_back(c.expected);
      panel.observed.push_back(static_cast<double>(c.observed));
      panel.expected.push_back(c.expected);
      panel.controlLow.push_back(c.controlLow);
      panel.controlHigh.push_back(c.controlHigh);
    }
    if (rows[b].key) writer.write(rowOf(name, "key", *rows[b].key, std::nullopt));
    // Uses the single bins only; the key row would count some events again.
    const stats::ChiSquareResult chi = stats::chiSquareAgainstExpected(observed, expected);
    chiLine += " " + name + " " + fixed(chi.chiSquare, 2) + " (" + std::to_string(chi.degreesOfFreedom) +
               " df, p " + general(chi.p) + ")" + (b + 1 < rows.size() ? ";" : "");
    picture.panels.push_back(std::move(panel));
  }
  err << chiLine << "\n";
  picture.subtitle = std::to_string(sample.events.size()) + " events at event " + std::to_string(request.eventNumber) +
                     "; " + std::to_string(request.controls) + " controls";
  return {chart::drawStudy(picture)};
}

}  // namespace planets::tools
