// LOCALTIM.BTV: the local date, time and zone of each event as the user
// entered them, kept beside EVENTS.BTV in the data directory. The event
// record holds only UT (its bytes are the host's, and the program reads
// them); this file is planets-db's own and no host reads or writes it.
//
// Record, 84 bytes:
//   0  eventId    signed 32-bit (key 0, unique): the event it belongs to
//   4  date       PackedDate, local, as entered
//   8  time       PackedTime, local, as entered (zero bytes: local
//                 midnight when utTime is set, else no time)
//  12  utDate     PackedDate: the event's UT date when the time was entered
//  16  utTime     PackedTime: the event's UT time then
//  20  zone       length byte, then up to 63 ASCII characters
//                 ("Europe/Berlin", "+05:30", "LMT")
// A kept time stands for its event only while the event still holds the UT
// it gave: once the event's date or time changed (a host edited it), the
// kept time is stale and export gives the event's UT instead.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "tools/db_base.h"
#include "tools/import/event_time.h"

namespace planets::tools {

inline constexpr const char* kLocalTimesFileName = "LOCALTIM.BTV";
inline constexpr std::uint16_t kLocalTimeRecordLength = 84;

// The file of kept local times of one base.
class LocalTimes {
 public:
  // Opens the file; when it is missing, creates it if `create`, otherwise
  // works as an empty file that cannot be written (put() of nothing is then
  // a no-op). Fails (CommandError) when the file cannot be used.
  LocalTimes(Base& base, bool create);
  ~LocalTimes();

  // The kept time of the event, if any.
  std::optional<EnteredTime> find(std::int32_t eventId);
  // Keeps `entered` for the event, or with nothing removes what was kept.
  // Returns the record manager's status; `changed` tells whether anything
  // was written.
  std::int16_t put(std::int32_t eventId, const std::optional<EnteredTime>& entered, bool& changed);
  // Calls `each` with every kept time, in event id order; `each` may put()
  // a new value for the event it is given. Fails on a read error.
  void forEach(const std::function<void(std::int32_t eventId, const EnteredTime& entered)>& each);
  // Closes the file (committing what was written); fails on an error.
  void close();

  bool exists() const { return file_ != nullptr; }
  std::string name() const;

 private:
  std::string path_;
  std::unique_ptr<RecordFile> file_;
  ErrorPolicy& policy_;
};

}  // namespace planets::tools
