/*
 * Draws two pictures from stored positions: a wheel of one or two charts, and a histogram of one
 * body's longitudes over a base. For the wheel, loadChart gathers the records, times, name and
 * place of a chart, bodiesOf splits the records into bodies and cusps, and further steps fill in
 * axes, houses, title and notes on one WheelInput before it is drawn. The steps run in a fixed
 * order, since later ones read what earlier ones set. The histogram reads its base, and a control
 * base if given, in the same way and tests the two samples for homogeneity. Nothing is computed
 * into the base.
 */
#include "tools/pictures/chart_pictures.h"

#include <array>
#include <cstdio>
#include <optional>
#include <algorithm>
#include <vector>

#include "astro/houses/house_position.h"
#include "astro/houses/houses.h"
#include "astro/method/method.h"
#include "chart/histogram.h"
#include "chart/wheel.h"
#include "files/cp866.h"
#include "files/file_set.h"
#include "files/file_keys.h"
#include "run/object_step.h"
#include "stats/homogeneity.h"
#include "tools/body_names.h"
#include "tools/pictures/chart_frame.h"
#include "tools/export/finder.h"
#include "tools/import/input_layouts.h"
#include "tools/local_times.h"
#include "tools/object_names.h"
#include "tools/text_fields.h"

namespace planets::tools {

namespace {

// The glyph shown for a body. The planet table is indexed by number minus one, because planet
// numbers start at 1. A code of the cusp kind gives the Vertex sign whatever its number, as
// bodiesOf takes cusps 1 to 12 out beforehand. What is left is shown as a star with its number.
std::string glyphOf(BodyCode code) {
  // The true node and the osculating apogee: the mean points' glyphs, marked.
  static const std::array<const char*, 17> kGlyphs = {
      "\u2609", "\u263D", "\u263F", "\u2640", "\u2295", "\u2642", "\u2643", "\u2644", "\u2645",
      "\u2646", "\u2647", "\u260A", "\u26B8", "7y",     "Sp",     "\u260At", "\u26B8o"};
  const int number = bodyNumber(code);
  if (bodyKind(code) == kPlanetKind && number >= 1 && number <= static_cast<int>(kGlyphs.size())) {
    return kGlyphs[static_cast<std::size_t>(number - 1)];
  }
  if (bodyKind(code) == kCuspKind) return "Vx";
  return "\u2605" + std::to_string(number);  // a star and its number
}

// The town's name, if the event has one, then the coordinates. The name comes from the event as it
// is now, the coordinates from the snapshot the results were computed with. A town that cannot be
// read leaves the coordinates alone, and a name that does not convert from CP866 becomes "town N".
std::string placeText(Base& base, const EventRecord& event, const PlaceTimeSnapshot& s) {
  std::string place;
  if (event.townNumber() != 0) {
    auto towns = base.open(kTownsFileName);
    TownRecord town;
    if (readTown(*towns, event.townNumber(), town) == kOk) {
      place = cp866ToUtf8(townNameCp866(town)).value_or("town " + std::to_string(event.townNumber())) + ", ";
    }
    closeOrFail(*towns);
  }
  // 55°45′21″N 37°37′02″E
  const auto hemisphere = [](PackedAngle a, const char* plus, const char* minus) {
    // The sign becomes a hemisphere letter and the colons become degree and minute marks:
    // -12:03:40 gives 12°03′40″S for a latitude. Text without two colons keeps its form apart from
    // the sign.
    std::string d = formatDms(a);
    const bool negative = !d.empty() && d.front() == '-';
    if (negative) d.erase(0, 1);
    const std::size_t first = d.find(':');
    const std::size_t second = first == std::string::npos ? first : d.find(':', first + 1);
    if (second != std::string::npos) {
      d = d.substr(0, first) + "\u00B0" + d.substr(first + 1, second - first - 1) + "\u2032" + d.substr(second + 1) +
          "\u2033";
    }
    return d + (negative ? minus : plus);
  };
  return place + hemisphere(s.latitude(), "N", "S") + " " + hemisphere(s.longitude(), "E", "W");
}

// What is stored for one object at one event, and how the event stands now.
struct StoredChart {
  Method method = Method::classical;  // the base's, for the speeds
  std::int32_t objectNumber = 0;
  std::uint16_t eventNumber = 0;
  // In key order, and not empty once loadChart has returned.
  std::vector<PositionRecord> stored;
  // Taken from the first stored record; the title, the place and the event's frame are all based
  // on it.
  PlaceTimeSnapshot snapshot;
  bool mixed = false;    // results from more than one state of the event
  bool changed = false;  // the event changed since
  std::string name;      // the object's, or "Object N"
  std::string when;      // local date, time and zone as entered, and UT
  std::string place;
};

// Collects all that the wheel needs to know of one chart. Each file is opened, read and closed in
// turn, so no two of those opened here are held at once. It fails when no position is stored,
// which lets the functions below take the first record without a test.
StoredChart loadChart(Base& base, std::int32_t objectNumber, std::uint16_t eventNumber) {
  StoredChart c;
  c.objectNumber = objectNumber;
  c.eventNumber = eventNumber;
  {
    auto positions = base.open(kPositionsFileName);
    positions->setKey(0);
    const KeyValue object = KeyValue::i32(objectNumber);
    const KeyValue number = KeyValue::u16(eventNumber);
    const KeyValue first = KeyValue::u16(0);
    // The third part of the key is set to 0 so that the search lands on the group's first record.
    // For object 7 at event 2 the walk starts at (7, 2, 0) and stops at the first record of
    // another event or object.
    positions->makeKey(object, number, first);
    std::int16_t status = positions->getGreaterOrEqual();
    for (; status == kOk; status = positions->getNext()) {
      PositionRecord p;
      p.assign(positions->recordBuffer(), positions->dataLength());
      if (p.objectNumber() != objectNumber || p.eventNumber() != eventNumber) break;
      c.stored.push_back(p);
    }
    // The loop ends with kOk when it met another group and with kNoMoreRecords when the file ran
    // out; both mean the chart was read whole.
    if (status != kOk && status != kNoMoreRecords) {
      fail(positions->name() + ": reading failed, " + describeStatus(status));
    }
    closeOrFail(*positions);
  }
  if (c.stored.empty()) {
    fail("nothing is stored for object " + std::to_string(objectNumber) + " at event " +
         std::to_string(eventNumber) + " (planets-db compute stores a chart)");
  }
  c.snapshot = c.stored.front().snapshot();
  c.method = base.method();
  // Compared byte by byte with the first record's snapshot, so a difference in any part of it
  // marks the chart as mixed.
  for (const PositionRecord& p : c.stored) c.mixed = c.mixed || p.snapshot().bytes != c.snapshot.bytes;

  // The event as it is now, for the title and to tell whether the results are current.
  EventRecord event;
  {
    auto events = base.open(kEventsFileName);
    readEvent(*events, objectNumber, eventNumber, event);
    closeOrFail(*events);
  }
  c.changed = event.eventDate() != c.snapshot.eventDate() || event.eventTime() != c.snapshot.eventTime();
  // An empty text means that the event has no time; the title then says so, and no local time is
  // looked for.
  const std::string time = formatTimeOfDay(c.snapshot.eventTime());
  const std::string ut = formatHistoricalDate(c.snapshot.eventDate()) + (time.empty() ? ", no time" : " " + time + " UT");
  // UT alone is the fallback, replaced below when a matching local time is found.
  c.when = ut;
  {
    // The local time it was entered in, while it still stands for this UT.
    LocalTimes kept(base, false);
    const auto entered = kept.find(c.stored.front().eventId());
    // The kept entry is used only if its UT date and time equal those of the results. If the
    // results were computed for 10:00 UT and the entry now stands for 11:00, showing its local
    // time would contradict the chart, so UT stands alone.
    if (entered && entered->utDate == c.snapshot.eventDate() && entered->utTime == c.snapshot.eventTime() &&
        !time.empty()) {
      c.when = formatHistoricalDate(entered->date) + " " + formatTimeOfDay(entered->time) + " " + entered->zone +
               " (" + ut + ")";
    }
    kept.close();
  }
  {
    // Opened without creating, so drawing a chart does not leave a new names file behind.
    ObjectNames names(base, false);
    c.name = names.find(objectNumber).value_or("Object " + std::to_string(objectNumber));
    names.close();
  }
  c.place = placeText(base, event, c.snapshot);
  return c;
}

// Sorts the stored records into bodies, which are returned, and house cusps, which go to `cusps`.
// A null `cusps` drops the cusps, as for the outer ring, whose own houses are not drawn. A cusp
// that is not stored stays empty in the array.
std::vector<chart::WheelBody> bodiesOf(const StoredChart& c, std::array<std::optional<double>, 12>* cusps) {
  std::vector<chart::WheelBody> bodies;
  for (const PositionRecord& p : c.stored) {
    const BodyCode code = p.bodyCode();
    const double longitude = packedAngleToDegrees(p.geoLongitude());
    const int number = bodyNumber(code);
    // Cusps 1 to 12 fill places 0 to 11. Another code of the cusp kind falls through and becomes a
    // body if it has a name; codes without a name are left out.
    if (bodyKind(code) == kCuspKind && number >= 1 && number <= 12) {
      if (cusps != nullptr) (*cusps)[static_cast<std::size_t>(number - 1)] = longitude;
    } else if (!bodyName(code).empty()) {
      chart::WheelBody b;
      b.key = bodyKey(code);
      b.glyph = glyphOf(code);
      b.name = bodyName(code);
      b.longitude = longitude;
      b.angle = bodyKind(code) == kCuspKind;  // the Vertex
      // The daily motion at the instant the stored position is for.
      if (bodyKind(code) == kPlanetKind) b.speed = longitudeSpeedBy(c.method, p);
      bodies.push_back(b);
    }
  }
  return bodies;
}

std::string eventLine(const StoredChart& c) {
  // Reads the first stored record for the event's id, so the chart must have come from loadChart.
  return "Object " + std::to_string(c.objectNumber) + ", event " + std::to_string(c.eventNumber) + " (id " +
         std::to_string(c.stored.front().eventId()) + "): " + c.when;
}

// The Ascendant and Midheaven: cusps 1 and 10 where the system puts them
// there, else those of the event's frame; with Whole Sign houses the cusps
// follow from the Ascendant.
void placeAxes(chart::WheelInput& input, const StoredChart& inner, int system, Method method, HouseView view) {
  // May be empty, when the event has no time or place or the computation gives no finite angles.
  const std::optional<ChartAngles> frame = anglesOf(inner.snapshot, system, method);
  // Stored cusps are preferred so that the axes lie exactly on the cusps drawn. Both are needed,
  // at places 0 and 9 for cusps 1 and 10; with one missing, both axes come from the frame.
  if (axesOnCusps(system) && input.cusps[0] && input.cusps[9]) {
    input.ascendant = input.cusps[0];
    input.midheaven = input.cusps[9];
  } else if (frame) {
    input.ascendant = frame->ascendant;
    input.midheaven = frame->midheaven;
    // Remembered for addWheelNotes, which explains where the axes come from.
    input.axesFromFrame = true;
  }
  // Comes after the axes because it needs the Ascendant. The stored cusps are cleared first, so
  // without an Ascendant none remain and no body is given a house. With the Ascendant at 95.5,
  // cusp 1 moves to 90 while the Ascendant stays at 95.5, and the Midheaven likewise keeps its own
  // place.
  if (view == HouseView::wholeSign) {
    input.cusps = {};
    if (input.ascendant) {
      const auto cusps = wholeSignCusps(*input.ascendant);
      for (std::size_t i = 0; i < cusps.size(); ++i) input.cusps[i] = cusps[i];
      input.axesFromFrame = true;
    }
  }
}

// Each body's house in both rings, where all twelve cusps are known.
void placeInHouses(chart::WheelInput& input) {
  // A body's house depends on the full circle of cusps, so with even one missing the bodies get no
  // house.
  if (std::all_of(input.cusps.begin(), input.cusps.end(), [](const auto& c) { return c.has_value(); })) {
    std::array<double, 12> cusps{};
    for (std::size_t i = 0; i < cusps.size(); ++i) cusps[i] = *input.cusps[i];
    // Both rings are measured against the inner chart's cusps: an outer body is given the house of
    // the inner chart in which it falls. The second pointer is null when there is no outer ring.
    for (auto* ring : {&input.bodies, input.outer ? &*input.outer : nullptr}) {
      if (ring == nullptr) continue;
      for (chart::WheelBody& b : *ring) b.house = housePosition(b.longitude, cusps);
    }
  }
}

// The lines at the top: who, when and where for each ring, the houses and
// the method.
std::vector<std::string> wheelTitle(const StoredChart& inner, const std::optional<StoredChart>& outer, int system,
                                    Method method, HouseView view) {
  // The base's own system is named even in the Whole Sign view, so that the view is not taken for
  // what the base stores.
  std::string houses = "Houses: " + houseSystemName(system);
  if (view == HouseView::wholeSign) {
    houses = "Houses: Whole Sign (a view; the base keeps " + houseSystemName(system) + ")";
  }
  houses += " \u00B7 Method: " + std::string(methodName(method));
  if (outer) {
    // The second name appears only when the rings belong to different objects; one object at two
    // events is named once.
    return {inner.name + (outer->objectNumber != inner.objectNumber ? " · " + outer->name : ""),
            "Inner: " + eventLine(inner) + ", " + inner.place,
            "Outer: " + (outer->objectNumber != inner.objectNumber ? outer->name + ", " : "") + eventLine(*outer) +
                ", " + outer->place,
            houses};
  }
  return {inner.name, eventLine(inner), inner.place, houses};
}

// The lines at the foot: where the axes come from, and what is not current.
void addWheelNotes(chart::WheelInput& input, const StoredChart& inner, const std::optional<StoredChart>& outer,
                   int system, HouseView view) {
  // Left out for Whole Sign, where axesFromFrame may be set as well but the sentence about the
  // base's system would not fit the cusps drawn.
  if (input.axesFromFrame && view == HouseView::base) {
    input.notes.push_back("Ascendant and Midheaven of the event's frame: " + houseSystemName(system) +
                          " does not put them on cusps 1 and 10.");
  }
  if (!input.ascendant) input.notes.push_back("No Ascendant stored: 0\u00B0 Aries is at the left.");
  // Either ring is enough to bring the note, and it is given once for both.
  const bool stale = inner.mixed || inner.changed || (outer && (outer->mixed || outer->changed));
  if (stale) {
    input.notes.push_back("Some results were computed from another date, time or place than the event's; "
                          "planets-db compute brings them up to date.");
  }
}

}  // namespace

// Loads the inner chart and, if a second event is asked for, the outer one, then builds the input
// step by step. bodiesOf has to fill the cusps before placeAxes reads them, placeAxes has to
// settle the final cusps before placeInHouses uses them, and the notes depend on what placeAxes
// found.
std::string chartWheel(Base& base, const WheelRequest& request) {
  const StoredChart inner = loadChart(base, request.objectNumber, request.eventNumber);
  std::optional<StoredChart> outer;
  if (request.withEvent) {
    // Without a second object the outer ring is the same object at the other event.
    outer = loadChart(base, request.withObject.value_or(request.objectNumber), *request.withEvent);
  }

  chart::WheelInput input;
  input.bodies = bodiesOf(inner, &input.cusps);
  if (outer) input.outer = bodiesOf(*outer, nullptr);
  // The house system, like the method, is the base's own and serves both rings.
  const int system = base.houseSystem();
  placeAxes(input, inner, system, base.method(), request.houses);
  placeInHouses(input);
  input.title = wheelTitle(inner, outer, system, base.method(), request.houses);
  addWheelNotes(input, inner, outer, system, request.houses);
  return chart::drawWheel(input);
}

std::string plotHistogram(Base& base, const PlotRequest& request, std::ostream& report) {
  // Shared by the sample and the control, so both are read for the same event and body over the
  // full circle.
  const auto longitudes = [&](Base& b) {
    std::vector<double> values;
    for (const FoundPosition& f : findPositions(b, request.eventNumber, request.body, longitudeRange(0.0, 360.0), false)) {
      values.push_back(packedAngleToDegrees(f.longitude));
    }
    // An empty sample ends the command, and the message names the base it came from, which matters
    // when two are compared.
    if (values.empty()) {
      fail(b.baseDirectory() + ": no " + bodyName(request.body) + " is stored at event " +
           std::to_string(request.eventNumber) + " (planets-db compute stores them)");
    }
    return values;
  };
  chart::HistogramInput input;
  input.counts = chart::binCounts(longitudes(base), request.bins);
  input.sampleName = base.baseDirectory();
  // Twelve bins are 360 / 12 = 30 degrees wide, one sign each; other requests are labelled as 10
  // degrees, the width of 36 bins.
  input.title = {bodyName(request.body) + " at event " + std::to_string(request.eventNumber) + ", by " +
                 (request.bins == 12 ? "sign" : "10\u00B0")};
  if (request.control != nullptr) {
    // Uses the same number of bins as the sample, since the test compares the counts bin by bin.
    input.control = chart::binCounts(longitudes(*request.control), request.bins);
    input.controlName = request.control->baseDirectory();
    std::string error;
    const auto test = stats::homogeneityTest(input.counts, *input.control, error);
    // If the test cannot be made the command fails with its reason, and no picture is returned
    // without the result.
    if (!test) fail(error);
    char line[200];
    // Formatted once, so the note in the picture and the line in the report give the same figures.
    std::snprintf(line, sizeof line, "chi-square %.4f, %d degrees of freedom, p = %.6g", test->chiSquare,
                  test->degreesOfFreedom, test->pValue);
    input.notes.push_back(std::string("Test of homogeneity of the two samples: ") + line);
    report << "homogeneity of " << base.baseDirectory() << " and " << request.control->baseDirectory() << ": "
           << line << "\n";
    // Five is the customary lower limit for expected counts in a chi-square test. Below it the
    // result is still given, with a warning in both places.
    if (test->smallestExpected < 5.0) {
      const std::string rough = "some expected counts are below 5: the chi-square approximation is rough there";
      input.notes.push_back("Note: " + rough + ".");
      report << "note: " << rough << "\n";
    }
  }
  return chart::drawHistogram(input);
}

}  // namespace planets::tools
