/*
 * Drives RecordFile against the real SQLite engine in a temporary directory, through a wrapper
 * that counts calls and can fail closes. The error policy gets a delay that only records and a
 * reporter that only collects, so retries take no time and a test can compare the returned status
 * with the waits and reports it caused. Most tests go through openOrCreate first, because the
 * record buffer exists only after a successful open.
 */
#include "files/record_file.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/failing_vfs.h"
#include "engine/sqlite_engine.h"
#include "engine/test_support.h"
#include "records/bytes.h"

namespace planets {
namespace {

using testing::SegmentSpec;
using testing::TempDir;

// Returns at once, so a retry after 5000 ms costs no time. The wait is stored before onWait runs,
// which makes the size passed the number of the present wait: 2 during the second.
struct RecordingDelay : Delay {
  std::vector<std::uint16_t> waits;
  std::function<void(std::size_t)> onWait;  // told the number of the wait, from 1
  void wait(std::uint16_t ms) override {
    waits.push_back(ms);
    if (onWait) onWait(waits.size());
  }
};

struct RecordingReporter : ErrorReporter {
  std::vector<std::pair<std::int16_t, std::uint16_t>> reports;  // status, operation
  ReportAnswer report(std::int16_t status, std::string_view, std::uint16_t operation, std::string_view,
                      std::string_view) override {
    reports.emplace_back(status, operation);
    return ReportAnswer::ignore;
  }
};

// The real engine with a few faults that can be switched on: counts the
// calls and can make closes fail.
struct FaultyEngine : RecordManager {
  SqliteRecordManager& real;
  int calls = 0;
  int failingCloses = 0;
  explicit FaultyEngine(SqliteRecordManager& r) : real(r) {}
  std::int16_t call(std::uint16_t operation, std::uint8_t* block, void* data, std::uint16_t& dataLength, void* key,
                    std::uint16_t keyLength, std::int16_t keyNumber) override {
    ++calls;
    // The failed close is not passed on, so the real engine still has the file open and a later
    // close can succeed. Set to 1, the counter fails one close and lets the next through.
    if (operation == kOpClose && failingCloses > 0) {
      --failingCloses;
      return kStatusCloseError;
    }
    return real.call(operation, block, data, dataLength, key, keyLength, keyNumber);
  }
};

// Position counted from 1, length and flags of each segment. A segment flagged 0x17 is continued
// by the next and one flagged 0x07 ends its key, so these 20 segments make four keys of five. The
// longest is the last, 4 + 4 + 4 + 2 + 2 = 16 bytes; the others take 12.
const std::vector<SegmentSpec> kAspectsSegments = {
    {1, 4, 0x17},  {13, 2, 0x17}, {15, 2, 0x17}, {17, 2, 0x17}, {19, 2, 0x07},
    {13, 2, 0x17}, {15, 2, 0x17}, {17, 2, 0x17}, {19, 2, 0x17}, {53, 4, 0x07},
    {13, 2, 0x17}, {15, 2, 0x17}, {17, 2, 0x17}, {19, 2, 0x17}, {57, 4, 0x07},
    {1, 4, 0x17},  {5, 4, 0x17},  {9, 4, 0x17},  {17, 2, 0x17}, {19, 2, 0x07}};

class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These statuses go back to the caller without a report, so the first open of a missing file
    // and a lookup that finds nothing leave reporter.reports empty.
    policy.excludeStatuses({kStatusKeyNotFound, kStatusFileNotFound});  // as the program sets it
  }

  // Open, and when missing define the keys, create and open again, as the
  // program does with its result files.
  void openOrCreate(RecordFile& f, const std::vector<SegmentSpec>& segments, std::uint16_t recordLength) {
    f.open();
    if (f.lastStatus() == kStatusOk) return;
    // The keys are added only after the failed open, because create needs them and an existing
    // file brings its own. A failed ASSERT here leaves only this helper, not the test that called
    // it.
    for (const SegmentSpec& s : segments) f.addKeySegment(s.position, s.length, s.flags);
    ASSERT_EQ(f.create(0, recordLength, 1024), kStatusOk);
    ASSERT_EQ(f.open(), kStatusOk);
  }

  // Declaration order matters: engine refers to real, and policy is given reporter and delay, so
  // each is built before its user. dir comes first and so outlives the engine working in it.
  TempDir dir;
  SqliteRecordManager real{SqliteEngineOptions{20, 250, 1000}};
  FaultyEngine engine{real};
  RecordingDelay delay;
  RecordingReporter reporter;
  ErrorPolicy policy{&reporter, delay};
};

TEST_F(RecordFileTest, MissingResultFilesAreCreatedAndTheirLayoutLearnedAtOpen) {
  struct Case {
    const char* name;
    std::vector<SegmentSpec> segments;
    std::uint16_t recordLength;
    std::uint8_t maxKeyLength;
    std::uint8_t segmentsPerKey;
  };
  const Case cases[] = {{"PLANETS.TMP", testing::positionsSegments(), 44, 10, 3},
                        {"ASPECTS.TMP", kAspectsSegments, 60, 16, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordFile f(dir.file(c.name), engine, policy);
    EXPECT_EQ(f.open(), kStatusFileNotFound);
    EXPECT_FALSE(f.isOpen());
    EXPECT_EQ(f.recordBuffer(), nullptr);
    EXPECT_EQ(f.keyBuffer(), nullptr);
    openOrCreate(f, c.segments, c.recordLength);
    EXPECT_TRUE(f.isOpen());
    EXPECT_FALSE(f.keysFromFile());
    f.close();

    // A second run opens the file without creating it, and learns the keys
    // from it; reopening the same object learns them afresh, not twice.
    RecordFile again(dir.file(c.name), engine, policy);
    for (int round = 0; round < 2; ++round) {
      ASSERT_EQ(again.open(), kStatusOk);
      EXPECT_EQ(again.keyCount(), 4);
      EXPECT_EQ(again.segmentCount(), c.segments.size());
      EXPECT_EQ(again.maxKeyLength(), c.maxKeyLength);
      EXPECT_EQ(again.recordLength(), c.recordLength);
      EXPECT_EQ(again.bufferSize(), c.recordLength);
      // Segments are counted from 1 across all keys, keys from 0. With three segments per key the
      // keys start at 1, 4, 7 and 10, with five at 1, 6, 11 and 16.
      for (int k = 0; k < 4; ++k) EXPECT_EQ(again.firstSegmentOfKey(k), 1 + k * c.segmentsPerKey);
      for (std::size_t i = 0; i < c.segments.size(); ++i) {
        EXPECT_EQ(again.segment(static_cast<int>(i + 1)).position, c.segments[i].position);
        EXPECT_EQ(again.segment(static_cast<int>(i + 1)).flags, c.segments[i].flags);
      }
      ASSERT_EQ(again.close(), kStatusOk);
    }
  }
  EXPECT_TRUE(reporter.reports.empty());
}

TEST_F(RecordFileTest, MakeKeyFillsTheCurrentKeyAndTheRecordRoundTrips) {
  RecordFile f(dir.file("PLANETS.TMP"), engine, policy);
  openOrCreate(f, testing::positionsSegments(), 44);
  ASSERT_EQ(f.maxKeyLength(), 10);

  std::array<std::uint8_t, 4> object{};
  std::array<std::uint8_t, 2> event{}, body{};
  storeI32(object.data(), 123456);
  storeU16(event.data(), 1);
  storeU16(body.data(), 258);
  std::memset(f.keyBuffer(), 0xAA, f.maxKeyLength());
  f.makeKey(object, event, body);
  // Low byte first: 123456 is 0x0001E240, giving 40 E2 01 00, 1 gives 01 00, and 258 is 0x0102,
  // giving 02 01. Key 0 uses 8 of the 10 bytes, the buffer being sized for the longest key; the
  // two zeros show that makeKey cleared the 0xAA filling there as well.
  EXPECT_EQ(std::vector<std::uint8_t>(f.keyBuffer(), f.keyBuffer() + 10),
            (std::vector<std::uint8_t>{0x40, 0xE2, 0x01, 0, 1, 0, 2, 1, 0, 0}));

  EXPECT_EQ(f.perform(kOpGetEqual), kStatusKeyNotFound);

  std::uint8_t* r = f.recordBuffer();
  std::memset(r, 0, 44);
  // The key is taken from the record itself, so these offsets must hold the same values that
  // makeKey was given, or the lookup after the insert would miss.
  std::memcpy(r + 0, object.data(), 4);
  std::memcpy(r + 8, event.data(), 2);
  std::memcpy(r + 10, body.data(), 2);
  storeU32(r + 28, 0x01020304);
  ASSERT_EQ(f.insert(), kStatusOk);
  std::memset(r, 0, 44);
  f.makeKey(object, event, body);
  ASSERT_EQ(f.perform(kOpGetEqual), kStatusOk);
  EXPECT_EQ(f.dataLength(), 44);
  EXPECT_EQ(loadU32(r + 28), 0x01020304u);
  // update writes the buffer to the record that get-equal stopped on, so a successful get must
  // come first. The 7 is read back below through key 1.
  storeU32(r + 28, 7);
  ASSERT_EQ(f.update(), kStatusOk);
  EXPECT_EQ(f.recordCount(), 1);

  f.setKey(1);
  EXPECT_EQ(f.currentKey(), 1);
  f.setKey(4);  // beyond the key count: ignored
  EXPECT_EQ(f.currentKey(), 1);
  ASSERT_EQ(f.perform(kOpGetFirst), kStatusOk);
  EXPECT_EQ(loadU32(r + 28), 7u);
  ASSERT_EQ(f.deleteRecord(), kStatusOk);
  EXPECT_EQ(f.recordCount(), 0);
  EXPECT_EQ(f.perform(kOpGetFirst), kStatusEndOfFile);
  EXPECT_TRUE(reporter.reports.empty());  // 4 and 9 come back to the caller
  ASSERT_EQ(f.close(), kStatusOk);
  EXPECT_FALSE(f.isOpen());
  EXPECT_EQ(f.recordCount(), -1);  // statistics of a closed file fail
}

// A value of another size than its segment is widened with zeros or cut,
// never read past; an empty one leaves its part clear.
TEST_F(RecordFileTest, MakeKeyTakesEachValueWithItsOwnSize) {
  RecordFile f(dir.file("TOWNS.DSC"), engine, policy);
  f.addKeySegment(1, 4, kKeyBinary | kKeySegmented);
  f.addKeySegment(5, 2, kKeyBinary);
  ASSERT_EQ(f.create(0, 8, 1024), kStatusOk);
  ASSERT_EQ(f.open(), kStatusOk);
  const std::array<std::uint8_t, 2> narrow = {0x17, 0x00};
  const std::array<std::uint8_t, 6> wide = {1, 2, 3, 4, 5, 6};
  const struct {
    const char* name;
    // Each part is a view of narrow or wide, so those arrays must outlive the table. The second
    // value starts at key byte 4 whatever the size of the first.
    KeyPart first, second;
    std::vector<std::uint8_t> key;
  } cases[] = {
      {"narrower values", narrow, KeyPart(narrow).first(1), {0x17, 0, 0, 0, 0x17, 0}},
      {"wider values", wide, wide, {1, 2, 3, 4, 1, 2}},
      {"empty values", {}, {}, {0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(f.keyBuffer(), 0xAA, f.maxKeyLength());
    f.makeKey(c.first, c.second);
    EXPECT_EQ(std::vector<std::uint8_t>(f.keyBuffer(), f.keyBuffer() + f.maxKeyLength()), c.key);
  }
  EXPECT_EQ(f.close(), kStatusOk);
}

TEST_F(RecordFileTest, SegmentsBeyondTwentyFourAreIgnored) {
  RecordFile f(dir.file("MANY.BTV"), engine, policy);
  // Without the segmented flag each segment is a key of its own, so the limit on segments holds
  // the keys to 24 as well. The file need not exist for these counts.
  for (std::uint16_t i = 0; i < 30; ++i) f.addKeySegment(static_cast<std::uint16_t>(1 + i), 1, 0x07);
  EXPECT_EQ(f.segmentCount(), 24);
  EXPECT_EQ(f.keyCount(), 24);
  EXPECT_EQ(f.maxKeyLength(), 1);
}

TEST_F(RecordFileTest, AFailedCloseLeavesTheFileOpen) {
  RecordFile f(dir.file("PLANETS.TMP"), engine, policy);
  openOrCreate(f, testing::positionsSegments(), 44);
  engine.failingCloses = 1;
  EXPECT_EQ(f.close(), kStatusCloseError);
  EXPECT_TRUE(f.isOpen());
  EXPECT_EQ(f.close(), kStatusOk);
  EXPECT_FALSE(f.isOpen());
}

// A close whose commit fails reports that the writes were lost (74, not a
// status a retry could mend), and the file is closed all the same.
TEST_F(RecordFileTest, ACloseThatCannotCommitReportsTheLossAndClosesTheFile) {
  testing::FailingVfs vfs;
  RecordFile f(dir.file("PLANETS.TMP"), engine, policy);
  openOrCreate(f, testing::positionsSegments(), 44);
  std::memset(f.recordBuffer(), 0, 44);
  ASSERT_EQ(f.insert(), kStatusOk);
  // Writes start to fail only after the insert has returned kStatusOk, so the loss first appears
  // at the close. A caller must check that status even when its inserts succeeded.
  vfs.failWrites("PLANETS.TMP-wal");
  EXPECT_EQ(f.close(), kStatusWritesLost);
  vfs.heal();
  EXPECT_FALSE(f.isOpen());
  EXPECT_EQ(reporter.reports, (std::vector<std::pair<std::int16_t, std::uint16_t>>{{kStatusWritesLost, kOpClose}}));
  EXPECT_TRUE(delay.waits.empty()) << "not waited for and retried";
}

TEST_F(RecordFileTest, BufferThatCannotBeAllocatedGives5000AndIsReported) {
  RecordFile f(dir.file("PLANETS.TMP"), engine, policy);
  openOrCreate(f, testing::positionsSegments(), 44);
  f.close();
  policy.excludeStatuses({kStatusNoMemory});  // no effect: statuses above 98 are always reported
  RecordFile g(dir.file("PLANETS.TMP"), engine, policy);
  // Set before open, because open allocates the record buffer. The file is open although open
  // returns an error, so a caller must check the status before touching the buffer and must still
  // close the file.
  g.setBufferAllocator([](std::size_t) -> void* { return nullptr; });
  EXPECT_EQ(g.open(), kStatusNoMemory);
  ASSERT_EQ(reporter.reports.size(), 1u);
  EXPECT_EQ(reporter.reports[0], (std::pair<std::int16_t, std::uint16_t>{kStatusNoMemory, kOpOpen}));
  EXPECT_EQ(g.recordBuffer(), nullptr);
  EXPECT_TRUE(g.isOpen());  // the file itself did open
  g.close();
}

TEST_F(RecordFileTest, CallerBuffersAreNeverReadOrWrittenPastTheirSize) {
  RecordFile f(dir.file("PLANETS.TMP"), engine, policy);
  openOrCreate(f, testing::positionsSegments(), 44);
  std::memset(f.recordBuffer(), 0, 44);
  ASSERT_EQ(f.insert(), kStatusOk);
  f.close();

  // RecordFile is told of 20 of these 64 bytes, and the rest is a guard area. A whole 44-byte
  // record copied in would overwrite bytes 20 to 43 and show up in the loop below.
  std::array<std::uint8_t, 64> buffer;
  buffer.fill(0xEE);
  RecordFile small(dir.file("PLANETS.TMP"), engine, policy, buffer.data(), 20);
  ASSERT_EQ(small.open(), kStatusOk);
  EXPECT_FALSE(small.ownsRecordBuffer());
  EXPECT_EQ(small.perform(kOpGetFirst), kStatusDataBufferTooShort);
  for (std::size_t i = 20; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << i;
  // Writing needs the whole record; a 20-byte buffer is refused, not over-read.
  EXPECT_EQ(small.insert(), kStatusDataBufferTooShort);
  EXPECT_EQ(reporter.reports.size(), 2u);
  small.close();
}

// Another connection really holds the write lock. The first failing call is
// retried after each (recorded) wait; the lock goes during the second wait.
TEST_F(RecordFileTest, LockConflictThatClearsAfterTwoRetries) {
  RecordFile f(dir.file("PLANETS.TMP"), engine, policy);
  openOrCreate(f, testing::positionsSegments(), 44);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(f.name().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // The insert's first call and its first retry meet the lock; the commit during the second wait
  // frees it for the second retry. That gives three calls and two waits, and the retry count is
  // back at 0 afterwards.
  delay.onWait = [other](std::size_t n) {
    if (n == 2) sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  };
  std::memset(f.recordBuffer(), 0, 44);
  const int callsBefore = engine.calls;
  EXPECT_EQ(f.insert(), kStatusOk);
  EXPECT_EQ(engine.calls - callsBefore, 3);
  EXPECT_EQ(delay.waits, (std::vector<std::uint16_t>{5000, 5000}));
  EXPECT_EQ(policy.retryCount(), 0);
  EXPECT_TRUE(reporter.reports.empty());
  EXPECT_EQ(f.close(), kStatusOk);
  sqlite3_close(other);
}

TEST_F(RecordFileTest, LockConflictThatPersistsIsReportedOnTheSixthFailingCall) {
  RecordFile f(dir.file("PLANETS.TMP"), engine, policy);
  openOrCreate(f, testing::positionsSegments(), 44);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(f.name().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::memset(f.recordBuffer(), 0, 44);
  const int callsBefore = engine.calls;
  EXPECT_EQ(f.insert(), kStatusRecordInUse);
  // One first call and five retries, with a wait before each retry and none after the last
  // failure: six calls, five waits, one report.
  EXPECT_EQ(engine.calls - callsBefore, 6);
  EXPECT_EQ(delay.waits.size(), 5u);
  ASSERT_EQ(reporter.reports.size(), 1u);
  EXPECT_EQ(reporter.reports[0], (std::pair<std::int16_t, std::uint16_t>{kStatusRecordInUse, kOpInsert}));
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(f.close(), kStatusOk);
}

// A transaction begun through one file spans the other; end or abort through
// either settles both, and the statuses of a misplaced call reach the policy.
TEST_F(RecordFileTest, TransactionsSpanEveryOpenFileAndReportMisplacedCalls) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "end" : "abort");
    // A fresh directory for each pass, so the abort pass does not find the record that the end
    // pass committed.
    TempDir caseDir;
    RecordFile positions(caseDir.file("PLANETS.TMP"), engine, policy), aspects(caseDir.file("ASPECTS.TMP"), engine, policy);
    openOrCreate(positions, testing::positionsSegments(), 44);
    openOrCreate(aspects, kAspectsSegments, 60);
    // The first pass leaves its two reports behind, which would spoil the exact comparison below.
    reporter.reports.clear();
    EXPECT_EQ(aspects.endTransaction(), kStatusNoTransaction);
    ASSERT_EQ(positions.beginTransaction(), kStatusOk);
    EXPECT_EQ(aspects.beginTransaction(), kStatusTransactionActive);
    EXPECT_EQ(reporter.reports, (std::vector<std::pair<std::int16_t, std::uint16_t>>{
                                    {kStatusNoTransaction, kOpEndTransaction},
                                    {kStatusTransactionActive, kOpBeginTransaction}}));
    std::memset(positions.recordBuffer(), 0, 44);
    std::memset(aspects.recordBuffer(), 0, 60);
    ASSERT_EQ(positions.insert(), kStatusOk);
    ASSERT_EQ(aspects.insert(), kStatusOk);
    EXPECT_EQ(commit ? aspects.endTransaction() : aspects.abortTransaction(), kStatusOk);
    EXPECT_EQ(positions.recordCount(), commit ? 1 : 0);
    EXPECT_EQ(aspects.recordCount(), commit ? 1 : 0);
    EXPECT_EQ(positions.close(), kStatusOk);
    EXPECT_EQ(aspects.close(), kStatusOk);
  }
}

}  // namespace
}  // namespace planets
