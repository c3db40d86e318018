/*
 * Drives the policy directly with status codes, without a record manager or real sleeping. A
 * recording delay and a recording reporter stand in for the two collaborators, so each test can
 * compare the returned decision with the waits requested and the failures reported. The answer of
 * the reporter is set by the test before the call that needs it. Retry counts and the stopped
 * state carry over between calls on one policy, so the order of the calls within a test matters.
 */
#include "files/error_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/record_manager.h"

namespace planets {
namespace {

struct RecordingDelay : Delay {
  std::vector<std::uint16_t> waits;
  void wait(std::uint16_t ms) override { waits.push_back(ms); }
};

// Owns copies of the texts, because the views a reporter receives need not outlive the call.
struct Report {
  std::int16_t status;
  std::string statusText;
  std::uint16_t operation;
  std::string operationText;
  std::string fileName;
};

struct RecordingReporter : ErrorReporter {
  ReportAnswer answer = ReportAnswer::ignore;
  std::vector<Report> reports;
  ReportAnswer report(std::int16_t status, std::string_view statusText, std::uint16_t operation,
                      std::string_view operationText, std::string_view fileName) override {
    reports.push_back({status, std::string(statusText), operation, std::string(operationText), std::string(fileName)});
    return answer;
  }
};

// The program's settings: 4 and 12 come back to the caller as well as 0 and 9.
TEST(ErrorPolicy, WhichStatusesAreReported) {
  RecordingReporter reporter;
  RecordingDelay delay;
  ErrorPolicy policy(&reporter, delay);
  policy.excludeStatuses({kStatusKeyNotFound, kStatusFileNotFound});
  const std::pair<std::int16_t, bool> cases[] = {
      {kStatusOk, false},         {kStatusKeyNotFound, false}, {kStatusEndOfFile, false},
      {kStatusFileNotFound, false}, {kStatusIoError, true},    {kStatusDuplicateKey, true},
      {kStatusNotLoaded, true},   {kStatusDataBufferTooShort, true}, {kStatusNotRecordFile, true},
      {98, true},                 {99, true},                  {103, true},
      {kStatusNoMemory, true},
  };
  for (const auto& [status, reported] : cases) {
    SCOPED_TRACE(status);
    reporter.reports.clear();
    // False is expected in every row, since the reporter answers ignore; only the number of
    // reports tells a reported status from one passed back quietly.
    EXPECT_FALSE(policy.handleError("C:\\DATA\\PLANETS.TMP", kOpGetEqual, status));
    // Has to be an ASSERT: with an empty list, reading the first report below would be out of
    // bounds.
    ASSERT_EQ(reporter.reports.size(), reported ? 1u : 0u);
    if (reported) {
      const Report& r = reporter.reports[0];
      EXPECT_EQ(r.status, status);
      // Compared with the policy's own text, so this checks that the text is passed on, not its
      // wording.
      EXPECT_EQ(r.statusText, policy.statusText(status));
      EXPECT_EQ(r.operation, kOpGetEqual);
      EXPECT_EQ(r.operationText, "Read record equal to key");
      EXPECT_EQ(r.fileName, "C:\\DATA\\PLANETS.TMP");
    }
  }
  // Excluding a status above 98 changes nothing: those are always reported.
  policy.excludeStatuses({99, 5000});
  EXPECT_TRUE(policy.isReported(99));
  EXPECT_TRUE(policy.isReported(5000));
  EXPECT_TRUE(delay.waits.empty());
}

TEST(ErrorPolicy, LockConflictsAreWaitedOutFiveTimesThenReported) {
  for (std::int16_t conflict : {kStatusRecordInUse, kStatusFileInUse}) {
    SCOPED_TRACE(conflict);
    RecordingReporter reporter;
    RecordingDelay delay;
    // A fresh policy for each conflict status, so no retry count leaks from one round into the
    // next.
    ErrorPolicy policy(&reporter, delay);
    // Clears after two retries: two waits, the caller sees success, count back to 0.
    EXPECT_TRUE(policy.handleError("F", kOpInsert, conflict));
    EXPECT_TRUE(policy.handleError("F", kOpInsert, conflict));
    EXPECT_EQ(policy.retryCount(), 2);
    // Success is outside the reported set, so this call clears the count. If it stayed at 2, only
    // three waits would be left for the persistent conflict below instead of five.
    EXPECT_FALSE(policy.handleError("F", kOpInsert, kStatusOk));
    EXPECT_EQ(policy.retryCount(), 0);
    EXPECT_EQ(delay.waits, (std::vector<std::uint16_t>{5000, 5000}));
    EXPECT_TRUE(reporter.reports.empty());

    // Persists: five waits, then the sixth failing call is reported.
    delay.waits.clear();
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(policy.handleError("F", kOpInsert, conflict));
    EXPECT_FALSE(policy.handleError("F", kOpInsert, conflict));
    EXPECT_EQ(delay.waits.size(), 5u);
    ASSERT_EQ(reporter.reports.size(), 1u);
    EXPECT_EQ(reporter.reports[0].status, conflict);
    // Reporting clears the count as well, so a later conflict starts again with all five waits.
    EXPECT_EQ(policy.retryCount(), 0);
  }
}

TEST(ErrorPolicy, ReporterAnswers) {
  RecordingReporter reporter;
  RecordingDelay delay;
  ErrorPolicy policy(&reporter, delay);
  reporter.answer = ReportAnswer::retry;
  EXPECT_TRUE(policy.handleError("F", kOpOpen, kStatusIoError));
  reporter.answer = ReportAnswer::ignore;
  EXPECT_FALSE(policy.handleError("F", kOpOpen, kStatusIoError));
  // The enum has a fixed underlying type of int, so casting 7 is well defined and really reaches
  // the policy as an unknown answer.
  reporter.answer = static_cast<ReportAnswer>(7);  // not a valid answer: the caller sees the status
  EXPECT_FALSE(policy.handleError("F", kOpOpen, kStatusIoError));
  EXPECT_FALSE(policy.stopped());

  // Abort stops the policy and hands the status back; nothing after it is
  // retried or reported, and nothing ends the process.
  reporter.answer = ReportAnswer::abort;
  // Drops the three earlier reports, so that the count checked at the end covers the abort and the
  // closes after it.
  reporter.reports.clear();
  EXPECT_FALSE(policy.handleError("F", kOpInsert, kStatusNoMemory));
  EXPECT_TRUE(policy.stopped());
  EXPECT_FALSE(policy.active());
  EXPECT_EQ(policy.stopStatus(), kStatusNoMemory);
  // A lock conflict would normally be waited out with true. The abort made the policy inactive,
  // and that is checked before the lock branch, so neither a wait nor a report follows.
  EXPECT_FALSE(policy.handleError("F", kOpClose, kStatusRecordInUse));
  EXPECT_FALSE(policy.handleError("F", kOpClose, kStatusIoError));
  EXPECT_EQ(reporter.reports.size(), 1u);
  EXPECT_TRUE(delay.waits.empty());
}

TEST(ErrorPolicy, WithoutReporterOrInactiveTheStatusGoesBackToTheCaller) {
  RecordingDelay delay;
  ErrorPolicy alone(nullptr, delay);
  // Called directly, because handleError returns only a bool and could not tell ignore from abort.
  EXPECT_EQ(alone.report("F", kOpOpen, kStatusIoError), ReportAnswer::ignore);
  EXPECT_FALSE(alone.handleError("F", kOpOpen, kStatusIoError));

  RecordingReporter reporter;
  ErrorPolicy policy(&reporter, delay);
  policy.setActive(false);
  EXPECT_FALSE(policy.handleError("F", kOpClose, kStatusIoError));
  // The lock status is included to show that an inactive policy skips the waiting and not just the
  // reporting.
  EXPECT_FALSE(policy.handleError("F", kOpClose, kStatusRecordInUse));
  EXPECT_FALSE(policy.handleError("F", kOpClose, kStatusNoMemory));
  EXPECT_TRUE(reporter.reports.empty());
  // Both policies share this delay, so the check covers the one without a reporter too.
  EXPECT_TRUE(delay.waits.empty());
}

}  // namespace
}  // namespace planets
