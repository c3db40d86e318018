// NAMES.BTV: the name of each object, kept beside OBJECTS.BTV in the data
// directory. The object record is the host's four bytes and holds no name;
// this file is planets-db's own and no host reads or writes it. Names are
// UTF-8 in any script, for the titles of charts and the exports.
//
// Record, 806 bytes:
//   0  object   signed 32-bit (key 0, unique)
//   4  length   unsigned 16-bit: bytes of the name
//   6  name     UTF-8, `length` bytes, the rest zero (at most 200 code
//               points, so at most 800 bytes)
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tools/db_base.h"

namespace planets::tools {

inline constexpr const char* kNamesFileName = "NAMES.BTV";
inline constexpr std::uint16_t kNameRecordLength = 806;
inline constexpr std::size_t kNameMaxCodePoints = 200;
inline constexpr std::size_t kNameMaxBytes = 4 * kNameMaxCodePoints;

// Empty when `text` may be stored as a name: well-formed UTF-8 (no overlong
// form, no surrogate, nothing past U+10FFFF), no control character (U+0000
// to U+001F, U+007F to U+009F), at most 200 code points. Otherwise what is
// wrong with it, in words for an import's refusal.
std::string nameProblem(std::string_view text);

// The file of object names of one base.
class ObjectNames {
 public:
  // Opens the file; when it is missing, creates it if `create`, otherwise
  // works as an empty file (find() gives nothing; put() of no name is a
  // no-op). Fails (CommandError) when the file cannot be used.
  ObjectNames(Base& base, bool create);
  ~ObjectNames();
  ObjectNames(const ObjectNames&) = delete;
  ObjectNames& operator=(const ObjectNames&) = delete;

  // The object's name, if it has one.
  std::optional<std::string> find(std::int32_t object);
  // Stores the name, or with an empty one removes it. Returns the record
  // manager's status; `changed` tells whether anything was written.
  std::int16_t put(std::int32_t object, std::string_view name, bool& changed);
  // Closes the file (committing what was written); fails on an error.
  void close();

  bool exists() const { return file_ != nullptr; }
  const std::string& name() const { return path_; }

 private:
  std::string path_;
  std::unique_ptr<RecordFile> file_;
};

}  // namespace planets::tools
