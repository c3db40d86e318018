/*
 * Turns text rows into binary records and stores them by key 0, inserting new ones and updating
 * those that differ. Each row goes through a reader that logs bad fields, and a builder makes a
 * pending record from the good ones; the pending records are then checked against each other and,
 * for events, against the stored file. All these stages share one error list, which is raised just
 * before the first write. From there on a log of finished writes takes over, so that a failure can
 * be rolled back.
 */
#include "tools/importer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

#include "files/cp866.h"
#include "tools/input_layouts.h"
#include "tools/text_fields.h"

namespace planets::tools {

namespace {

// One record ready to be written, with the row it came from.
struct PendingRecord {
  // Carried along so that later stages, the duplicate check and the writes, can still name the
  // input line.
  int line = 0;
  std::vector<std::uint8_t> bytes;
  // The leading bytes of the record: two for a town number, four for an event id. For an object
  // the whole record serves.
  std::vector<std::uint8_t> key0;  // key 0 value as stored
};

// Collects the messages of the wrong rows; the import stops only after all
// rows have been looked at, so one run shows every mistake.
class RowErrors {
 public:
  explicit RowErrors(std::string source) : source_(std::move(source)) {}
  void add(int line, const std::string& field, const std::string& message) {
    // Counted even when the text is not kept, so that raise() can tell how many were left out:
    // with 53 errors it shows 50 and "... and 3 more".
    ++count_;
    if (messages_.size() < kShown) {
      messages_.push_back(source_ + ": line " + std::to_string(line) +
                          (field.empty() ? "" : ": field \"" + field + "\"") + ": " + message);
    }
  }
  bool any() const { return count_ != 0; }
  [[noreturn]] void raise() const {
    std::string text;
    for (const auto& m : messages_) text += (text.empty() ? "" : "\n") + m;
    if (count_ > messages_.size()) text += "\n... and " + std::to_string(count_ - messages_.size()) + " more";
    text += "\nnothing was written";
    fail(text);
  }

 private:
  static constexpr std::size_t kShown = 50;
  std::string source_;
  std::vector<std::string> messages_;
  std::size_t count_ = 0;
};

// Field readers: each returns nothing after recording the error.
class RowReader {
 public:
  RowReader(const TableRow& row, RowErrors& errors) : row_(row), errors_(errors) {}

  bool has(const std::string& column) const { return !row_.field(column).empty(); }

  // An empty optional field reads as 0 and not as nothing, because nothing means that an error was
  // recorded. An event row without a town therefore gets town 0, its own place.
  std::optional<std::int64_t> integer(const std::string& column, std::int64_t minimum, std::int64_t maximum,
                                      bool required) {
    const std::string_view text = row_.field(column);
    if (text.empty()) {
      if (required) errors_.add(row_.line, column, "missing");
      return required ? std::nullopt : std::optional<std::int64_t>(0);
    }
    std::string error;
    auto v = parseInteger(text, minimum, maximum, error);
    if (!v) errors_.add(row_.line, column, error);
    return v;
  }

  std::optional<PackedAngle> angle(const std::string& column, int limit) {
    const std::string_view text = row_.field(column);
    if (text.empty()) {
      errors_.add(row_.line, column, "missing");
      return std::nullopt;
    }
    std::string error;
    auto v = parseAngle(text, limit, error);
    if (!v) errors_.add(row_.line, column, error);
    return v;
  }

  std::optional<PackedDate> date(const std::string& column) {
    const std::string_view text = row_.field(column);
    if (text.empty()) {
      errors_.add(row_.line, column, "missing");
      return std::nullopt;
    }
    std::string error;
    auto v = parseHistoricalDate(text, error);
    if (!v) errors_.add(row_.line, column, error);
    return v;
  }

  // Empty text is not reported as missing here: it goes to the parser, which accepts it, since an
  // event may have no time of day.
  std::optional<PackedTime> time(const std::string& column) {
    std::string error;
    auto v = parseTimeOfDay(row_.field(column), error);
    if (!v) errors_.add(row_.line, column, error);
    return v;
  }

  std::optional<std::string> cp866Name(const std::string& column, std::size_t maxLength) {
    const std::string_view text = row_.field(column);
    if (text.empty()) {
      errors_.add(row_.line, column, "missing");
      return std::nullopt;
    }
    auto v = utf8ToCp866(text);
    if (!v) {
      errors_.add(row_.line, column, "holds a character that code page 866 lacks (or is not UTF-8)");
      return std::nullopt;
    }
    // Measured after the conversion, where a character takes one byte. A Cyrillic letter, two
    // bytes in UTF-8, counts once.
    if (v->size() > maxLength) {
      errors_.add(row_.line, column, "longer than " + std::to_string(maxLength) + " characters");
      return std::nullopt;
    }
    return v;
  }

  int line() const { return row_.line; }
  RowErrors& errors() { return errors_; }

 private:
  // Both are references: the row and the error list must outlive the reader.
  const TableRow& row_;
  RowErrors& errors_;
};

constexpr std::int64_t kInt32Min = -2147483648LL;
constexpr std::int64_t kInt32Max = 2147483647LL;

std::optional<PendingRecord> townRecord(RowReader& r) {
  const auto number = r.integer("town", 1, 65535, true);
  const auto name = r.cp866Name("name", kTownNameMaxLength);
  const auto latitude = r.angle("latitude", 90);
  const auto longitude = r.angle("longitude", 180);
  // Tested only after all four fields were read, so that a row with several mistakes reports each
  // of them in one run.
  if (!number || !name || !latitude || !longitude) return std::nullopt;
  TownRecord t;
  setTownNumber(t, static_cast<std::uint16_t>(*number));
  setTownNameCp866(t, *name);
  t.setLatitude(*latitude);
  t.setLongitude(*longitude);
  PendingRecord p{r.line(), std::vector<std::uint8_t>(t.bytes.begin(), t.bytes.end()), {}};
  // Key 0 is the town number, taken from the record's first two bytes as stored; keyText reads it
  // back the same way.
  p.key0.assign(t.bytes.begin(), t.bytes.begin() + 2);
  return p;
}

std::optional<PendingRecord> objectRecord(RowReader& r) {
  const auto number = r.integer("object", kInt32Min, kInt32Max, true);
  if (!number) return std::nullopt;
  // The record carries nothing but the object number, the rest being zero, and the same bytes
  // double as its key.
  std::vector<std::uint8_t> bytes(kObjectRecordLength, 0);
  storeI32(bytes.data(), static_cast<std::int32_t>(*number));
  PendingRecord p{r.line(), bytes, bytes};
  return p;
}

std::optional<PendingRecord> eventRecord(RowReader& r) {
  const auto object = r.integer("object", kInt32Min, kInt32Max, true);
  const auto number = r.integer("event", 0, 65535, true);
  const auto id = r.integer("event_id", kInt32Min, kInt32Max, true);
  const auto date = r.date("date");
  const auto time = r.time("time");
  const auto town = r.integer("town", 0, 65535, false);
  // The program takes the place from the event's own coordinates when the
  // town number is 0, so they must be there; with a town they are optional
  // and kept as given.
  std::optional<PackedAngle> latitude = PackedAngle{};
  // Starts as a zero angle, not as nothing: a coordinate left out beside a town must pass the test
  // for failed fields below and is stored as 0.
  std::optional<PackedAngle> longitude = PackedAngle{};
  // A town field that failed to parse does not count as an own place, so its error does not bring
  // along needless "missing" errors for the coordinates.
  const bool ownPlace = town && *town == 0;
  if (ownPlace || r.has("latitude")) latitude = r.angle("latitude", 90);
  if (ownPlace || r.has("longitude")) longitude = r.angle("longitude", 180);
  if (!object || !number || !id || !date || !time || !town || !latitude || !longitude) return std::nullopt;
  EventRecord e;
  e.setEventId(static_cast<std::int32_t>(*id));
  setEventObjectNumber(e, static_cast<std::int32_t>(*object));
  e.setEventDate(*date);
  e.setEventTime(*time);
  setEventNumber(e, static_cast<std::uint16_t>(*number));
  e.setTownNumber(static_cast<std::uint16_t>(*town));
  e.setLatitude(*latitude);
  e.setLongitude(*longitude);
  PendingRecord p{r.line(), std::vector<std::uint8_t>(e.bytes.begin(), e.bytes.end()), {}};
  // The event id fills the first four bytes. The check against stored events relies on this too
  // when it reads the stored id from the start of the record buffer.
  p.key0.assign(e.bytes.begin(), e.bytes.begin() + 4);
  return p;
}

std::string keyText(InputKind kind, const std::vector<std::uint8_t>& key0) {
  switch (kind) {
    case InputKind::Towns: return "town " + std::to_string(loadU16(key0.data()));
    case InputKind::Objects: return "object " + std::to_string(loadI32(key0.data()));
    case InputKind::Events: return "event_id " + std::to_string(loadI32(key0.data()));
  }
  return {};
}

const char* keyColumn(InputKind kind) {
  switch (kind) {
    case InputKind::Towns: return "town";
    case InputKind::Objects: return "object";
    case InputKind::Events: return "event_id";
  }
  return "";
}

// Refuses a file whose records are not of the tool's layout.
void checkLayout(RecordFile& file, InputKind kind) {
  // Both tables are indexed by the value of InputKind, so their order must follow the enum. Events
  // need a second key because importRows looks them up by object and event number through key 1.
  static constexpr std::uint16_t kLengths[] = {kTownRecordLength, kObjectRecordLength, kEventRecordLength};
  static constexpr std::uint8_t kKeys[] = {1, 1, 2};
  const auto k = static_cast<std::size_t>(kind);
  if (file.recordLength() != kLengths[k] || file.keyCount() < kKeys[k]) {
    fail(file.name() + ": records of " + std::to_string(file.recordLength()) + " bytes with " +
         std::to_string(file.keyCount()) + " keys, not the layout planets-db writes (" +
         std::to_string(kLengths[k]) + " bytes, see docs/record-files.md)");
  }
}

// What a write did, so that it can be undone.
struct UndoEntry {
  // Enough to find the record again: an inserted one is deleted, an updated one gets its previous
  // bytes back.
  std::vector<std::uint8_t> key0;
  bool inserted = false;
  std::vector<std::uint8_t> previous;  // for an update
};

// Puts the file back as it was before the writes in `log`, newest first.
// Returns false when that fails too.
bool undo(RecordFile& file, const std::vector<UndoEntry>& log) {
  bool ok = true;
  for (auto it = log.rbegin(); it != log.rend(); ++it) {
    file.setKey(0);
    file.makeKey(it->key0.data());
    // The lookup makes the record current, which the delete or update after it acts on. A failure
    // is noted but does not end the loop, so that as many records as possible are put back.
    if (file.perform(kOpGetEqual) != kStatusOk) {
      ok = false;
      continue;
    }
    if (it->inserted) {
      if (file.deleteRecord() != kStatusOk) ok = false;
    } else {
      std::memcpy(file.recordBuffer(), it->previous.data(), file.recordLength());
      if (file.update() != kStatusOk) ok = false;
    }
  }
  return ok;
}

}  // namespace

const std::vector<std::string>& inputColumns(InputKind kind) {
  // Static, so the reference handed out stays valid for the whole run.
  static const std::vector<std::string> kTowns = {"town", "name", "latitude", "longitude"};
  static const std::vector<std::string> kObjects = {"object"};
  static const std::vector<std::string> kEvents = {"object", "event", "event_id", "date",
                                                   "time",   "town",  "latitude", "longitude"};
  switch (kind) {
    case InputKind::Towns: return kTowns;
    case InputKind::Objects: return kObjects;
    case InputKind::Events: return kEvents;
  }
  return kObjects;
}

const char* inputFileName(InputKind kind) {
  switch (kind) {
    case InputKind::Towns: return kTownsFileName;
    case InputKind::Objects: return kObjectsFileName;
    case InputKind::Events: return kEventsFileName;
  }
  return "";
}

ImportSummary importRows(Base& base, InputKind kind, const std::vector<TableRow>& rows,
                         const std::string& source, std::ostream& warnings) {
  RowErrors errors(source);

  // 1. Every field of every row.
  std::vector<PendingRecord> records;
  // Rows with a bad field yield no record and so take no part in the later checks; the errors
  // found there concern well-formed rows only.
  for (const TableRow& row : rows) {
    RowReader reader(row, errors);
    std::optional<PendingRecord> p;
    switch (kind) {
      case InputKind::Towns: p = townRecord(reader); break;
      case InputKind::Objects: p = objectRecord(reader); break;
      case InputKind::Events: p = eventRecord(reader); break;
    }
    if (p) records.push_back(std::move(*p));
  }

  // 2. Keys repeated inside the input: which row should win is not clear,
  //    so neither does.
  std::map<std::vector<std::uint8_t>, int> seenKey0;
  // Object number and event number, the pair that key 1 holds. Two rows with ids 9 and 10 that
  // both claim object 5 event 1 pass the key 0 check and are caught by this one.
  std::map<std::pair<std::int32_t, std::uint16_t>, int> seenKey1;
  for (const PendingRecord& p : records) {
    if (auto [it, fresh] = seenKey0.emplace(p.key0, p.line); !fresh) {
      errors.add(p.line, keyColumn(kind), keyText(kind, p.key0) + " already on line " + std::to_string(it->second));
    }
    if (kind == InputKind::Events) {
      EventRecord e;
      e.assign(p.bytes.data(), p.bytes.size());
      const auto key1 = std::make_pair(eventObjectNumber(e), eventNumber(e));
      if (auto [it, fresh] = seenKey1.emplace(key1, p.line); !fresh) {
        errors.add(p.line, "event",
                   "object " + std::to_string(key1.first) + " event " + std::to_string(key1.second) +
                       " already on line " + std::to_string(it->second));
      }
    }
  }

  std::unique_ptr<RecordFile> file = base.open(inputFileName(kind));
  // Must come before the writes: they copy as many bytes as the file's own record length out of
  // each pending record, which is right only if the two lengths agree.
  checkLayout(*file, kind);

  // 3. Events against the stored ones: an object's event number belongs to
  //    one event id; a row that would give it to a second one is refused
  //    (key 1 holds no duplicates, and the program would find only one).
  if (kind == InputKind::Events) {
    std::unique_ptr<RecordFile> towns = base.open(kTownsFileName);
    for (const PendingRecord& p : records) {
      EventRecord e;
      e.assign(p.bytes.data(), p.bytes.size());
      std::uint8_t objectBytes[4];
      std::uint8_t numberBytes[2];
      storeI32(objectBytes, eventObjectNumber(e));
      storeU16(numberBytes, eventNumber(e));
      file->setKey(1);
      file->makeKey(objectBytes, numberBytes);
      const std::int16_t status = file->perform(kOpGetEqual);
      if (status == kStatusOk) {
        const std::int32_t storedId = loadI32(file->recordBuffer());
        // The same id means that the row updates this very event, which is allowed. Only another
        // id is a collision.
        if (storedId != e.eventId()) {
          errors.add(p.line, "event",
                     "object " + std::to_string(eventObjectNumber(e)) + " event " + std::to_string(eventNumber(e)) +
                         " is stored with event_id " + std::to_string(storedId) + ", not " +
                         std::to_string(e.eventId()));
        }
      } else if (status != kStatusKeyNotFound) {
        fail(file->name() + ": lookup failed, " + describeStatus(status));
      }
      if (e.townNumber() != 0) {
        std::uint8_t townBytes[2];
        storeU16(townBytes, e.townNumber());
        towns->setKey(0);
        towns->makeKey(townBytes);
        // Only a warning: the event is stored with its town number all the same.
        if (towns->perform(kOpGetEqual) == kStatusKeyNotFound) {
          warnings << source << ": line " << p.line << ": town " << e.townNumber() << " is not in "
                   << towns->name() << " (the program then takes longitude and latitude 0)\n";
        }
      }
    }
    closeOrFail(*towns);
  }

  // The last point at which nothing has been written. Errors from the fields, the repeated keys
  // and the stored events are raised together here.
  if (errors.any()) errors.raise();

  // 4. The writes, undone should one of them fail.
  ImportSummary summary;
  std::vector<UndoEntry> log;
  const std::uint16_t length = file->recordLength();
  for (const PendingRecord& p : records) {
    file->setKey(0);
    file->makeKey(p.key0.data());
    const std::int16_t found = file->perform(kOpGetEqual);
    std::int16_t status = kStatusOk;
    if (found == kStatusOk) {
      // Zero-filled to the full length, so a stored record that comes back shorter is compared,
      // and if need be restored, as if padded with zeros.
      std::vector<std::uint8_t> previous(length, 0);
      std::memcpy(previous.data(), file->recordBuffer(), std::min<std::size_t>(file->dataLength(), length));
      // An identical record is neither written nor logged, so importing the same rows twice
      // reports them all as unchanged the second time.
      if (previous == p.bytes) {
        ++summary.unchanged;
        continue;
      }
      std::memcpy(file->recordBuffer(), p.bytes.data(), length);
      status = file->update();
      if (status == kStatusOk) {
        // Logged only after the write succeeded: undo must not touch the record whose write
        // failed. The old bytes are moved into the log, so previous is not to be used after this.
        log.push_back({p.key0, false, std::move(previous)});
        ++summary.updated;
      }
    } else if (found == kStatusKeyNotFound) {
      std::memcpy(file->recordBuffer(), p.bytes.data(), length);
      status = file->insert();
      if (status == kStatusOk) {
        log.push_back({p.key0, true, {}});
        ++summary.added;
      }
    } else {
      // A lookup that failed for another reason than a missing key is handled like a failed write,
      // so the records written before it are put back as well.
      status = found;
    }
    if (status != kStatusOk) {
      // Has to run before the close, since it works through the same open file. Its result decides
      // which of the two endings the message gets.
      const bool restored = undo(*file, log);
      file->close();
      fail(source + ": line " + std::to_string(p.line) + ": writing " + keyText(kind, p.key0) + " to " +
           file->name() + " failed, " + describeStatus(status) +
           (restored ? "\nthe records written before were put back: nothing was changed"
                     : "\nputting back the records written before failed too: check the file"));
    }
  }
  closeOrFail(*file);
  return summary;
}

}  // namespace planets::tools
