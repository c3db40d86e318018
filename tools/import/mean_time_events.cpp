/*
 * Recomputes the UT of events entered in local mean time when the longitude of their town changes,
 * from the local date and time kept beside them. follow() walks the kept times, looks up each
 * event by its id and rewrites both the event and the kept copy of its UT. It needs a transaction
 * opened by the caller, since it may have written some events before it reports a refusal for
 * another. completeLeftTownsMoves() runs the same pass for towns named in marks left by an import
 * that did not finish, and removes the marks once the files are closed.
 */
#include "tools/import/mean_time_events.h"

#include <cstring>

#include "files/towns_move.h"

#include "tools/import/event_time.h"
#include "tools/import/input_layouts.h"
#include "tools/text_fields.h"

namespace planets::tools {

namespace {

// The kept time as an events row would give it, for the same conversion as
// an import: a local midnight is kept as the bytes of "no time".
std::string keptTimeText(const EnteredTime& kept) {
  // formatTimeOfDay gives an empty string for midnight, which the conversion would read as no time
  // at all, so the midnight is spelled out.
  const std::string time = formatTimeOfDay(kept.time);
  return time.empty() ? "00:00:00" : time;
}

}  // namespace

MeanTimeEvents::MeanTimeEvents(Base& base) {
  // Without kept local times no event was entered in LMT: the events file
  // (a host's, perhaps) is left alone.
  if (!LocalTimes(base, false).exists()) return;
  // events_ is opened before kept_, so a transaction commits the events first; follow() relies on
  // this to recognise a half-finished commit. A null kept_ tells the other methods that there is
  // nothing to do.
  events_ = base.open(kEventsFileName);
  // follow() copies kEventRecordLength bytes back into the record buffer, so another length must
  // stop here.
  if (events_->recordLength() != kEventRecordLength) {
    fail(events_->name() + ": records of " + std::to_string(events_->recordLength()) +
         " bytes, not the events planets-db writes (see docs/record-files.md)");
  }
  kept_ = std::make_unique<LocalTimes>(base, false);
}

MeanTimeEvents::~MeanTimeEvents() {
  if (events_ && events_->isOpen()) events_->close();
}

MeanTimeEvents::Moved MeanTimeEvents::follow(
    const std::bitset<65536>& towns, const std::function<std::optional<std::int64_t>(std::uint16_t)>& longitudeOf,
    std::vector<Refusal>& refusals, std::vector<Refusal>& warnings) {
  Moved moved;
  if (!kept_) return moved;
  kept_->forEach([&](std::int32_t eventId, const EnteredTime& kept) {
    if (!needsLongitude(kept.zone) || !kept.hasTime()) return;
    std::uint8_t key[4];
    storeI32(key, eventId);
    events_->setKey(0);
    events_->makeKey(key);
    const std::int16_t found = events_->getEqual();
    // A kept time can outlive its event; such an entry is passed over.
    if (found == kNoSuchKey) return;
    if (found != kOk) fail(events_->name() + ": lookup failed, " + describeStatus(found));
    EventRecord event;
    // The record is copied out of the buffer, and the lookup leaves the file positioned on it for
    // the update() below. longitudeOf must therefore not move the position in the events file.
    event.assign(events_->recordBuffer(), events_->dataLength());
    const std::uint16_t town = event.townNumber();
    if (town == 0 || !towns.test(town)) return;

    const std::string date = formatHistoricalDate(kept.date);
    const std::string time = keptTimeText(kept);
    const std::string entered = "event_id " + std::to_string(eventId) + " (" + date + " " + time + " LMT)";
    EventTimeFields fields;
    fields.date = date;
    fields.time = time;
    fields.zone = kept.zone;
    fields.longitudeArcseconds = longitudeOf(town);
    std::vector<FieldMessage> errors;
    const auto ut = convertEventTime(converter_, fields, AmbiguousChoice::Refuse, errors);
    if (!ut) {
      // A refusal doesn't stop the walk, so the caller gets the messages for all the events at
      // once.
      for (const FieldMessage& e : errors) {
        refusals.push_back({town, "town " + std::to_string(town) + " moves " + entered +
                                      ", whose UT then cannot be stored: " + e.message});
      }
      return;
    }

    // Example: noon LMT at 15 degrees east is 11:00 UT, and at 30 degrees east 10:00 UT. An event
    // and kept copy both at 11:00 are moved to 10:00. An event at 10:00 with a kept copy at 11:00
    // was already moved, so only the copy is brought up to date. An event at 10:30 matches neither
    // and is left alone.
    const bool keptCurrent = kept.utDate == event.eventDate() && kept.utTime == event.eventTime();
    const bool eventAtTown = ut->utDate == event.eventDate() && ut->utTime == event.eventTime();
    if (!keptCurrent && !eventAtTown) return;  // changed by a host: its UT stands
    if (!eventAtTown) {
      for (const FieldMessage& w : ut->warnings) warnings.push_back({town, entered + ": " + w.message});
      event.setEventDate(ut->utDate);
      event.setEventTime(ut->utTime);
      std::memcpy(events_->recordBuffer(), event.data(), kEventRecordLength);
      if (const std::int16_t status = events_->update(); status != kOk) {
        fail(events_->name() + ": writing " + entered + " failed, " + describeStatus(status) +
             "\nnothing was written (the import was rolled back)");
      }
      ++moved.events;
      moved.towns.set(town);
    }
    // The local date, time and zone stay as entered; only the UT they were last converted to
    // changes, so a later move can start from them again.
    EnteredTime now = kept;
    now.utDate = ut->utDate;
    now.utTime = ut->utTime;
    bool changed = false;
    if (const std::int16_t status = kept_->put(eventId, now, changed); status != kOk) {
      fail(kept_->name() + ": keeping the local time of " + entered + " failed, " + describeStatus(status) +
           "\nnothing was written (the import was rolled back)");
    }
    // An event moved just now is already counted in moved.events, so keptTimes counts only entries
    // whose event needed no change.
    if (changed && eventAtTown) {
      ++moved.keptTimes;
      moved.towns.set(town);
    }
  });
  return moved;
}

void MeanTimeEvents::close() {
  if (!kept_) return;
  closeOrFail(*events_);
  kept_->close();
}

std::string MeanTimeEvents::eventsName() const { return events_ ? events_->name() : std::string(kEventsFileName); }

void completeLeftTownsMoves(Base& base, std::ostream& err) {
  LeftTownsMoves left(base.baseDirectory());
  left.removeLitter();
  if (left.empty()) return;
  std::bitset<65536> towns;
  for (const LeftTownsMoves::Mark& mark : left.marks()) {
    // An unreadable mark ends the run before any file is opened, because its towns are unknown.
    if (!mark.problem.empty()) {
      fail(mark.path + ": not a towns import's mark that planets-db can read (" + mark.problem +
           "); see that the events entered in LMT at the towns hold their town's UT, then remove it");
    }
    for (const std::uint16_t town : mark.towns) towns.set(town);
  }

  // The towns first: the transaction commits the files in the order they
  // were opened, and the towns (only read) hold nothing to commit.
  std::unique_ptr<RecordFile> townsFile = base.open(kTownsFileName);
  MeanTimeEvents::Moved moved;
  {
    MeanTimeEvents events(base);
    if (townsFile->beginTransaction() != kOk) {
      fail(townsFile->name() + ": the transaction cannot begin, " + describeStatus(townsFile->lastStatus()));
    }
    // Declared after events, so on an early exit the transaction is aborted before the events file
    // is closed.
    struct AbortUnlessEnded {
      RecordFile& file;
      bool ended = false;
      ~AbortUnlessEnded() {
        if (!ended) file.abortTransaction();
      }
    } transaction{*townsFile};
    const auto longitudeOf = [&](std::uint16_t town) -> std::optional<std::int64_t> {
      std::uint8_t key[2];
      storeU16(key, town);
      townsFile->setKey(0);
      townsFile->makeKey(KeyPart(key, 2));
      const std::int16_t status = townsFile->getEqual();
      // No longitude is passed on for a town that is no longer in the file.
      if (status == kNoSuchKey) return std::nullopt;
      if (status != kOk) fail(townsFile->name() + ": lookup failed, " + describeStatus(status));
      TownRecord t;
      t.assign(townsFile->recordBuffer(), townsFile->dataLength());
      return angleSeconds(t.longitude());
    };
    std::vector<MeanTimeEvents::Refusal> refusals;
    std::vector<MeanTimeEvents::Refusal> warnings;
    moved = events.follow(towns, longitudeOf, refusals, warnings);
    if (!refusals.empty()) {
      std::string text = left.marks().front().path + ": a towns import that ended before its commits had landed "
                         "cannot be completed:";
      for (const auto& r : refusals) text += "\n" + r.message;
      fail(text + "\nnothing was written");
    }
    // Set before the call, so that a failed endTransaction() is not followed by an abort.
    transaction.ended = true;
    if (townsFile->endTransaction() != kOk) {
      fail(events.eventsName() + ": the events of a towns import that ended early cannot be stored, " +
           describeStatus(townsFile->lastStatus()));
    }
    events.close();
    for (const auto& w : warnings) err << "planets-db: " << events.eventsName() << ": " << w.message << "\n";
  }
  closeOrFail(*townsFile);
  // The marks go last: after a failure further up they are still there, and the next run repeats
  // the pass. Repeating is harmless, as events already at their town's UT are not written again.
  const std::string removed = left.removeAll();
  err << "planets-db: " << base.pathOf(kEventsFileName)
      << ": a towns import of this base ended while it stored its towns and the events entered in LMT at them; "
         "those events now have the UT of their town's longitude as stored ("
      << moved.events << (moved.events == 1 ? " event" : " events") << " moved now";
  if (moved.keptTimes != 0) err << ", " << moved.keptTimes << " kept local times brought in line";
  err << ")\n";
  if (!removed.empty()) err << "planets-db: " << removed << "\n";
}

}  // namespace planets::tools
