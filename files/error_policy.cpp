/*
 * Decides after a record-manager call whether the caller repeats it or takes the status as it is.
 * A status first passes the active flag and the reported set, then the bounded wait for lock
 * conflicts, and only then reaches the attached reporter. The retry count lives in the policy
 * between calls, so successes have to be handed in too: a success clears the count left by a
 * conflict that went away.
 */
#include "files/error_policy.h"

#include <chrono>
#include <thread>

#include "engine/record_manager.h"
#include "files/status_texts.h"

namespace planets {

ReportAnswer ErrorReporter::report(std::int16_t, std::string_view, std::uint16_t, std::string_view,
                                   std::string_view) {
  return ReportAnswer::ignore;
}

namespace {
class SleepingDelay final : public Delay {
 public:
  void wait(std::uint16_t milliseconds) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
};
}  // namespace

Delay& systemDelay() {
  // Built on the first call, so it is ready even for a policy constructed during another source
  // file's static initialization.
  static SleepingDelay delay;
  return delay;
}

ErrorPolicy::ErrorPolicy(ErrorReporter* reporter, Delay& delay) : reporter_(reporter), delay_(&delay) {
  // Every record-manager failure is reported except end of file, which every
  // walk of a file ends with.
  for (int s = 1; s <= kHighestListedStatus; ++s) reportedStatuses_.set(static_cast<std::size_t>(s));
  reportedStatuses_.reset(static_cast<std::size_t>(kStatusEndOfFile));
}

bool ErrorPolicy::isReported(int status) const {
  // Both range checks come before the bitset, whose test() throws for a position outside it: 5000
  // is answered here, -1 on the next line.
  if (status > kHighestListedStatus) return true;
  if (status < 0) return false;
  return reportedStatuses_.test(static_cast<std::size_t>(status));
}

void ErrorPolicy::excludeStatuses(std::initializer_list<int> statuses) {
  for (int s : statuses) {
    if (s >= 0 && s < kStatusSetSize) reportedStatuses_.reset(static_cast<std::size_t>(s));
  }
}

void ErrorPolicy::setActive(bool active) { active_ = active; }

bool ErrorPolicy::handleError(std::string_view fileName, std::uint16_t operation, std::int16_t status) {
  if (!active_ || !isReported(status)) {
    retryCount_ = 0;
    return false;
  }
  // Another program holds a lock: wait it out a few times before reporting.
  if ((status == kStatusRecordInUse || status == kStatusFileInUse) && retryCount_ < maxRetries_) {
    ++retryCount_;
    delay_->wait(retryDelay_);
    return true;
  }
  return report(fileName, operation, status) == ReportAnswer::retry;
}

ReportAnswer ErrorPolicy::report(std::string_view fileName, std::uint16_t operation, std::int16_t status) {
  ReportAnswer answer = ReportAnswer::ignore;
  if (reporter_ != nullptr) {
    // The reporter gets views of these local strings, so it must copy what it keeps.
    const std::string sText = statusText(status);
    const std::string oText = operationText(operation);
    answer = reporter_->report(status, sText, operation, oText, fileName);
    if (answer == ReportAnswer::abort) {
      abort(status);
    } else if (answer != ReportAnswer::retry) {
      // Anything but the three answers is treated as ignore: the caller sees
      // the failing status.
      answer = ReportAnswer::ignore;
    }
  }
  // Cleared after a retry answer too, so a lock conflict that persists gets another full round of
  // waits.
  retryCount_ = 0;
  return answer;
}

std::string ErrorPolicy::statusText(std::int16_t status) const { return std::string(planets::statusText(status)); }

std::string ErrorPolicy::operationText(std::uint16_t operation) const {
  return std::string(planets::operationText(operation));
}

void ErrorPolicy::abort(std::int16_t status) {
  active_ = false;
  stopped_ = true;
  stopStatus_ = status;
}

}  // namespace planets
