/*
 * Turns records stored in a base into SVG pictures: a wheel for one object and event, and a
 * histogram of one body's longitudes over a base, with a control base over it on request.
 * chartWheel reads the position records first, then gathers event, local time, name and place
 * around them into one WheelInput; plotHistogram fills its input with bin counts. The wheel's
 * date, time and coordinates come from the snapshot in the first position record, not from the
 * event as it stands now, so they match the longitudes drawn.
 */
#include "tools/chart_pictures.h"

#include <array>
#include <cstdio>
#include <optional>
#include <set>
#include <vector>

#include "astro/houses/houses.h"
#include "chart/histogram.h"
#include "chart/wheel.h"
#include "files/cp866.h"
#include "files/file_set.h"
#include "run/file_keys.h"
#include "run/object_step.h"
#include "stats/homogeneity.h"
#include "tools/body_names.h"
#include "tools/finder.h"
#include "tools/input_layouts.h"
#include "tools/local_times.h"
#include "tools/object_names.h"
#include "tools/text_fields.h"

namespace planets::tools {

namespace {

// Systems that put the Ascendant on cusp 1 and the Midheaven on cusp 10.
const std::set<int> kAxesOnCusps = {kRegiomontanus, kCampanus, kPlacidus, kTopocentric, kKoch, kPorphyry};

// Planet numbers start at 1 and the array at 0, so number 1 takes entry 0 and number 15 the last.
// A cusp-kind code is labelled Vx whatever its number, which works because chartWheel puts cusps 1
// to 12 elsewhere before it asks for a glyph.
std::string glyphOf(BodyCode code) {
  static const std::array<const char*, 15> kGlyphs = {
      "\u2609", "\u263D", "\u263F", "\u2640", "\u2295", "\u2642", "\u2643", "\u2644",
      "\u2645", "\u2646", "\u2647", "\u260A", "\u26B8", "7y",     "Sp"};
  const int number = bodyNumber(code);
  if (bodyKind(code) == kPlanetKind && number >= 1 && number <= 15) return kGlyphs[static_cast<std::size_t>(number - 1)];
  if (bodyKind(code) == kCuspKind) return "Vx";
  return "\u2605" + std::to_string(number);  // a star and its number
}

// The town's name is looked up through the event, but the coordinates are the snapshot's. Town
// number 0 means there is no town to name; a town that cannot be read is left out, and one whose
// name does not convert from code page 866 appears as "town" and its number.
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
  // Swaps a leading minus for a letter: "-33:52:00" with N and S becomes "33:52:00 S", and a text
  // without the minus keeps its digits and gets the first letter.
  const auto hemisphere = [](PackedAngle a, const char* plus, const char* minus) {
    std::string d = formatDms(a);
    const bool negative = !d.empty() && d.front() == '-';
    return (negative ? d.substr(1) : d) + " " + (negative ? minus : plus);
  };
  return place + hemisphere(s.latitude(), "N", "S") + ", " + hemisphere(s.longitude(), "E", "W");
}

}  // namespace

std::string chartWheel(Base& base, std::int32_t objectNumber, std::uint16_t eventNumber) {
  std::vector<PositionRecord> stored;
  {
    auto positions = base.open(kPositionsFileName);
    positions->setKey(0);
    const KeyValue object = KeyValue::i32(objectNumber);
    const KeyValue number = KeyValue::u16(eventNumber);
    const KeyValue first = KeyValue::u16(0);
    // Zero is the lowest value of the unsigned third key part, so the search lands on the first
    // record of this object and event, or on a later one if there is none.
    positions->makeKey(object, number, first);
    std::int16_t status = positions->getGreaterOrEqual();
    for (; status == kOk; status = positions->getNext()) {
      PositionRecord p;
      p.assign(positions->recordBuffer(), positions->dataLength());
      // Leaving here keeps status at kOk, so meeting the next object or event is not taken for a
      // read error below; running off the end of the file is accepted there as well.
      if (p.objectNumber() != objectNumber || p.eventNumber() != eventNumber) break;
      stored.push_back(p);
    }
    if (status != kOk && status != kNoMoreRecords) {
      fail(positions->name() + ": reading failed, " + describeStatus(status));
    }
    closeOrFail(*positions);
  }
  if (stored.empty()) {
    fail("nothing is stored for object " + std::to_string(objectNumber) + " at event " +
         std::to_string(eventNumber) + " (planets-db compute stores a chart)");
  }

  chart::WheelInput input;
  const PlaceTimeSnapshot snapshot = stored.front().snapshot();
  bool mixed = false;
  for (const PositionRecord& p : stored) {
    // One record whose snapshot differs in a single byte from the first is enough to add the note
    // about outdated results.
    mixed = mixed || p.snapshot().bytes != snapshot.bytes;
    const BodyCode code = p.bodyCode();
    const double longitude = packedAngleToDegrees(p.geoLongitude());
    const int number = bodyNumber(code);
    // Cusps 1 to 12 go to slots 0 to 11. Other codes, a cusp kind with another number included,
    // become bodies if they have a name and are dropped if not.
    if (bodyKind(code) == kCuspKind && number >= 1 && number <= 12) {
      input.cusps[static_cast<std::size_t>(number - 1)] = longitude;
    } else if (!bodyName(code).empty()) {
      input.bodies.push_back({code, glyphOf(code), bodyName(code), longitude});
    }
  }

  // The event as it is now, for the title and to tell whether the results are current.
  EventRecord event;
  {
    auto events = base.open(kEventsFileName);
    readEvent(*events, objectNumber, eventNumber, event);
    closeOrFail(*events);
  }
  const bool changed = event.eventDate() != snapshot.eventDate() || event.eventTime() != snapshot.eventTime();
  const std::string time = formatTimeOfDay(snapshot.eventTime());
  std::string when = formatHistoricalDate(snapshot.eventDate()) + (time.empty() ? ", no time" : " " + time + " UT");
  {
    // The local time it was entered in, while it still stands for this UT.
    LocalTimes kept(base, false);
    // The kept local time is shown only if its UT date and time both equal the snapshot's; after a
    // change to either side it would describe another moment than the wheel.
    const auto entered = kept.find(stored.front().eventId());
    if (entered && entered->utDate == snapshot.eventDate() && entered->utTime == snapshot.eventTime() &&
        !time.empty()) {
      when += " (" + formatHistoricalDate(entered->date) + " " + formatTimeOfDay(entered->time) + " " +
              entered->zone + ")";
    }
    kept.close();
  }
  {
    ObjectNames names(base, false);
    if (const auto name = names.find(objectNumber)) input.title.push_back(*name);
    names.close();
  }
  input.title.insert(input.title.end(), {"Object " + std::to_string(objectNumber) + ", event " + std::to_string(eventNumber) + " (id " +
                     std::to_string(stored.front().eventId()) + ")",
                 when,
                 placeText(base, event, snapshot),
                 "House system " + std::to_string(base.houseSystem())});

  const int system = base.houseSystem();
  if (kAxesOnCusps.count(system) != 0) {
    input.ascendant = input.cusps[0];
    input.midheaven = input.cusps[9];
  } else {
    // A record built in memory lends the house routine the snapshot's moment and place, so the
    // axes belong to the same frame as the stored longitudes. If houses cannot be computed there,
    // both axes stay unset and the 0° Aries note follows.
    PositionRecord frame;
    frame.setSnapshot(snapshot);
    frame.setBodyCode(makeBodyCode(kCuspKind, 1));
    if (housesComputable(frame)) {
      CuspTable table;
      fillHouseRecord(frame, system, table);
      input.ascendant = table.asc;
      input.midheaven = table.mc;
      input.axesFromFrame = true;
      input.notes.push_back("* Ascendant and Midheaven of the event's frame: house system " +
                            std::to_string(system) + " does not put them on cusps 1 and 10.");
    }
  }
  if (!input.ascendant) input.notes.push_back("No Ascendant stored: 0\u00B0 Aries is at the left.");
  if (mixed || changed) {
    input.notes.push_back("Some results were computed from another date, time or place than the event's; "
                          "planets-db compute brings them up to date.");
  }
  return chart::drawWheel(input);
}

std::string plotHistogram(Base& base, const PlotRequest& request, std::ostream& report) {
  // Takes the base as a parameter so that sample and control are read by the same rules. An empty
  // result ends the command, so neither binning nor the test meets an empty sample.
  const auto longitudes = [&](Base& b) {
    std::vector<double> values;
    for (const FoundPosition& f : findPositions(b, request.eventNumber, request.body, longitudeRange(0.0, 360.0), false)) {
      values.push_back(packedAngleToDegrees(f.longitude));
    }
    if (values.empty()) {
      fail(b.baseDirectory() + ": no " + bodyName(request.body) + " is stored at event " +
           std::to_string(request.eventNumber) + " (planets-db compute stores them)");
    }
    return values;
  };
  chart::HistogramInput input;
  input.counts = chart::binCounts(longitudes(base), request.bins);
  input.sampleName = base.baseDirectory();
  // Any bin count but 12 is titled as 10° steps, which holds for 36 (360 / 36 = 10); the caller
  // has to keep to these two.
  input.title = {bodyName(request.body) + " at event " + std::to_string(request.eventNumber) + ", by " +
                 (request.bins == 12 ? "sign" : "10\u00B0")};
  if (request.control != nullptr) {
    input.control = chart::binCounts(longitudes(*request.control), request.bins);
    input.controlName = request.control->baseDirectory();
    std::string error;
    const auto test = stats::homogeneityTest(input.counts, *input.control, error);
    if (!test) fail(error);
    char line[200];
    std::snprintf(line, sizeof line, "chi-square %.4f, %d degrees of freedom, p = %.6g", test->chiSquare,
                  test->degreesOfFreedom, test->pValue);
    input.notes.push_back(std::string("Test of homogeneity of the two samples: ") + line);
    report << "homogeneity of " << base.baseDirectory() << " and " << request.control->baseDirectory() << ": "
           << line << "\n";
    // Five expected counts a cell is the usual rule of thumb for the chi-square approximation. The
    // result stands, but the warning goes both under the picture and to the report.
    if (test->smallestExpected < 5.0) {
      const std::string rough = "some expected counts are below 5: the chi-square approximation is rough there";
      input.notes.push_back("Note: " + rough + ".");
      report << "note: " << rough << "\n";
    }
  }
  return chart::drawHistogram(input);
}

}  // namespace planets::tools
