// What the record-file layer does with the status of every record-manager
// call: success and the expected not-found statuses go back to the caller,
// lock conflicts of other programs are waited out, every other failure goes to
// the reporter the program attached.
//
// Nothing here ends the process. A reporter that answers abort stops the
// policy: the failing status goes back to the caller, and from then on the
// files that share the policy make no record-manager call but their closes,
// so the program's loop ends at its next call and main decides how to exit.
#pragma once

#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace planets {

// What a reporter answers. No other value is valid.
enum class ReportAnswer : int {
  abort = 0,   // stop the policy (see abort()); the failing status goes back to the caller
  ignore = 1,  // the failing status goes back to the caller
  retry = 2,   // the same call is made again
};

// Told about a failure the policy does not handle itself. The base answers
// ignore.
class ErrorReporter {
 public:
  virtual ~ErrorReporter() = default;
  virtual ReportAnswer report(std::int16_t status, std::string_view statusText,
                              std::uint16_t operation, std::string_view operationText,
                              std::string_view fileName);
  // Releases the reporter (nothing to release in the base).
  virtual void done() {}
};

// The millisecond wait of the retry loop. Tests replace it to record the
// waits instead of sleeping.
class Delay {
 public:
  virtual ~Delay() = default;
  virtual void wait(std::uint16_t milliseconds) = 0;
};

// Sleeps the calling thread. Lives for the whole process.
Delay& systemDelay();

class ErrorPolicy {
 public:
  static constexpr std::uint16_t kDefaultMaxRetries = 5;
  static constexpr std::uint16_t kDefaultRetryDelay = 5000;  // milliseconds
  static constexpr int kHighestListedStatus = 98;  // statuses above are always reported
  static constexpr int kStatusSetSize = 104;       // the set holds statuses 0..103

  // Starts with retryCount 0, maxRetries 5, retryDelay 5000 ms, every status
  // 1..98 reported except 9 (end of file), active. The reporter may be null; the
  // policy only refers to it (and to the delay), both must outlive the policy.
  explicit ErrorPolicy(ErrorReporter* reporter = nullptr, Delay& delay = systemDelay());
  virtual ~ErrorPolicy() = default;
  ErrorPolicy(const ErrorPolicy&) = delete;
  ErrorPolicy& operator=(const ErrorPolicy&) = delete;

  // Tells the reporter (texts formed first: status, then operation). An abort
  // answer calls abort(status) and comes back as abort; without a reporter
  // the answer is ignore. Resets retryCount.
  virtual ReportAnswer report(std::string_view fileName, std::uint16_t operation, std::int16_t status);

  // Called after every record-manager call with the operation without lock
  // bias. true = make the same call again.
  //  - inactive (or stopped): false.
  //  - status <= 98 and not reported (0 never is): false, retryCount reset.
  //  - 84/85 with retryCount < maxRetries: waits retryDelay ms, true.
  //  - otherwise: true exactly when report() answers retry.
  virtual bool handleError(std::string_view fileName, std::uint16_t operation, std::int16_t status);

  virtual std::string statusText(std::int16_t status) const;
  virtual std::string operationText(std::uint16_t operation) const;

  // Stops the policy after a failure its reporter could not let pass: the
  // policy turns inactive (later failures, of the closes in particular, are
  // neither retried nor reported) and stopped() answers true with the status.
  virtual void abort(std::int16_t status);

  // Releases the policy; the reporter is released separately.
  virtual void done() {}

  // Removes the statuses from the reported set (values outside 0..103 are ignored).
  void excludeStatuses(std::initializer_list<int> statuses);
  // false: every status passes back to the caller, nothing retried or reported.
  void setActive(bool active);

  // True once abort() ran: the files of this policy refuse every call but
  // close, answering stopStatus().
  bool stopped() const { return stopped_; }
  std::int16_t stopStatus() const { return stopStatus_; }

  std::uint16_t retryCount() const { return retryCount_; }
  std::uint16_t maxRetries() const { return maxRetries_; }
  std::uint16_t retryDelay() const { return retryDelay_; }
  bool active() const { return active_; }
  ErrorReporter* reporter() const { return reporter_; }
  bool isReported(int status) const;  // true for every status above 98

 private:
  std::uint16_t retryCount_ = 0;
  std::uint16_t maxRetries_ = kDefaultMaxRetries;
  std::uint16_t retryDelay_ = kDefaultRetryDelay;
  std::bitset<kStatusSetSize> reportedStatuses_;
  ErrorReporter* reporter_ = nullptr;
  bool active_ = true;
  bool stopped_ = false;
  std::int16_t stopStatus_ = 0;
  Delay* delay_;
};

}  // namespace planets
