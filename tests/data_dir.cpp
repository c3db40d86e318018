/*
 * Builds a temporary base for end-to-end tests, fills its input files, runs the program on it as a
 * separate process, and reads or alters the results. The adders, changers and readers share the
 * record files kept in open_, which file() opens or creates when first asked for. Methods that
 * hand the base to a process, another user or a separate handle close these files first. The base
 * lives either in plain files or in a schema of a PostgreSQL server, and setup or record
 * operations that fail throw through check().
 */
#include "tests/data_dir.h"

#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "engine/record_manager.h"
#include "files/config.h"
#include "files/file_set.h"
#include "records/bytes.h"

namespace planets::test {

namespace {

enum Kind { kObjects, kEvents, kTowns, kBodies, kPositions, kAspects };

constexpr std::uint16_t kLast = kKeyBinary;
// The segmented flag says that the next segment belongs to the same key; a segment with kLast ends
// it.
constexpr std::uint16_t kInner = kKeyBinary | kKeySegmented;

// Input layouts as the host keeps them: the program reads the fields of
// records/layouts.h; the object and event number of key 1 sit where the
// file's own key definition says.
constexpr std::size_t kEventObjectOffset = 4;
constexpr std::size_t kEventNumberOffset = 16;

// Segment positions count from 1, hence the + 1 on offsets. Keys are numbered in the order they
// are added: for events key 0 is the id and key 1 the object with the event number, and
// changeEvent relies on that.
void defineKeys(RecordFile& f, int kind, std::uint16_t& recordLength) {
  switch (kind) {
    case kObjects:
      f.addKeySegment(1, 4, kKeyExtendedType, kTypeInteger);
      recordLength = 4;
      break;
    case kEvents:
      f.addKeySegment(1, 4, kLast);  // event id
      f.addKeySegment(kEventObjectOffset + 1, 4, kInner);
      f.addKeySegment(kEventNumberOffset + 1, 2, kLast);
      recordLength = EventRecord::kSize;
      break;
    case kTowns:
      f.addKeySegment(1, 2, kLast);
      recordLength = TownRecord::kSize;
      break;
    case kBodies:
      f.addKeySegment(1, 2, kLast);
      recordLength = 32;
      break;
    case kPositions:
      addPositionsKeys(f);
      recordLength = PositionRecord::kSize;
      break;
    case kAspects:
      addAspectsKeys(f);
      recordLength = AspectRecord::kSize;
      break;
  }
}

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

void storeAngle(std::uint8_t* p, double degrees) {
  const PackedAngle a = degreesToPackedAngle(degrees);
  std::memcpy(p, a.bytes.data(), 4);
}

}  // namespace

PackedDate date(int day, int month, int year) {
  PackedDate d;
  // The year is stored low byte first: 15 March 1990 (0x07C6) becomes 15, 3, 198, 7.
  d.bytes = {static_cast<std::uint8_t>(day), static_cast<std::uint8_t>(month),
             static_cast<std::uint8_t>(year & 0xFF), static_cast<std::uint8_t>((year >> 8) & 0xFF)};
  return d;
}

PackedTime timeOfDay(int hours, int minutes, int seconds, int hundredths) {
  PackedTime t;
  // Smallest unit first, so 12:30 becomes 0, 0, 30, 12.
  t.bytes = {static_cast<std::uint8_t>(hundredths), static_cast<std::uint8_t>(seconds),
             static_cast<std::uint8_t>(minutes), static_cast<std::uint8_t>(hours)};
  return t;
}

DataDir::DataDir(int houseSystem, bool withInputs, bool onServer) : dir_("planets-e2e"), root_(dir_.path()) {
  base_ = root_ + "/";
  data_ = root_ + "/data/";
  std::filesystem::create_directory(data_);
  if (onServer) {
    check(!testServer().empty(), kNoServerMessage);
    // The temporary stream is closed at the end of this statement, so the server line is on disk
    // before the engine is chosen for the base.
    std::ofstream(base_ + kEngineConfFileName) << testServer() << "\n";
  }
  std::string why;
  check(engine_.choose(base_, why), why);
  if (!withInputs) return;
  writeConfig(data_, houseSystem);
  // Asking for each file creates it empty, so a run finds all four inputs even when a test adds no
  // records. Closing them below leaves none held open.
  file(data_ + kObjectsFileName, kObjects);
  file(data_ + kEventsFileName, kEvents);
  file(base_ + kTownsFileName, kTowns);
  file(base_ + kBodiesFileName, kBodies);
  closeFiles();
}

DataDir::~DataDir() {
  // Open files go before the schema that may hold their tables. The directory outlives this body,
  // because members are destroyed after it.
  closeFiles();
  // The base's schema goes with it (the directory goes with dir_).
  if (const std::string schema = engine_.serverSchema(); !schema.empty()) dropServerSchema(schema);
}

void DataDir::writeConfig(const std::string& dataDirectory, int houseSystem) {
  ConfigRecord record;
  record.setDataDirectoryCp866(dataDirectory);
  record.setHouseSystem(static_cast<std::uint8_t>(houseSystem));
  std::ofstream(base_ + kConfigFileName, std::ios::binary)
      .write(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
}

// Returns the open file for a path, opening it or creating it when it does not exist. The kind
// matters only on creation, where it picks keys and record length. The reference is valid until
// closeFiles(), which destroys the file.
RecordFile& DataDir::file(const std::string& path, int kind) {
  auto it = open_.find(path);
  if (it != open_.end()) return *it->second;
  auto f = std::make_unique<RecordFile>(path, engine_.manager(), policy_);
  if (f->open() == kStatusFileNotFound) {
    auto creator = std::make_unique<RecordFile>(path, engine_.manager(), policy_);
    std::uint16_t length = 0;
    defineKeys(*creator, kind, length);
    check(creator->create(0, length, 1024) == kStatusOk, "create " + path);
    // Creation goes through a handle of its own, so this one still has to open the new file. Any
    // other failure of the first open is caught by the check below.
    f->open();
  }
  check(f->status() == kStatusOk, "open " + path);
  return *open_.emplace(path, std::move(f)).first->second;
}

void DataDir::closeFiles() {
  for (auto& [name, f] : open_) {
    f->close();
    f->done();
  }
  open_.clear();
}

void DataDir::addObject(std::int32_t object) {
  RecordFile& f = file(data_ + kObjectsFileName, kObjects);
  // The buffer is reused between operations, so it is cleared of what the last one left.
  std::memset(f.recordBuffer(), 0, f.bufferSize());
  storeI32(f.recordBuffer(), object);
  check(f.insert() == kStatusOk, "insert object");
}

namespace {

// Writes a whole event record. The object and number must sit at the offsets that defineKeys gives
// to key 1, and bytes without a field here become zero.
void fillEvent(std::uint8_t* p, const Event& e) {
  std::memset(p, 0, EventRecord::kSize);
  storeI32(p + 0, e.eventId);
  storeI32(p + kEventObjectOffset, e.object);
  std::memcpy(p + 8, e.date.bytes.data(), 4);
  std::memcpy(p + 12, e.time.bytes.data(), 4);
  storeU16(p + kEventNumberOffset, e.number);
  storeU16(p + 18, e.town);
  storeAngle(p + 36, e.latitude);
  storeAngle(p + 40, e.longitude);
}

}  // namespace

void DataDir::addEvent(const Event& e) {
  RecordFile& f = file(data_ + kEventsFileName, kEvents);
  f.setKey(0);
  fillEvent(f.recordBuffer(), e);
  check(f.insert() == kStatusOk, "insert event");
}

// Finds the event by object and number and replaces its whole record with e, except the id:
// e.eventId is ignored.
void DataDir::changeEvent(const Event& e) {
  RecordFile& f = file(data_ + kEventsFileName, kEvents);
  f.setKey(1);
  std::uint8_t object[4];
  std::uint8_t number[2];
  storeI32(object, e.object);
  storeU16(number, e.number);
  f.makeKey(object, number);
  check(f.perform(kOpGetEqual) == kStatusOk, "find event");
  Event changed = e;
  // The stored id has to be taken out before fillEvent overwrites the buffer it is in.
  changed.eventId = loadI32(f.recordBuffer());
  fillEvent(f.recordBuffer(), changed);
  check(f.update() == kStatusOk, "update event");
}

void DataDir::addTown(std::uint16_t number, double latitude, double longitude) {
  RecordFile& f = file(base_ + kTownsFileName, kTowns);
  f.setKey(0);
  std::memset(f.recordBuffer(), 0, f.bufferSize());
  storeU16(f.recordBuffer(), number);
  storeAngle(f.recordBuffer() + 48, latitude);
  storeAngle(f.recordBuffer() + 52, longitude);
  check(f.insert() == kStatusOk, "insert town");
}

void DataDir::changeTown(std::uint16_t number, double latitude, double longitude) {
  RecordFile& f = file(base_ + kTownsFileName, kTowns);
  f.setKey(0);
  std::uint8_t key[2];
  storeU16(key, number);
  f.makeKey(key);
  check(f.perform(kOpGetEqual) == kStatusOk, "find town");
  // Only the two angles change; the rest of the record read above is written back as it was.
  storeAngle(f.recordBuffer() + 48, latitude);
  storeAngle(f.recordBuffer() + 52, longitude);
  check(f.update() == kStatusOk, "update town");
}

template <class Record>
std::vector<Record> DataDir::readAll(const std::string& path, int kind) {
  std::vector<Record> all;
  // file() would create a missing file, so a path not yet open is first tried with a separate
  // handle.
  if (open_.count(path) == 0) {
    // A file the run has not made is read as empty, not made here.
    RecordFile probe(path, engine_.manager(), policy_);
    if (probe.open() != kStatusOk) return all;
    probe.close();
  }
  RecordFile& f = file(path, kind);
  f.setKey(0);
  // Walks key 0 from its first record, so the results come in key order rather than in the order
  // of writing.
  for (std::int16_t s = f.perform(kOpGetFirst); s == kStatusOk; s = f.perform(kOpGetNext)) {
    Record r;
    r.assign(f.recordBuffer(), f.dataLength());
    all.push_back(r);
  }
  return all;
}

std::vector<PositionRecord> DataDir::positions() {
  return readAll<PositionRecord>(data_ + kPositionsFileName, kPositions);
}

std::vector<AspectRecord> DataDir::aspects() {
  return readAll<AspectRecord>(data_ + kAspectsFileName, kAspects);
}

// Reads the whole file on each call. When nothing matches, out is left as it was.
bool DataDir::findPosition(std::int32_t object, std::uint16_t event, BodyCode body, PositionRecord& out) {
  for (const PositionRecord& r : positions()) {
    if (r.objectNumber() == object && r.eventNumber() == event && r.bodyCode() == body) {
      out = r;
      return true;
    }
  }
  return false;
}

bool DataDir::findAspect(std::int32_t object, AspectRecord& out) {
  for (const AspectRecord& r : aspects()) {
    if (r.objectNumber() == object) {
      out = r;
      return true;
    }
  }
  return false;
}

// The parts must follow the segments of key 0: object (4 bytes), event number (2), body (2).
// Get-equal makes the record current, and the delete acts on that one.
void DataDir::removePosition(std::int32_t object, std::uint16_t event, BodyCode body) {
  RecordFile& f = file(data_ + kPositionsFileName, kPositions);
  f.setKey(0);
  std::uint8_t o[4];
  std::uint8_t e[2];
  std::uint8_t b[2];
  storeI32(o, object);
  storeU16(e, event);
  storeU16(b, body);
  f.makeKey(o, e, b);
  check(f.perform(kOpGetEqual) == kStatusOk, "find position");
  check(f.deleteRecord() == kStatusOk, "delete position");
}

void DataDir::writePosition(const PositionRecord& record) {
  RecordFile& f = file(data_ + kPositionsFileName, kPositions);
  f.setKey(0);
  // The key is cut from the record itself, at bytes 0, 8 and 10. This can therefore change the
  // other fields of a stored position but not move it to another key, and it throws if there is
  // none.
  f.makeKey(KeyPart(record.data(), 4), KeyPart(record.data() + 8, 2), KeyPart(record.data() + 10, 2));
  check(f.perform(kOpGetEqual) == kStatusOk, "find position");
  std::memcpy(f.recordBuffer(), record.data(), PositionRecord::kSize);
  check(f.update() == kStatusOk, "update position");
}

// The object is only part of what identifies an aspect, so the file is scanned and just the first
// match in key order is deleted. Throws when the object has none.
void DataDir::removeAspect(std::int32_t object) {
  RecordFile& f = file(data_ + kAspectsFileName, kAspects);
  f.setKey(0);
  for (std::int16_t s = f.perform(kOpGetFirst); s == kStatusOk; s = f.perform(kOpGetNext)) {
    if (loadI32(f.recordBuffer()) == object) {
      check(f.deleteRecord() == kStatusOk, "delete aspect");
      return;
    }
  }
  check(false, "find aspect");
}

RunResult DataDir::run(const std::vector<std::string>& args, const std::optional<RunAs>& as) {
  // The program opens the same files from its own process, so the test's handles are closed before
  // it starts.
  closeFiles();
  std::vector<std::string> all;
  // The base directory goes first, ahead of the caller's arguments.
  all.push_back(base_);
  all.insert(all.end(), args.begin(), args.end());
  return runProgram(programPath(), all, ProcessOptions().as(as));
}

void DataDir::handTo(const RunAs& user) {
  closeFiles();
  // mkdtemp makes the root 0700: as its owner the user passes through it.
  check(::lchown(root_.c_str(), user.uid, user.gid) == 0, "chown " + root_);
  // lchown changes a symbolic link itself and not its target, so nothing outside the tree changes
  // owner.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
    check(::lchown(entry.path().c_str(), user.uid, user.gid) == 0, "chown " + entry.path().string());
  }
}

// Returns -1 for a file that cannot be opened, which keeps it apart from an empty one with 0. The
// inactive policy is there because a missing file is an expected answer here.
std::int32_t DataDir::recordCount(const std::string& path) {
  closeFiles();
  ErrorPolicy quiet;
  quiet.setActive(false);
  RecordFile f(path, engine_.manager(), quiet);
  if (f.open() != kStatusOk) return -1;
  const std::int32_t n = f.recordCount();
  f.close();
  return n;
}

bool DataDir::removeFile(const std::string& path) {
  closeFiles();
  const std::string serverSchema = engine_.serverSchema();
  if (serverSchema.empty()) return std::filesystem::remove(path);
  // rfind from position 0 tests for a prefix. With base "/tmp/x/", the path "/tmp/x/data/A"
  // becomes the catalog name "data/A".
  check(path.rfind(base_, 0) == 0, path + " is not in the base");
  const std::string name = path.substr(base_.size());  // the catalog names files relative to the base
  PGconn* c = PQconnectdb(testServer().c_str());
  bool removed = false;
  if (PQstatus(c) == CONNECTION_OK) {
    PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
    // The escaped forms come with their quotes, so they are joined into the SQL as they are. Both
    // are copied into strings before libpq's memory is released.
    char* schema = PQescapeIdentifier(c, serverSchema.data(), serverSchema.size());
    char* quotedName = PQescapeLiteral(c, name.data(), name.size());
    const std::string s = schema != nullptr ? schema : "";
    const std::string n = quotedName != nullptr ? quotedName : "''";
    PQfreemem(schema);
    PQfreemem(quotedName);
    PGresult* id = PQexec(c, ("SELECT file_id FROM " + s + ".rf_file WHERE name = " + n).c_str());
    if (PQresultStatus(id) == PGRES_TUPLES_OK && PQntuples(id) == 1) {
      const std::string table = s + ".rf_record_" + PQgetvalue(id, 0, 0);
      // The id names the table: file 7 has its records in rf_record_7. One transaction drops the
      // table and its catalog row, so neither is left without the other.
      PGresult* r = PQexec(c, ("BEGIN; DROP TABLE " + table + "; DELETE FROM " + s + ".rf_file WHERE name = " + n +
                               "; COMMIT")
                                  .c_str());
      // PQexec returns the result of the last command it ran and stops at the first error, so
      // success here means that the COMMIT was reached.
      removed = PQresultStatus(r) == PGRES_COMMAND_OK;
      PQclear(r);
    }
    PQclear(id);
  }
  // Needed even when the connection failed, since PQconnectdb still allocates the object.
  PQfinish(c);
  return removed;
}

std::map<std::string, std::string> DataDir::fileState() const {
  std::map<std::string, std::string> state;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
    struct stat st;
    // An entry that cannot be examined, such as a dangling link, is left out.
    if (stat(entry.path().c_str(), &st) != 0) continue;
    state[entry.path().string()] = std::to_string(st.st_size) + "@" + std::to_string(st.st_mtim.tv_sec) + "." +
                                   std::to_string(st.st_mtim.tv_nsec);
  }
  return state;
}

}  // namespace planets::test
