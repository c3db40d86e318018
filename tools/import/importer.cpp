#include "tools/import/importer.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <bitset>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "files/towns_move.h"
#include "tools/import/input_layouts.h"
#include "tools/interrupt.h"
#include "tools/local_times.h"
#include "tools/object_names.h"
#include "tools/import/mean_time_events.h"
#include "tools/import/row_time.h"
#include "tools/text_fields.h"
#include "tools/transliteration.h"

namespace planets::tools {

namespace {

constexpr std::size_t kShownErrors = 20;
constexpr int kShownTownWarnings = 20;

// Collects the messages of the wrong rows; the import reads on after a wrong
// row, so one run shows every mistake (the first kShownErrors of them, then
// their number).
class RowErrors {
 public:
  explicit RowErrors(std::string source) : source_(std::move(source)) {}
  void add(int line, const std::string& field, const std::string& message) {
    ++count_;
    if (messages_.size() < kShownErrors) {
      messages_.push_back(source_ + ": line " + std::to_string(line) +
                          (field.empty() ? "" : ": field \"" + field + "\"") + ": " + message);
    }
  }
  // A refusal of the text itself (the reader stops there).
  void addInput(const std::string& message) {
    ++count_;
    messages_.push_back(source_ + ": " + message);
  }
  bool any() const { return count_ != 0; }
  std::string text() const {
    std::string text;
    for (const auto& m : messages_) text += (text.empty() ? "" : "\n") + m;
    if (count_ > messages_.size()) text += "\n... and " + std::to_string(count_ - messages_.size()) + " more";
    return text + "\nnothing was written";
  }

 private:
  std::string source_;
  std::vector<std::string> messages_;
  std::size_t count_ = 0;
};

// Field readers: each returns nothing after recording the error. A field
// that a message echoes is cut to a readable length.
class RowReader {
 public:
  RowReader(const TableRow& row, RowErrors& errors, const std::string& source, std::ostream& warnings)
      : row_(row), errors_(errors), source_(source), warnings_(warnings) {}

  bool has(const std::string& column) const { return !row_.field(column).empty(); }
  // The row gives the column, empty or not (a JSON null gives nothing).
  bool present(const std::string& column) const { return row_.fields.count(column) != 0; }

  std::optional<std::int64_t> integer(const std::string& column, std::int64_t minimum, std::int64_t maximum,
                                      bool required) {
    const std::string_view text = row_.field(column);
    if (text.empty()) {
      if (required) errors_.add(row_.line, column, "missing");
      return required ? std::nullopt : std::optional<std::int64_t>(0);
    }
    std::string error;
    auto v = parseInteger(text, minimum, maximum, error);
    if (!v) report(column, error);
    return v;
  }

  std::optional<PackedAngle> angle(const std::string& column, int limit) {
    const std::string_view text = row_.field(column);
    if (text.empty()) {
      missing(column);
      return std::nullopt;
    }
    std::string error;
    auto v = parseAngle(text, limit, error);
    if (!v) report(column, error);
    return v;
  }

  // The event's UT date and time from the row's date, time and zone.
  std::optional<EventTime> eventTime(RowTime& rowTime, std::optional<std::int64_t> town,
                                     std::optional<PackedAngle> ownLongitude) {
    std::vector<FieldMessage> messages;
    auto t = rowTime.convert(row_, town, ownLongitude, messages);
    for (const FieldMessage& m : messages) report(m.field, m.message);
    return t;
  }

  // A coordinate of exactly 0 made 0:00:01, with a warning.
  void nudge(PackedAngle& angle, const std::string& column) {
    if (const auto w = nudgeZeroCoordinate(angle, column)) warn(*w);
  }

  void warn(const FieldMessage& w) {
    warnings_ << source_ << ": line " << row_.line << ": field \"" << w.field << "\": " << w.message << "\n";
  }

  // A name in code page 866, letters it lacks written as plain ones.
  std::optional<Cp866Name> cp866Name(const std::string& column, std::size_t maxLength) {
    const std::string_view text = row_.field(column);
    if (text.empty()) {
      missing(column);
      return std::nullopt;
    }
    std::string refused;
    auto v = nameForCp866(text, refused);
    if (!v) {
      errors_.add(row_.line, column, "holds " + refused + ", which code page 866 cannot store");
      return std::nullopt;
    }
    if (v->cp866.size() > maxLength) {
      errors_.add(row_.line, column, "longer than " + std::to_string(maxLength) + " characters");
      return std::nullopt;
    }
    return v;
  }

  void refuse(const std::string& column, const std::string& message) { errors_.add(row_.line, column, message); }

  int line() const { return row_.line; }
  std::string_view field(const std::string& column) const { return row_.field(column); }

 private:
  void missing(const std::string& column) { errors_.add(row_.line, column, "missing"); }
  // The parsers quote the field whole; a long one is shown cut.
  void report(const std::string& column, std::string error) {
    const std::string_view text = row_.field(column);
    const std::string whole = "\"" + std::string(text) + "\"";
    if (const auto at = error.find(whole); at != std::string::npos) {
      error.replace(at, whole.size(), quotedForMessage(text));
    }
    errors_.add(row_.line, column, error);
  }

  const TableRow& row_;
  RowErrors& errors_;
  const std::string& source_;
  std::ostream& warnings_;
};

constexpr std::int64_t kInt32Min = -2147483648LL;
constexpr std::int64_t kInt32Max = 2147483647LL;

// One row made into the record to be written, with its keys: the unique key
// 0 of its file (4 bytes, a town's 2 zero-padded) and the second unique key
// of an event (object and event number; for the other kinds key 0 again).
struct PendingRecord {
  int line = 0;
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, 4> key0{};
  std::size_t key0Length = 4;  // 2 for a town
  std::array<std::uint8_t, 6> key1{};
  bool transliterated = false;  // a town whose name lost marks
  std::optional<EnteredTime> entered;  // events: the local time to keep
  std::optional<std::string> name;     // objects: the name to keep (empty: none); nothing: left as it is
};

std::optional<PendingRecord> townRecord(RowReader& r) {
  const auto number = r.integer("town", 1, 65535, true);
  const auto name = r.cp866Name("name", kTownNameMaxLength);
  auto latitude = r.angle("latitude", 90);
  auto longitude = r.angle("longitude", 180);
  if (!number || !name || !latitude || !longitude) return std::nullopt;
  r.nudge(*latitude, "latitude");
  r.nudge(*longitude, "longitude");
  TownRecord t;
  setTownNumber(t, static_cast<std::uint16_t>(*number));
  setTownNameCp866(t, name->cp866);
  t.setLatitude(*latitude);
  t.setLongitude(*longitude);
  PendingRecord p;
  p.line = r.line();
  p.bytes.assign(t.bytes.begin(), t.bytes.end());
  p.transliterated = name->transliterated;
  std::memcpy(p.key0.data(), t.bytes.data(), 2);
  p.key0Length = 2;
  std::memcpy(p.key1.data(), t.bytes.data(), 2);
  return p;
}

std::optional<PendingRecord> objectRecord(RowReader& r) {
  const auto number = r.integer("object", kInt32Min, kInt32Max, true);
  std::optional<std::string> name;
  if (r.present("name")) {
    name = std::string(r.field("name"));
    if (const std::string problem = nameProblem(*name); !problem.empty()) {
      r.refuse("name", problem);
      return std::nullopt;
    }
  }
  if (!number) return std::nullopt;
  PendingRecord p;
  p.line = r.line();
  p.name = std::move(name);
  p.bytes.assign(kObjectRecordLength, 0);
  storeI32(p.bytes.data(), static_cast<std::int32_t>(*number));
  std::memcpy(p.key0.data(), p.bytes.data(), 4);
  std::memcpy(p.key1.data(), p.bytes.data(), 4);
  return p;
}

// An event row's values: its fields as read, then the time converted to UT.
struct EventFields {
  std::int32_t object = 0;
  std::uint16_t number = 0;
  std::int32_t id = 0;
  std::uint16_t town = 0;
  PackedAngle latitude;
  PackedAngle longitude;
  EventTime time;  // UT, and the local time as entered
};

std::optional<EventFields> readEventFields(RowReader& r, RowTime& rowTime) {
  const auto object = r.integer("object", kInt32Min, kInt32Max, true);
  const auto number = r.integer("event", 0, 65535, true);
  const auto id = r.integer("event_id", kInt32Min, kInt32Max, true);
  const auto town = r.integer("town", 0, 65535, false);
  // The program takes the place from the event's own coordinates when the
  // town number is 0, so they must be there; with a town they are optional
  // and kept as given.
  std::optional<PackedAngle> latitude = PackedAngle{};
  std::optional<PackedAngle> longitude = PackedAngle{};
  const bool ownPlace = town && *town == 0;
  if (ownPlace || r.has("latitude")) latitude = r.angle("latitude", 90);
  if (ownPlace || r.has("longitude")) longitude = r.angle("longitude", 180);
  if (ownPlace && latitude && longitude) {
    r.nudge(*latitude, "latitude");
    r.nudge(*longitude, "longitude");
  }
  auto time = r.eventTime(rowTime, town, ownPlace ? longitude : std::nullopt);
  if (time) {
    for (const FieldMessage& w : time->warnings) r.warn(w);
  }
  if (!object || !number || !id || !time || !town || !latitude || !longitude) return std::nullopt;
  return EventFields{static_cast<std::int32_t>(*object), static_cast<std::uint16_t>(*number),
                     static_cast<std::int32_t>(*id), static_cast<std::uint16_t>(*town), *latitude, *longitude,
                     std::move(*time)};
}

PendingRecord eventRecord(int line, const EventFields& f) {
  EventRecord e;
  e.setEventId(f.id);
  setEventObjectNumber(e, f.object);
  e.setEventDate(f.time.utDate);
  e.setEventTime(f.time.utTime);
  setEventNumber(e, f.number);
  e.setTownNumber(f.town);
  e.setLatitude(f.latitude);
  e.setLongitude(f.longitude);
  PendingRecord p;
  p.line = line;
  p.bytes.assign(e.bytes.begin(), e.bytes.end());
  p.entered = f.time.entered;
  std::memcpy(p.key0.data(), e.bytes.data(), 4);
  std::memcpy(p.key1.data(), e.bytes.data() + kEventObjectOffset, 4);
  std::memcpy(p.key1.data() + 4, e.bytes.data() + kEventNumberOffset, 2);
  return p;
}

std::string keyText(InputKind kind, const PendingRecord& p) {
  switch (kind) {
    case InputKind::Towns: return "town " + std::to_string(loadU16(p.key0.data()));
    case InputKind::Objects: return "object " + std::to_string(loadI32(p.key0.data()));
    case InputKind::Events: return "event_id " + std::to_string(loadI32(p.key0.data()));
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

std::string eventPairText(const PendingRecord& p) {
  return "object " + std::to_string(loadI32(p.key1.data())) + " event " + std::to_string(loadU16(p.key1.data() + 4));
}

// Refuses a file whose records are not of the tool's layout.
void checkLayout(RecordFile& file, InputKind kind) {
  static constexpr std::uint16_t kLengths[] = {kTownRecordLength, kObjectRecordLength, kEventRecordLength};
  static constexpr std::uint8_t kKeys[] = {1, 1, 2};
  const auto k = static_cast<std::size_t>(kind);
  if (file.recordLength() != kLengths[k] || file.keyCount() < kKeys[k]) {
    fail(file.name() + ": records of " + std::to_string(file.recordLength()) + " bytes with " +
         std::to_string(file.keyCount()) + " keys, not the layout planets-db writes (" +
         std::to_string(kLengths[k]) + " bytes, see docs/record-files.md)");
  }
}

// The directory of one import's seen keys (below), locked by the import for
// as long as it runs. Its name carries the process id: an import killed with
// SIGKILL (or a machine that lost power) cannot remove it, and a later import
// removes such a directory when its process has ended and nobody holds its
// lock, so that the keys of a large file do not stay behind in the temporary
// directory.
class KeysDirectory {
 public:
  KeysDirectory() {
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    removeLeftOvers(temp);
    std::string pattern = (temp / (kPrefix + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) fail(pattern + ": no temporary directory for the import's keys");
    path_ = pattern;
    // While its lock file is locked, no other import takes the directory for
    // a left-over one; the lock goes with the process, however it ends. (The
    // directory itself is not locked: the engine locks it to create a file.)
    lockFd_ = ::open((path_ + "/" + kLockName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd_ >= 0) ::flock(lockFd_, LOCK_EX | LOCK_NB);
  }
  ~KeysDirectory() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    if (lockFd_ >= 0) ::close(lockFd_);
  }
  KeysDirectory(const KeysDirectory&) = delete;
  KeysDirectory& operator=(const KeysDirectory&) = delete;

  const std::string& path() const { return path_; }

 private:
  static constexpr const char* kPrefix = "planets-db-import-";
  static constexpr const char* kLockName = "LOCK";

  // Removes the directories of this user's imports that ended without
  // removing theirs: the process named is gone and its lock file is free (or
  // was never made: a process killed right after making the directory). A
  // directory whose process may still run, of another user, or that is not
  // a plain directory is left alone.
  static void removeLeftOvers(const std::filesystem::path& temp) {
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(temp, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      const std::size_t prefix = std::strlen(kPrefix);
      if (name.compare(0, prefix, kPrefix) != 0) continue;
      const std::size_t dash = name.find('-', prefix);
      if (dash == std::string::npos || dash == prefix || dash - prefix > 9 ||
          name.find_first_not_of("0123456789", prefix) != dash) {
        continue;
      }
      const auto pid = static_cast<pid_t>(std::stol(name.substr(prefix, dash - prefix)));
      if (pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
      const std::string path = it->path().string();
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
      const int fd = ::open((path + "/" + kLockName).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0 && errno != ENOENT) continue;
      if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
      }
      if (fd >= 0) ::close(fd);
    }
  }

  std::string path_;
  int lockFd_ = -1;
};

// The keys of the rows taken so far, with their lines, in a record file of
// their own in a temporary directory, so that a file of any size finds its
// repeated keys without holding them in memory. Record: key 0 (4 bytes),
// key 1 (6 bytes), line (4 bytes); both keys unique.
class SeenKeys {
 public:
  SeenKeys(RecordManager& engine, ErrorPolicy& policy) {
    file_ = std::make_unique<RecordFile>(directory_.path() + "/SEEN.KEY", engine, policy);
    file_->addKeySegment(1, 4, kKeyBinary);
    file_->addKeySegment(5, 6, kKeyBinary);
    if (file_->create(0, kLength, kInputPageSize) != kOk) {
      fail(file_->name() + ": cannot be created, " + describeStatus(file_->lastStatus()));
    }
    openOrFail(*file_);
  }
  ~SeenKeys() { file_->close(); }
  SeenKeys(const SeenKeys&) = delete;
  SeenKeys& operator=(const SeenKeys&) = delete;

  RecordFile& file() { return *file_; }

  // The line that gave key `k` this value before, or 0.
  int lineOf(std::uint16_t k, const std::uint8_t* value) {
    file_->setKey(k);
    file_->makeKey(KeyPart(value, k == 0 ? 4 : 6));
    const std::int16_t status = file_->getEqual();
    if (status == kOk) return loadI32(file_->recordBuffer() + 10);
    if (status != kNoSuchKey) fail(file_->name() + ": lookup failed, " + describeStatus(status));
    return 0;
  }

  void remember(const PendingRecord& p) {
    std::uint8_t* r = file_->recordBuffer();
    std::memcpy(r, p.key0.data(), 4);
    std::memcpy(r + 4, p.key1.data(), 6);
    storeI32(r + 10, p.line);
    if (file_->insert() != kOk) fail(file_->name() + ": insert failed, " + describeStatus(file_->lastStatus()));
  }

 private:
  static constexpr std::uint16_t kLength = 14;
  KeysDirectory directory_;  // before the file: removed after it is closed
  std::unique_ptr<RecordFile> file_;
};

// One import: its files, its transaction and what it has found so far.
// Files are opened in the order the transaction commits them: the seen keys
// first (a commit that fails there stores nothing), then for events the
// objects and the kept local times before the events, so that a process
// that dies between those commits leaves objects without their new events
// (harmless: a rerun of the import finds the objects and adds the events),
// never events whose object is missing, and kept local times that their
// events do not match yet (never used: export gives the event's UT). The
// kept local times (events) and the names (objects) are made, when missing,
// before the transaction begins: a server engine makes no file inside one.
// For objects the names commit before the objects: a name whose object a
// death left unstored is never shown (every reader starts from the object).
class Import {
 public:
  Import(Base& base, InputKind kind, std::string source, std::ostream& warnings, const ImportOptions& options)
      : base_(base),
        kind_(kind),
        source_(std::move(source)),
        warnings_(warnings),
        errors_(source_),
        seen_(base.engine().sqlite(), base.policy()),
        rowTime_(base, options.ambiguous) {
    if (kind_ == InputKind::Events) {
      objects_ = base.open(kObjectsFileName);
      checkLayout(*objects_, InputKind::Objects);
      // Made before the transaction when missing: a server engine creates
      // no file inside one (the schema change would commit it).
      kept_ = std::make_unique<LocalTimes>(base, true);
      loadTownNumbers(base);
    }
    if (kind_ == InputKind::Objects) names_ = std::make_unique<ObjectNames>(base, true);
    file_ = base.open(inputFileName(kind_));
    checkLayout(*file_, kind_);
    if (file_->beginTransaction() != kOk) {
      fail(file_->name() + ": the import's transaction cannot begin, " + describeStatus(file_->lastStatus()));
    }
    inTransaction_ = true;
  }

  // Rolls back what a failed or interrupted import wrote.
  ~Import() {
    if (inTransaction_) file_->abortTransaction();
    file_->close();
    if (objects_) objects_->close();
  }
  Import(const Import&) = delete;
  Import& operator=(const Import&) = delete;

  // One row: its fields read, checked against the rows before and the
  // stored records, and written; after a wrong row the rows are still read
  // and checked, but no more are written.
  void take(const TableRow& row) {
    RowReader reader(row, errors_, source_, warnings_);
    std::optional<PendingRecord> record = readRow(reader);
    if (!record || !checkRow(*record) || errors_.any()) return;
    writeRow(*record);
  }

  // After the last row: the text refused, an interrupt, a wrong row, or a
  // commit that fails each leave the files as they were.
  ImportSummary finish(const std::string& inputError, int lastLine) {
    if (!inputError.empty()) errors_.addInput(inputError);
    if (const int signal = pendingInterrupt(); signal != 0) interrupted(signal, lastLine);
    if (kind_ == InputKind::Towns && !errors_.any() && townLines_) moveMeanTimeEvents();
    if (const int signal = pendingInterrupt(); signal != 0) interrupted(signal, lastLine);
    if (errors_.any()) fail(errors_.text());
    markMeanTimeMove();
    inTransaction_ = false;
    if (file_->endTransaction() != kOk) commitFailed();
    closeOrFail(*file_);
    if (objects_) closeOrFail(*objects_);
    if (kept_) kept_->close();
    if (names_) names_->close();
    if (meanTime_) meanTime_->close();
    moveMark_.clear();
    reportWarnings();
    return summary_;
  }

  [[noreturn]] void interrupted(int signal, int lastLine) {
    const std::string where = lastLine == 0 ? " before the first row" : " after line " + std::to_string(lastLine);
    throw CommandError{interruptExitCode(signal), source_ + ": interrupted by " +
                                                      (signal == SIGINT ? "SIGINT" : "SIGTERM") + where +
                                                      "\nnothing was written"};
  }

 private:
  std::optional<PendingRecord> readRow(RowReader& r) {
    switch (kind_) {
      case InputKind::Towns: return townRecord(r);
      case InputKind::Objects: return objectRecord(r);
      case InputKind::Events: {
        std::optional<EventFields> fields = readEventFields(r, rowTime_);
        if (!fields) return std::nullopt;
        return eventRecord(r.line(), *fields);
      }
    }
    return std::nullopt;
  }

  // Keys repeated inside the input (which row should win is not clear, so
  // neither does) and, for events, an event number that an object has for
  // another event id already: key 1 holds no duplicates, and the program
  // would find only one.
  bool checkRow(const PendingRecord& p) {
    if (const int before = seen_.lineOf(0, p.key0.data()); before != 0) {
      errors_.add(p.line, keyColumn(kind_), keyText(kind_, p) + " already on line " + std::to_string(before));
      return false;
    }
    if (kind_ != InputKind::Events) {
      seen_.remember(p);
      return true;
    }
    if (const int before = seen_.lineOf(1, p.key1.data()); before != 0) {
      errors_.add(p.line, "event", eventPairText(p) + " already on line " + std::to_string(before));
      return false;
    }
    seen_.remember(p);
    file_->setKey(1);
    file_->makeKey(KeyPart(p.key1.data(), 4), KeyPart(p.key1.data() + 4, 2));
    const std::int16_t status = file_->getEqual();
    if (status == kOk) {
      const std::int32_t storedId = loadI32(file_->recordBuffer());
      if (storedId != loadI32(p.key0.data())) {
        errors_.add(p.line, "event",
                    eventPairText(p) + " is stored with event_id " + std::to_string(storedId) + ", not " +
                        std::to_string(loadI32(p.key0.data())));
        return false;
      }
    } else if (status != kNoSuchKey) {
      fail(file_->name() + ": lookup failed, " + describeStatus(status));
    }
    const std::uint16_t town = loadU16(p.bytes.data() + 18);
    if (town != 0 && !knownTowns_.test(town)) noteMissingTown(p.line, town);
    return true;
  }

  void writeRow(const PendingRecord& p) {
    if (p.transliterated && transliterated_++ == 0) firstTransliterated_ = p.line;
    if (kind_ == InputKind::Towns) {
      if (!townLines_) townLines_ = std::make_unique<std::vector<int>>(65536, 0);
      const std::uint16_t town = loadU16(p.key0.data());
      (*townLines_)[town] = p.line;
      importedTowns_.set(town);
    }
    if (kind_ == InputKind::Events) addObjectIfMissing(p);
    const std::int16_t status = put(*file_, KeyPart(p.key0.data(), p.key0Length), p.bytes);
    if (status != kOk) writeFailed(p.line, "writing " + keyText(kind_, p), file_->name(), status);
    if (kind_ == InputKind::Events) keepLocalTime(p);
    if (kind_ == InputKind::Objects && p.name) keepName(p);
  }

  // The object's name beside its record; an empty name removes the one kept.
  void keepName(const PendingRecord& object) {
    bool changed = false;
    const std::int16_t status = names_->put(loadI32(object.key0.data()), *object.name, changed);
    if (status != kOk) {
      writeFailed(object.line, "keeping the name of " + keyText(kind_, object), names_->name(), status);
    }
    if (changed) ++summary_.namesChanged;
  }

  // The local time as entered, kept beside the event; an event now given in
  // UT drops what was kept for it.
  void keepLocalTime(const PendingRecord& event) {
    bool changed = false;
    const std::int16_t status = kept_->put(loadI32(event.key0.data()), event.entered, changed);
    if (status != kOk) {
      writeFailed(event.line, "keeping the local time of " + keyText(kind_, event), kept_->name(), status);
    }
    if (changed) ++summary_.localTimesChanged;
  }

  // The events entered in LMT at the imported towns follow them (moved or
  // not: a town imported again also mends an earlier import that stopped
  // between its commits), in this transaction. An event whose new UT cannot
  // be stored refuses the import on the line of its town.
  void moveMeanTimeEvents() {
    meanTime_ = std::make_unique<MeanTimeEvents>(base_);
    const auto longitudeOf = [&](std::uint16_t town) -> std::optional<std::int64_t> {
      std::uint8_t key[2];
      storeU16(key, town);
      file_->setKey(0);
      file_->makeKey(KeyPart(key, 2));
      const std::int16_t status = file_->getEqual();
      if (status == kNoSuchKey) return std::nullopt;
      if (status != kOk) fail(file_->name() + ": lookup failed, " + describeStatus(status));
      TownRecord t;
      t.assign(file_->recordBuffer(), file_->dataLength());
      return angleSeconds(t.longitude());
    };
    std::vector<MeanTimeEvents::Refusal> refusals;
    std::vector<MeanTimeEvents::Refusal> warnings;
    const MeanTimeEvents::Moved moved = meanTime_->follow(importedTowns_, longitudeOf, refusals, warnings);
    for (const auto& r : refusals) errors_.add((*townLines_)[r.town], "longitude", r.message);
    for (const auto& w : warnings) {
      warnings_ << source_ << ": line " << (*townLines_)[w.town] << ": field \"longitude\": " << w.message << "\n";
    }
    summary_.meanTimeEventsMoved = moved.events;
    summary_.localTimesChanged = moved.keptTimes;
    movedTowns_ = moved.towns;
  }

  // On SQLite files the towns, the events and the kept times commit one
  // after another: the mark (files/towns_move.h) says, until the last of
  // them has landed, which towns' events may still hold the old UT. A
  // server commits the three as one and needs none.
  void markMeanTimeMove() {
    if (movedTowns_.none() || !base_.engine().serverSchema().empty()) return;
    std::vector<std::uint16_t> towns;
    for (std::size_t t = 1; t < movedTowns_.size(); ++t) {
      if (movedTowns_.test(t)) towns.push_back(static_cast<std::uint16_t>(t));
    }
    if (const std::string why = moveMark_.write(base_.baseDirectory(), towns); !why.empty()) {
      fail(why + "\nnothing was written (the import was rolled back)");
    }
  }

  // Inserts or updates the record of key 0 `key`; counts what it did.
  std::int16_t put(RecordFile& file, KeyPart key, const std::vector<std::uint8_t>& bytes) {
    file.setKey(0);
    file.makeKey(key);
    const std::int16_t found = file.getEqual();
    if (found != kOk && found != kNoSuchKey) return found;
    if (found == kOk && file.dataLength() == bytes.size() &&
        std::memcmp(file.recordBuffer(), bytes.data(), bytes.size()) == 0) {
      ++summary_.unchanged;
      return kOk;
    }
    std::memcpy(file.recordBuffer(), bytes.data(), bytes.size());
    const std::int16_t status = found == kOk ? file.update() : file.insert();
    if (status == kOk) ++(found == kOk ? summary_.updated : summary_.added);
    return status;
  }

  // An event whose object OBJECTS.BTV lacks would be stored and never
  // computed: the object is added with it.
  void addObjectIfMissing(const PendingRecord& event) {
    objects_->setKey(0);
    objects_->makeKey(KeyPart(event.key1.data(), 4));
    const std::int16_t found = objects_->getEqual();
    if (found == kOk) return;
    std::int16_t status = found;
    if (found == kNoSuchKey) {
      std::memcpy(objects_->recordBuffer(), event.key1.data(), kObjectRecordLength);
      status = objects_->insert();
      if (status == kOk) ++summary_.objectsAdded;
    }
    if (status != kOk) {
      writeFailed(event.line, "adding object " + std::to_string(loadI32(event.key1.data())), objects_->name(), status);
    }
  }

  [[noreturn]] void writeFailed(int line, const std::string& what, const std::string& fileName, std::int16_t status) {
    fail(source_ + ": line " + std::to_string(line) + ": " + what + " to " + fileName + " failed, " +
         describeStatus(status) + "\nnothing was written (the import was rolled back)");
  }

  // End could not commit. The files commit in the order they were opened,
  // so with objects added the objects may be stored and the events not.
  [[noreturn]] void commitFailed() {
    const std::int16_t status = file_->lastStatus();
    std::string text = source_ + ": the import could not be stored, " + describeStatus(status);
    if (!moveMark_.path().empty()) {
      text += "\nthe towns may be stored in " + file_->name() + " without the events entered in LMT at them, in " +
              meanTime_->eventsName() + ": planets-db compute or the next planets-db import of this base moves "
              "those events (" + moveMark_.path() + " says which; the program refuses to run until then)";
    } else if (meanTime_ && (summary_.meanTimeEventsMoved != 0 || summary_.localTimesChanged != 0)) {
      text += "\nnothing was written";
    } else if (objects_ && summary_.objectsAdded != 0 && objects_->recordCount() >= 0) {
      text += "\nthe " + std::to_string(summary_.objectsAdded) + " objects added for its events are stored in " +
              objects_->name() + ", the events are not: import the file again";
    } else {
      text += "\nnothing was written";
    }
    fail(text);
  }

  void loadTownNumbers(Base& base) {
    townsName_ = base.pathOf(kTownsFileName);
    for (const std::uint16_t town : storedTownNumbers(base)) knownTowns_.set(town);
  }

  void noteMissingTown(int line, std::uint16_t town) {
    if (missingTowns_++ < kShownTownWarnings) {
      warnings_ << source_ << ": line " << line << ": town " << town << " is not in " << townsName_
                << " (the program then takes longitude and latitude 0)\n";
    }
  }

  void reportWarnings() {
    if (missingTowns_ > kShownTownWarnings) {
      warnings_ << source_ << ": ... and " << (missingTowns_ - kShownTownWarnings)
                << " more events name a town that is not in " << townsName_ << "\n";
    }
    if (transliterated_ != 0) {
      warnings_ << source_ << ": " << transliterated_
                << (transliterated_ == 1 ? " name had" : " names had")
                << " letters that code page 866 lacks, written with plain letters (the first on line "
                << firstTransliterated_ << ")\n";
    }
  }

  Base& base_;
  InputKind kind_;
  std::string source_;
  std::ostream& warnings_;
  RowErrors errors_;
  SeenKeys seen_;
  RowTime rowTime_;
  std::unique_ptr<RecordFile> objects_;  // events only
  std::unique_ptr<LocalTimes> kept_;     // events only
  std::unique_ptr<ObjectNames> names_;   // objects only
  std::unique_ptr<MeanTimeEvents> meanTime_;  // towns only
  std::bitset<65536> movedTowns_;             // towns only: those whose events the import moves
  TownsMoveMark moveMark_;                    // towns only, on SQLite files
  std::bitset<65536> importedTowns_;          // towns only: the numbers of the rows
  std::unique_ptr<std::vector<int>> townLines_;  // towns only: the line of each number
  std::unique_ptr<RecordFile> file_;
  bool inTransaction_ = false;
  ImportSummary summary_;
  std::bitset<65536> knownTowns_;  // events only: the numbers of TOWNS.DSC
  std::string townsName_;
  int missingTowns_ = 0;
  int transliterated_ = 0;
  int firstTransliterated_ = 0;
};

}  // namespace

const std::vector<std::string>& inputColumns(InputKind kind) {
  static const std::vector<std::string> kTowns = {"town", "name", "latitude", "longitude"};
  static const std::vector<std::string> kObjects = {"object", "name"};
  static const std::vector<std::string> kEvents = {"object", "event",    "event_id",  "date",
                                                   "time",   "town",     "latitude",  "longitude",
                                                   "zone",   "ut_date",  "ut_time"};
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

ImportSummary importRows(Base& base, InputKind kind, RowSource& rows, const std::string& source,
                         std::ostream& warnings, const ImportOptions& options) {
  const InterruptsNoted noted;
  completeLeftTownsMoves(base, warnings);
  Import import(base, kind, source, warnings, options);
  TableRow row;
  int lastLine = 0;
  while (rows.next(row)) {
    if (const int signal = pendingInterrupt(); signal != 0) import.interrupted(signal, lastLine);
    import.take(row);
    lastLine = row.line;
  }
  return import.finish(rows.error(), lastLine);
}

}  // namespace planets::tools
