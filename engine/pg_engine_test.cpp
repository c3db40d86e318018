// What only the PostgreSQL engine has: connection URIs and schemas, a
// server that cannot be reached or goes away, and row locks of other
// sessions. The behaviour it shares with the SQLite engine is tested on both
// in engine/record_manager_test.cpp.
#include "engine/pg_engine.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/pg_read_ahead.h"
#include "engine/test_support.h"
#include "records/bytes.h"

namespace planets {
namespace {

using testing::EngineFile;
using testing::fileSpec;
using testing::positionRecord;
using testing::positionsSegments;
using testing::TempDir;

TEST(PgUri, SchemaAndPasswordsAreReadFromTheUri) {
  struct Case {
    const char* uri;
    bool accepted;
    const char* conninfo;  // what libpq is given
    const char* schema;    // empty: derived from the base directory
  };
  const Case cases[] = {
      {"postgresql://db.example.org/astro", true, "postgresql://db.example.org/astro", ""},
      {"postgresql:///astro?host=/run/pg&schema=practice&sslmode=disable", true,
       "postgresql:///astro?host=/run/pg&sslmode=disable", "practice"},
      {"postgres://ann@db/astro?schema=Group_2", true, "postgres://ann@db/astro", "Group_2"},
      {"postgresql://ann:secret@db/astro", false, "", ""},
      {"postgresql://db/astro?password=secret", false, "", ""},
      // libpq decodes %XX in a parameter's name too.
      {"postgresql://db/astro?sslmode=disable&passw%6Frd=secret", false, "", ""},
      {"postgresql://db/astro?sch%65ma=practice", true, "postgresql://db/astro", "practice"},
      {"postgresql://db/astro?schema=", false, "", ""},
      {"postgresql://db/astro?schema=a%22b", false, "", ""},
      {"host=db dbname=astro", false, "", ""},
      {"sqlite", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    PgTarget target;
    std::string error;
    ASSERT_EQ(parsePgUri(c.uri, "/srv/bases/Practice One", target, error), c.accepted) << error;
    if (!c.accepted) {
      EXPECT_FALSE(error.empty());
      // The refusal never repeats the password.
      EXPECT_EQ(error.find("secret"), std::string::npos);
      continue;
    }
    EXPECT_EQ(target.conninfo, c.conninfo);
    EXPECT_EQ(target.schema, *c.schema != '\0' ? std::string(c.schema) : pgSchemaForBase("/srv/bases/Practice One"));
  }
}

TEST(PgUri, EachBaseDirectoryHasASchemaOfItsOwn) {
  const std::string a = pgSchemaForBase("/srv/bases/Practice One");
  EXPECT_EQ(a.rfind("planets_practiceone_", 0), 0u) << a;
  EXPECT_LE(a.size(), 63u);  // the server's longest name
  EXPECT_EQ(pgSchemaForBase("/srv/bases/Practice One/"), a);
  EXPECT_NE(pgSchemaForBase("/srv/other/Practice One"), a);
  EXPECT_LE(pgSchemaForBase("/" + std::string(300, 'x')).size(), 63u);
}

// A server that is not there: every open and create gives 20, and the
// reason is on stderr once.
// Trimming a read-ahead buffer: it then covers the pairs from the first row
// kept on, and no longer the ones it let go, which a read must fetch again.
TEST(PgReadAhead, ATrimmedBufferCoversOnlyFromItsFirstKeptRow) {
  engine::ReadAhead ra;
  ra.valid = true;
  ra.lowerKey = {0};
  ra.lowerId = engine::kIdMin;
  for (std::uint8_t v = 1; v <= 100; ++v) ra.rows.push_back({v, {v}, {v}});
  auto covers = [&](std::uint8_t v) { return ra.covers(&v, 1, v); };
  ra.trimBefore(30, 10, 50);  // too few left behind: kept whole
  EXPECT_EQ(ra.rows.size(), 100u);
  EXPECT_TRUE(covers(1));
  ra.trimBefore(80, 10, 50);  // rows 71.. stay
  ASSERT_EQ(ra.rows.size(), 30u);
  EXPECT_EQ(ra.rows.front().id, 71);
  EXPECT_FALSE(covers(70));
  EXPECT_TRUE(covers(71));
  EXPECT_TRUE(ra.coversRow(&ra.rows.back().key[0], 1, 100));
  EXPECT_EQ(ra.lowerBound(ra.rows[5].key.data(), 1, ra.rows[5].id), 5u);
}

TEST(PgEngine, AServerThatCannotBeReachedGives20WithTheReason) {
  TempDir dir;
  PgEngineOptions o;
  o.conninfo = "postgresql:///nobase?host=" + dir.path() + "&connect_timeout=2";
  o.schema = "planets_unreachable";
  o.baseDirectory = dir.path();
  PgRecordManager engine(o);
  EngineFile f{engine, dir.file("OBJECTS.BTV")};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(f.open(), kStatusNotLoaded);
  EXPECT_EQ(f.create(fileSpec(44, 4, positionsSegments())), kStatusNotLoaded);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot reach the PostgreSQL server"), std::string::npos) << err;
  EXPECT_EQ(err.rfind(std::string(program_invocation_short_name) + ": ", 0), 0u) << err;  // whoever met it
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;  // one line
}

class PgServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PLANETS_SKIP_WITHOUT_SERVER();
  }
  void TearDown() override {
    engine.reset();
    testing::dropTestSchema(dir.path());
  }

  // A session of our own on the test server, in the base's schema.
  PGconn* session() {
    PGconn* c = PQconnectdb(testing::testServer().c_str());
    EXPECT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    exec(c, "SET search_path TO " + testing::testPgOptions(dir.path()).schema);
    return c;
  }
  static void exec(PGconn* c, const std::string& sql) {
    PGresult* r = PQexec(c, sql.c_str());
    EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK)
        << sql << ": " << PQresultErrorMessage(r);
    PQclear(r);
  }

  TempDir dir;
  std::unique_ptr<RecordManager> engine = testing::makeEngine(testing::EngineKind::postgres, dir.path());
};

// Another session holds a row lock: the write comes back with 84 after the
// short lock wait, the writes before it are kept (committed, so that no
// lock of ours is held while the caller waits), and once the lock goes the
// write lands.
TEST_F(PgServerTest, ARowLockOfAnotherSessionGivesRecordInUseAndKeepsTheGroup) {
  EngineFile towns{*engine, dir.file("TOWNS.DSC")};
  ASSERT_EQ(towns.create(fileSpec(8, 1, {{1, 2, kKeyBinary | kKeyModifiable}})), kStatusOk);
  ASSERT_EQ(towns.open(), kStatusOk);
  ASSERT_EQ(towns.write(kOpInsert, {1, 0, 0, 0, 0, 0, 0, 0}), kStatusOk);
  ASSERT_EQ(towns.close(), kStatusOk);

  ASSERT_EQ(towns.open(), kStatusOk);
  ASSERT_EQ(towns.write(kOpInsert, {2, 0, 0, 0, 0, 0, 0, 0}), kStatusOk);  // in the open group
  PGconn* other = session();
  exec(other, "BEGIN");
  exec(other, "SELECT * FROM rf_record_1 FOR UPDATE");
  std::vector<std::uint8_t> rec;
  towns.setKey({1, 0});
  ASSERT_EQ(towns.read(kOpGetEqual, 0, rec), kStatusOk);  // readers are not blocked
  rec[7] = 9;
  const auto start = std::chrono::steady_clock::now();
  // A change of the unique key's value waits for its answer.
  rec[0] = 3;
  EXPECT_EQ(towns.write(kOpUpdate, rec), kStatusRecordInUse);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(testing::committedRecords(testing::EngineKind::postgres, dir.path(), towns.name), 2);
  exec(other, "COMMIT");
  EXPECT_EQ(towns.write(kOpUpdate, rec), kStatusOk);
  ASSERT_EQ(towns.close(), kStatusOk);
  PQfinish(other);
  towns.setKey({3, 0});
  ASSERT_EQ(towns.open(), kStatusOk);
  ASSERT_EQ(towns.read(kOpGetEqual, 0, rec), kStatusOk);
  EXPECT_EQ(rec[7], 9);
  EXPECT_EQ(towns.close(), kStatusOk);
}

// A write sent ahead of its answer that another session's row lock refuses
// loses the group; the call that ends the batch is a read of another file,
// which the server never ran. That read is answered as if nothing happened
// to it, and the file whose write was lost answers 74 from then on, so that
// the loss is told of the file that wrote (not of one only read).
TEST_F(PgServerTest, AWriteRefusedAheadOfItsAnswerIsToldOfItsOwnFile) {
  const auto layout = fileSpec(8, 1, {{1, 2, kKeyBinary | kKeyModifiable}});
  EngineFile written{*engine, dir.file("PLANETS.TMP")};  // file id 1
  EngineFile read{*engine, dir.file("OBJECTS.BTV")};
  for (EngineFile* f : {&written, &read}) {
    ASSERT_EQ(f->create(layout), kStatusOk);
    ASSERT_EQ(f->open(), kStatusOk);
    ASSERT_EQ(f->write(kOpInsert, {1, 0, 0, 0, 0, 0, 0, 0}), kStatusOk);
    ASSERT_EQ(f->close(), kStatusOk);
    ASSERT_EQ(f->open(), kStatusOk);
  }
  PGconn* other = session();
  exec(other, "BEGIN");
  exec(other, "SELECT * FROM rf_record_1 FOR UPDATE");
  std::vector<std::uint8_t> rec;
  written.setKey({1, 0});
  ASSERT_EQ(written.read(kOpGetEqual, 0, rec), kStatusOk);
  rec[7] = 9;  // no key changes: the update is sent ahead of its answer
  ASSERT_EQ(written.write(kOpUpdate, rec), kStatusOk);

  ::testing::internal::CaptureStderr();
  read.setKey({1, 0});
  EXPECT_EQ(read.read(kOpGetEqual, 0, rec), kStatusOk);
  EXPECT_EQ(loadU16(rec.data()), 1);
  EXPECT_EQ(written.read(kOpGetEqual, 0, rec), kStatusWritesLost);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("refused a write"), std::string::npos) << err;
  EXPECT_EQ(err.find("WARNING"), std::string::npos) << err;
  exec(other, "COMMIT");
  PQfinish(other);
  EXPECT_EQ(written.close(), kStatusWritesLost);
  EXPECT_EQ(read.close(), kStatusOk);
  ASSERT_EQ(written.open(), kStatusOk);
  ASSERT_EQ(written.read(kOpGetEqual, 0, rec), kStatusOk);
  EXPECT_EQ(rec[7], 0);  // the lost update is not stored
  EXPECT_EQ(written.close(), kStatusOk);
}

// A file whose records' table is gone (dropped by hand) is a damaged base:
// the open says so in one line and gives 2, with no statement of the file
// reported as refused and no bare line of the server.
TEST_F(PgServerTest, AFileWhoseTableIsMissingIsToldInOneLine) {
  EngineFile f{*engine, dir.file("OBJECTS.BTV")};
  ASSERT_EQ(f.create(fileSpec(4, 1, {{1, 4, kKeyBinary}})), kStatusOk);
  PGconn* other = session();
  exec(other, "DROP TABLE rf_record_1");
  PQfinish(other);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(f.open(), kStatusIoError);
  EXPECT_EQ(f.open(), kStatusIoError);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("rf_record_1 of OBJECTS.BTV is missing"), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;  // one line, once
}

// The server ends our session in the middle of a write group: the writes
// of the group are reported lost (74) on every later call of the file, the
// other calls fail with 2, one line on stderr says so, and nothing of the
// group is stored.
TEST_F(PgServerTest, ALostConnectionIsAHardFailureWithAMessage) {
  auto tagged = testing::testPgOptions(dir.path());
  const std::string tag = "planets_lost_" + std::to_string(::getpid());
  tagged.conninfo += (tagged.conninfo.find('?') == std::string::npos ? "?" : "&") + ("application_name=" + tag);
  tagged.commitIntervalMs = 100000;
  tagged.commitOperations = 100000000;
  PgRecordManager writer(tagged);
  EngineFile f{writer, dir.file("PLANETS.TMP")};
  EngineFile other{writer, dir.file("ASPECTS.TMP")};
  ASSERT_EQ(f.create(fileSpec(44, 4, positionsSegments())), kStatusOk);
  ASSERT_EQ(other.create(fileSpec(44, 4, positionsSegments())), kStatusOk);
  ASSERT_EQ(f.open(), kStatusOk);
  ASSERT_EQ(other.open(), kStatusOk);
  for (std::int32_t i = 0; i < 10; ++i) ASSERT_EQ(f.write(kOpInsert, positionRecord(i, 1, 1, 1)), kStatusOk);

  PGconn* admin = session();
  exec(admin, "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '" + tag + "'");
  PQfinish(admin);
  ::testing::internal::CaptureStderr();
  std::int16_t st = kStatusOk;
  // The server ends the session at its own pace: the writes go on until one
  // of them finds it gone.
  for (std::int32_t i = 10; i < 10000000 && st == kStatusOk; ++i) st = f.write(kOpInsert, positionRecord(i, 1, 1, 1));
  std::vector<std::uint8_t> rec;
  const std::int16_t later = f.read(kOpGetFirst, 0, rec);
  const std::int16_t unwritten = other.read(kOpGetFirst, 0, rec);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(st == kStatusWritesLost || st == kStatusIoError) << st;
  EXPECT_EQ(later, kStatusWritesLost);
  EXPECT_EQ(unwritten, kStatusIoError);
  EXPECT_NE(err.find("connection to the PostgreSQL server was lost; the writes since the last commit are not stored"),
            std::string::npos)
      << err;
  EXPECT_EQ(f.close(), kStatusWritesLost);
  EXPECT_EQ(testing::committedRecords(testing::EngineKind::postgres, dir.path(), f.name), 0);
}

// A file that was small when it was opened is read whole; once it grows
// past what is read whole, lookups beyond the first records still find
// theirs (a run's result file starts empty and grows).
TEST_F(PgServerTest, AFileThatGrowsPastTheSmallSizeIsStillReadRight) {
  EngineFile f{*engine, dir.file("PLANETS.TMP")};
  ASSERT_EQ(f.create(fileSpec(44, 4, positionsSegments())), kStatusOk);
  ASSERT_EQ(f.open(), kStatusOk);
  constexpr std::int32_t kRecords = 4097 + 600;
  std::vector<std::uint8_t> rec;
  for (std::int32_t i = 1; i <= kRecords; ++i) {
    f.key.assign(64, 0);
    storeI32(f.key.data(), i);
    storeU16(f.key.data() + 4, 1);
    storeU16(f.key.data() + 6, 258);
    ASSERT_EQ(f.read(kOpGetEqual, 0, rec), kStatusKeyNotFound) << i;
    ASSERT_EQ(f.write(kOpInsert, positionRecord(i, 1, 258, static_cast<std::uint32_t>(i))), kStatusOk);
  }
  // Past the read-ahead's interval, the next lookups read the file afresh.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (const std::int32_t i : {1, 4000, 4098, kRecords}) {
    f.key.assign(64, 0);
    storeI32(f.key.data(), i);
    storeU16(f.key.data() + 4, 1);
    storeU16(f.key.data() + 6, 258);
    ASSERT_EQ(f.read(kOpGetEqual, 0, rec), kStatusOk) << i;
    EXPECT_EQ(loadI32(rec.data()), i);
  }
  EXPECT_EQ(f.close(), kStatusOk);
}

// The change counter of a file read by one engine while another writes it:
// once the counter has moved (after the commit interval), a lookup shows
// the other engine's commit, though the town file was buffered whole
// before; a record kept under the old value may be stale, never one kept
// under the new.
TEST_F(PgServerTest, TheChangeCounterMovesOnceBufferedRowsMayBeStale) {
  auto options = testing::testPgOptions(dir.path());
  options.commitIntervalMs = 20;
  PgRecordManager reader(options);
  EngineFile writing{*engine, dir.file("TOWNS.DSC")};
  ASSERT_EQ(writing.create(fileSpec(57, 1, {{1, 2, kKeyBinary}})), kStatusOk);
  ASSERT_EQ(writing.open(), kStatusOk);
  const auto town = [](std::uint16_t number, std::uint8_t mark) {
    std::vector<std::uint8_t> r(57, 0);
    storeU16(r.data(), number);
    r[56] = mark;
    return r;
  };
  ASSERT_EQ(writing.write(kOpInsert, town(1, 1)), kStatusOk);
  ASSERT_EQ(writing.close(), kStatusOk);

  EngineFile read{reader, dir.file("TOWNS.DSC")};
  ASSERT_EQ(read.open(), kStatusOk);
  std::uint64_t before = 0, after = 0;
  ASSERT_TRUE(reader.changeCounter(read.block.data(), before));
  std::vector<std::uint8_t> rec;
  read.key.assign(64, 0);
  storeU16(read.key.data(), 2);
  EXPECT_EQ(read.read(kOpGetEqual, 0, rec), kStatusKeyNotFound);

  ASSERT_EQ(writing.open(), kStatusOk);
  ASSERT_EQ(writing.write(kOpInsert, town(2, 7)), kStatusOk);
  ASSERT_EQ(writing.close(), kStatusOk);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  ASSERT_TRUE(reader.changeCounter(read.block.data(), after));
  EXPECT_NE(after, before);
  read.key.assign(64, 0);
  storeU16(read.key.data(), 2);
  ASSERT_EQ(read.read(kOpGetEqual, 0, rec), kStatusOk);
  EXPECT_EQ(rec[56], 7);
  EXPECT_EQ(read.close(), kStatusOk);
  EXPECT_FALSE(reader.changeCounter(read.block.data(), after));  // closed
}

// Inserts into a file whose keys all allow duplicates go to the server
// many rows a statement. Every read the group makes after them answers as
// if each had been sent on its own: from the read-ahead, by a query of a
// key never read (which the server answers after the rows before it), and
// descending; the ids keep the insertion order across several blocks of
// ids, and what commits is every row.
TEST_F(PgServerTest, InsertsSentManyAStatementAreSeenByTheReadsAfterThem) {
  EngineFile f{*engine, dir.file("PLANETS.TMP")};
  ASSERT_EQ(f.create(fileSpec(44, 4, positionsSegments())), kStatusOk);
  ASSERT_EQ(f.open(), kStatusOk);
  // A second file written in turns with the first, as a run writes
  // positions and aspects: each file's rows are gathered apart.
  EngineFile other{*engine, dir.file("ASPECTS.TMP")};
  ASSERT_EQ(other.create(fileSpec(44, 4, positionsSegments())), kStatusOk);
  ASSERT_EQ(other.open(), kStatusOk);
  constexpr std::int32_t kRecords = 2600;  // past two blocks of ids
  std::vector<std::uint8_t> rec;
  for (std::int32_t i = 1; i <= kRecords; ++i) {
    // Longitudes in an order of their own: key 1 is not the insertion order.
    const auto geo = static_cast<std::uint32_t>((i * 7919) % 10007);
    ASSERT_EQ(f.write(kOpInsert, positionRecord(i, 1, 262, geo)), kStatusOk);
    ASSERT_EQ(other.write(kOpInsert, positionRecord(i, 1, 263, geo)), kStatusOk);
    if (i % 997 != 0 && i != 300) continue;
    ASSERT_EQ(other.read(kOpGetLast, 0, rec), kStatusOk) << i;
    EXPECT_EQ(loadI32(rec.data()), i);
    f.key.assign(64, 0);
    storeU16(f.key.data(), 1);
    storeU16(f.key.data() + 2, 262);
    storeU32(f.key.data() + 4, geo);
    ASSERT_EQ(f.read(kOpGetEqual, 1, rec), kStatusOk) << i;
    EXPECT_EQ(loadI32(rec.data()), i);
    ASSERT_EQ(f.read(kOpGetLast, 0, rec), kStatusOk) << i;
    EXPECT_EQ(loadI32(rec.data()), i);
  }
  // Key 0 walked from the start: every record, in object order.
  std::int32_t expected = 1;
  for (std::int16_t st = f.read(kOpGetFirst, 0, rec); st == kStatusOk; st = f.read(kOpGetNext, 0, rec))
    ASSERT_EQ(loadI32(rec.data()), expected++);
  EXPECT_EQ(expected, kRecords + 1);
  ASSERT_EQ(f.close(), kStatusOk);
  ASSERT_EQ(other.close(), kStatusOk);
  EXPECT_EQ(testing::committedRecords(testing::EngineKind::postgres, dir.path(), other.name), kRecords);

  PGconn* c = session();
  PGresult* r = PQexec(c, "SELECT get_byte(data, 0) | (get_byte(data, 1) << 8) FROM rf_record_1 ORDER BY id");
  ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQresultErrorMessage(r);
  ASSERT_EQ(PQntuples(r), kRecords);
  for (int i = 0; i < kRecords; ++i) ASSERT_EQ(std::atoi(PQgetvalue(r, i, 0)), i + 1) << "row " << i;
  PQclear(r);
  PQfinish(c);
}

// Rows gathered for one statement that the server refuses (here another
// session's table lock outlasts the lock wait) lose the group as a single
// refused write does: the file that wrote them answers 74, the call that
// sent them (a read of another file) is answered, and none of the group's
// rows is stored.
TEST_F(PgServerTest, GatheredInsertsRefusedByTheServerLoseTheGroupOfTheirFile) {
  const auto layout = fileSpec(44, 4, positionsSegments());
  EngineFile written{*engine, dir.file("PLANETS.TMP")};  // file id 1
  EngineFile read{*engine, dir.file("ASPECTS.TMP")};
  for (EngineFile* f : {&written, &read}) {
    ASSERT_EQ(f->create(layout), kStatusOk);
    ASSERT_EQ(f->open(), kStatusOk);
    ASSERT_EQ(f->write(kOpInsert, positionRecord(1, 1, 262, 5)), kStatusOk);
    ASSERT_EQ(f->close(), kStatusOk);
    ASSERT_EQ(f->open(), kStatusOk);
  }
  PGconn* other = session();
  exec(other, "BEGIN");
  exec(other, "LOCK TABLE rf_record_1 IN SHARE MODE");
  for (std::int32_t i = 2; i <= 40; ++i) ASSERT_EQ(written.write(kOpInsert, positionRecord(i, 1, 262, 5)), kStatusOk);

  ::testing::internal::CaptureStderr();
  std::vector<std::uint8_t> rec;
  EXPECT_EQ(read.read(kOpGetFirst, 0, rec), kStatusOk);
  EXPECT_EQ(loadI32(rec.data()), 1);
  EXPECT_EQ(written.read(kOpGetFirst, 0, rec), kStatusWritesLost);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("refused a write"), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;  // one line
  exec(other, "COMMIT");
  PQfinish(other);
  EXPECT_EQ(written.close(), kStatusWritesLost);
  EXPECT_EQ(read.close(), kStatusOk);
  EXPECT_EQ(testing::committedRecords(testing::EngineKind::postgres, dir.path(), written.name), 1);
}

// A read-ahead buffer lets go of the rows its ascending reads have passed.
// Reads that step back a few records or far, and inserts just behind the
// reads, still answer as the table does.
TEST_F(PgServerTest, AscendingReadsThatStepBackOrInsertBehindThemAnswerAsTheTableDoes) {
  EngineFile f{*engine, dir.file("PLANETS.TMP")};
  ASSERT_EQ(f.create(fileSpec(44, 4, positionsSegments())), kStatusOk);
  ASSERT_EQ(f.open(), kStatusOk);
  constexpr std::int32_t kObjects = 6000;  // past what a small file reads whole
  for (std::int32_t i = 1; i <= kObjects; ++i) ASSERT_EQ(f.write(kOpInsert, positionRecord(i, 1, 262, 0)), kStatusOk);
  ASSERT_EQ(f.close(), kStatusOk);
  ASSERT_EQ(f.open(), kStatusOk);
  std::vector<std::uint8_t> rec;
  auto lookUp = [&](std::int32_t object, std::uint16_t body) {
    f.key.assign(64, 0);
    storeI32(f.key.data(), object);
    storeU16(f.key.data() + 4, 1);
    storeU16(f.key.data() + 6, body);
    return f.read(kOpGetEqual, 0, rec);
  };
  for (std::int32_t i = 1; i <= kObjects; i += 3) {
    ASSERT_EQ(lookUp(i, 262), kStatusOk) << i;
    EXPECT_EQ(loadI32(rec.data()), i);
    // A second body of the object, written just behind the reads: found
    // by the next lookup, and next on key 0 after it the next object.
    ASSERT_EQ(lookUp(i, 263), kStatusKeyNotFound) << i;
    ASSERT_EQ(f.write(kOpInsert, positionRecord(i, 1, 263, 0)), kStatusOk);
    ASSERT_EQ(lookUp(i, 263), kStatusOk) << i;
    EXPECT_EQ(loadU16(rec.data() + 10), 263) << i;
    ASSERT_EQ(f.read(kOpGetNext, 0, rec), kStatusOk) << i;  // i stays below kObjects
    EXPECT_EQ(loadI32(rec.data()), i + 1) << i;
    // Now and then a step back, a little or far, between long ascents.
    if (i % 600 != 1) continue;
    for (const std::int32_t back : {20, 150, 250, 700}) {
      if (i <= back) continue;
      ASSERT_EQ(lookUp(i - back, 262), kStatusOk) << i << " back " << back;
      EXPECT_EQ(loadI32(rec.data()), i - back);
      EXPECT_EQ(lookUp(i - back, 263), (i - back - 1) % 3 == 0 ? kStatusOk : kStatusKeyNotFound) << i;
    }
  }
  EXPECT_EQ(f.close(), kStatusOk);
  EXPECT_EQ(testing::committedRecords(testing::EngineKind::postgres, dir.path(), f.name), kObjects + 2000);
}

// The indexes a first fill of an empty file leaves out: those of the keys
// with duplicates not read since the open (a run's lookups read key 0),
// built before a read on their key and at close; a file that held records
// keeps every index until a handle inserts many into it, and one whose
// table another session is reading when the fill begins keeps them all; a program killed during a fill leaves them to the next
// program that writes the file (one that only reads reads without them).
class PgFirstFillTest : public PgServerTest {
 protected:
  using Names = std::set<std::string>;
  const Names all = {"rf_record_1_pkey", "rf_record_1_k0", "rf_record_1_k1", "rf_record_1_k2", "rf_record_1_k3"};
  const Names withoutUnread = {"rf_record_1_pkey", "rf_record_1_k0"};

  Names indexes() {
    PGconn* c = session();
    PGresult* r = PQexec(c, "SELECT indexname FROM pg_indexes WHERE schemaname = current_schema() AND "
                            "tablename = 'rf_record_1'");
    Names names;
    for (int i = 0; i < PQntuples(r); ++i) names.insert(PQgetvalue(r, i, 0));
    PQclear(r);
    PQfinish(c);
    return names;
  }
  static void lookUpKey0(EngineFile& f) {
    std::vector<std::uint8_t> r;
    f.setKey({1, 0, 0, 0, 1, 0, 6, 1});
    ASSERT_EQ(f.read(kOpGetEqual, 0, r), kStatusKeyNotFound);
  }
  static void fill(EngineFile& f, std::int32_t first, int count) {
    for (std::int32_t i = first; i < first + count; ++i)
      ASSERT_EQ(f.write(kOpInsert, positionRecord(i, 1, 262, static_cast<std::uint32_t>((i * 7919) % 10007),
                                                  static_cast<std::uint32_t>((i * 104729) % 10009), i)),
                kStatusOk);
  }
  // Walks key 1 (geoLongitude): the records in longitude order.
  static int walkKey1(EngineFile& f) {
    std::vector<std::uint8_t> r;
    int n = 0;
    std::uint32_t last = 0;
    for (std::int16_t st = f.read(kOpGetFirst, 1, r); st == kStatusOk; st = f.read(kOpGetNext, 1, r)) {
      EXPECT_GE(loadU32(r.data() + 28), last);
      last = loadU32(r.data() + 28);
      ++n;
    }
    return n;
  }
  std::int16_t commit() { return static_cast<PgRecordManager&>(*engine).commitAll(); }
  EngineFile makeFile() {
    EngineFile f{*engine, dir.file("PLANETS.TMP")};
    EXPECT_EQ(f.create(fileSpec(44, 4, positionsSegments())), kStatusOk);
    return f;
  }
};

TEST_F(PgFirstFillTest, UnreadKeysIndexesAreLeftOutUntilTheyAreReadOrTheFileCloses) {
  EngineFile f = makeFile();
  ASSERT_EQ(f.open(), kStatusOk);
  lookUpKey0(f);
  fill(f, 1, 3000);
  ASSERT_EQ(commit(), kStatusOk);
  EXPECT_EQ(indexes(), withoutUnread);
  EXPECT_EQ(testing::committedRecords(testing::EngineKind::postgres, dir.path(), f.name), 3000);
  EXPECT_EQ(walkKey1(f), 3000);  // built first, and committed at once
  Names built = withoutUnread;
  built.insert("rf_record_1_k1");
  EXPECT_EQ(indexes(), built);
  fill(f, 3001, 500);
  ASSERT_EQ(f.close(), kStatusOk);
  EXPECT_EQ(indexes(), all);
  ASSERT_EQ(f.open(), kStatusOk);
  EXPECT_EQ(walkKey1(f), 3500);
  EXPECT_EQ(f.close(), kStatusOk);
}

TEST_F(PgFirstFillTest, AFileThatHeldRecordsKeepsEveryIndexUntilManyAreInsertedOrWhileReadElsewhere) {
  EngineFile f = makeFile();
  ASSERT_EQ(f.open(), kStatusOk);
  fill(f, 1, 10);
  ASSERT_EQ(f.close(), kStatusOk);
  EXPECT_EQ(indexes(), all);  // a fill of 10 builds them again at close
  ASSERT_EQ(f.open(), kStatusOk);
  fill(f, 11, 200);
  ASSERT_EQ(commit(), kStatusOk);
  EXPECT_EQ(indexes(), all);  // not empty when opened, and few inserted
  ASSERT_EQ(f.close(), kStatusOk);
  {
    // Once a handle has inserted deferAfterInserts records (and at least
    // one for every deferAfterShare held), the unread keys' indexes go.
    auto options = testing::testPgOptions(dir.path());
    options.deferAfterInserts = 300;
    PgRecordManager many(options);
    EngineFile h{many, f.name};
    ASSERT_EQ(h.open(), kStatusOk);
    fill(h, 211, 300);
    ASSERT_EQ(many.commitAll(), kStatusOk);
    EXPECT_EQ(indexes(), all);
    fill(h, 511, 1);
    ASSERT_EQ(many.commitAll(), kStatusOk);
    EXPECT_EQ(indexes(), Names{"rf_record_1_pkey"});  // key 0 not read by this handle either
    ASSERT_EQ(h.close(), kStatusOk);
    EXPECT_EQ(indexes(), all);
    EXPECT_EQ(testing::committedRecords(testing::EngineKind::postgres, dir.path(), f.name), 511);
  }

  EngineFile g{*engine, dir.file("ASPECTS.TMP")};
  ASSERT_EQ(g.create(fileSpec(44, 4, positionsSegments())), kStatusOk);
  PGconn* reader = session();
  exec(reader, "BEGIN");
  exec(reader, "SELECT count(*) FROM rf_record_2");  // holds the table's share lock
  ASSERT_EQ(g.open(), kStatusOk);
  for (std::int32_t i = 1; i <= 50; ++i) ASSERT_EQ(g.write(kOpInsert, positionRecord(i, 1, 262, 1)), kStatusOk);
  ASSERT_EQ(commit(), kStatusOk);
  exec(reader, "COMMIT");
  PQfinish(reader);
  PGconn* c = session();
  PGresult* r = PQexec(c, "SELECT count(*) FROM pg_indexes WHERE schemaname = current_schema() AND "
                          "tablename = 'rf_record_2'");
  EXPECT_STREQ(PQgetvalue(r, 0, 0), "5");  // the drop waited past the lock wait and was let go
  PQclear(r);
  PQfinish(c);
  EXPECT_EQ(testing::committedRecords(testing::EngineKind::postgres, dir.path(), g.name), 50);
  EXPECT_EQ(g.close(), kStatusOk);
}

// A file that held more records than an open counts (it counts up to what
// is read whole) is counted in full once deferAfterInserts are inserted:
// the indexes go only once the inserts are a share of what it held.
TEST_F(PgFirstFillTest, AFileThatHeldManyLeavesThemOutOnlyOnceAShareOfItIsInserted) {
  EngineFile f = makeFile();
  ASSERT_EQ(f.open(), kStatusOk);
  fill(f, 1, 6400);
  ASSERT_EQ(f.close(), kStatusOk);
  auto options = testing::testPgOptions(dir.path());
  options.deferAfterInserts = 300;  // and one for every 8 held: 800
  PgRecordManager many(options);
  EngineFile h{many, f.name};
  ASSERT_EQ(h.open(), kStatusOk);
  fill(h, 6401, 800);
  ASSERT_EQ(many.commitAll(), kStatusOk);
  EXPECT_EQ(indexes(), all);
  fill(h, 7201, 1);
  ASSERT_EQ(many.commitAll(), kStatusOk);
  EXPECT_EQ(indexes(), Names{"rf_record_1_pkey"});
  ASSERT_EQ(h.close(), kStatusOk);
  EXPECT_EQ(indexes(), all);
}

TEST_F(PgFirstFillTest, AProgramKilledDuringAFillLeavesTheIndexesToTheNextWriter) {
  { EngineFile f = makeFile(); }
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto writer = testing::makeEngine(testing::EngineKind::postgres, dir.path());
    EngineFile f{*writer, dir.file("PLANETS.TMP")};
    if (f.open() != kStatusOk) ::_exit(3);
    for (std::int32_t i = 1; i <= 2000; ++i)
      if (f.write(kOpInsert, positionRecord(i, 1, 262, static_cast<std::uint32_t>((i * 7919) % 10007))) != kStatusOk)
        ::_exit(4);
    if (static_cast<PgRecordManager&>(*writer).commitAll() != kStatusOk) ::_exit(5);
    const char done = 1;
    if (::write(ready[1], &done, 1) != 1) ::_exit(6);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char done = 0;
  ASSERT_EQ(::read(ready[0], &done, 1), 1);
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(indexes(), Names{"rf_record_1_pkey"});  // key 0 was not read either

  EngineFile f{*engine, dir.file("PLANETS.TMP")};
  // Opened to be read only: read without them, and left as they are.
  std::string name = f.name + '\0';
  std::uint16_t length = 0;
  ASSERT_EQ(engine->call(kOpOpen, f.block.data(), nullptr, length, name.data(), static_cast<std::uint16_t>(name.size()),
                         engine::kOpenReadOnly),
            kStatusOk);
  EXPECT_EQ(walkKey1(f), 2000);
  ASSERT_EQ(f.close(), kStatusOk);
  EXPECT_EQ(indexes(), Names{"rf_record_1_pkey"});
  // Written: built before the next read on their key, the rest at close.
  ASSERT_EQ(f.open(), kStatusOk);
  EXPECT_EQ(walkKey1(f), 2000);
  EXPECT_EQ(indexes(), Names{"rf_record_1_pkey"});  // not written yet
  fill(f, 2001, 1);
  EXPECT_EQ(walkKey1(f), 2001);
  EXPECT_EQ(indexes(), (Names{"rf_record_1_pkey", "rf_record_1_k1"}));
  ASSERT_EQ(f.close(), kStatusOk);
  EXPECT_EQ(indexes(), all);
}

// Several bases in one database: each in its own schema, the same file
// names apart; the catalog is an ordinary table another program can read.
TEST_F(PgServerTest, BasesInOneDatabaseKeepTheirFilesApart) {
  TempDir second;
  auto other = testing::makeEngine(testing::EngineKind::postgres, second.path());
  for (auto [e, base, n] : {std::tuple{engine.get(), &dir, 3}, std::tuple{other.get(), &second, 5}}) {
    EngineFile f{*e, base->file("PLANETS.TMP")};
    ASSERT_EQ(f.create(fileSpec(44, 4, positionsSegments())), kStatusOk);
    ASSERT_EQ(f.open(), kStatusOk);
    for (std::int32_t i = 0; i < n; ++i) ASSERT_EQ(f.write(kOpInsert, positionRecord(i, 1, 1, 1)), kStatusOk);
    ASSERT_EQ(f.close(), kStatusOk);
  }
  EXPECT_EQ(testing::committedRecords(testing::EngineKind::postgres, dir.path(), dir.file("PLANETS.TMP")), 3);
  EXPECT_EQ(testing::committedRecords(testing::EngineKind::postgres, second.path(), second.file("PLANETS.TMP")), 5);
  PGconn* c = session();
  PGresult* r = PQexec(c, "SELECT name, record_length FROM rf_file");
  ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQresultErrorMessage(r);
  ASSERT_EQ(PQntuples(r), 1);
  EXPECT_STREQ(PQgetvalue(r, 0, 0), "PLANETS.TMP");  // named relative to the base
  EXPECT_STREQ(PQgetvalue(r, 0, 1), "44");
  PQclear(r);
  PQfinish(c);
  other.reset();
  testing::dropTestSchema(second.path());
}

}  // namespace
}  // namespace planets
