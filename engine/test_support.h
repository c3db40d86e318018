// Helpers for tests of the record manager and the layers above it: a
// temporary directory that removes itself, and file-specification blocks.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/record_manager.h"
#include "records/bytes.h"

namespace planets::testing {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/planets-test-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() { removeTree(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Full name of a file in the directory.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

  static void removeTree(const std::string& dir) {
    if (DIR* d = ::opendir(dir.c_str())) {
      while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        const std::string p = dir + "/" + n;
        struct stat st{};
        if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
          removeTree(p);
        } else {
          ::unlink(p.c_str());
        }
      }
      ::closedir(d);
    }
    ::rmdir(dir.c_str());
  }

 private:
  std::string path_;
};

inline bool fileExists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

struct SegmentSpec {
  std::uint16_t position;
  std::uint16_t length;
  std::uint16_t flags;
  std::uint8_t extendedType = 0;
};

// File-specification block for create: the segments of all keys in order.
inline std::vector<std::uint8_t> fileSpec(std::uint16_t recordLength, std::uint16_t keyCount,
                                          const std::vector<SegmentSpec>& segments,
                                          std::uint16_t pageSize = 1024, std::uint16_t fileFlags = 0) {
  std::vector<std::uint8_t> fileSpec(kLayoutBlockHeaderSize + kLayoutBlockSegmentSize * segments.size(), 0);
  storeU16(fileSpec.data() + kLayoutBlockRecordLength, recordLength);
  storeU16(fileSpec.data() + kLayoutBlockPageSize, pageSize);
  storeU16(fileSpec.data() + kLayoutBlockKeyCount, keyCount);
  storeU16(fileSpec.data() + kLayoutBlockFileFlags, fileFlags);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    std::uint8_t* e = fileSpec.data() + kLayoutBlockHeaderSize + kLayoutBlockSegmentSize * i;
    storeU16(e + kSegPosition, segments[i].position);
    storeU16(e + kSegLength, segments[i].length);
    storeU16(e + kSegFlags, segments[i].flags);
    e[kSegExtendedType] = segments[i].extendedType;
  }
  return fileSpec;
}

// The twelve segments of the positions file: four keys of three segments,
// 17h on all but the last segment of a key, 07h on the last.
inline std::vector<SegmentSpec> positionsSegments() {
  return {{1, 4, 0x17},  {9, 2, 0x17}, {11, 2, 0x07},  // object, event number, body code
          {9, 2, 0x17},  {11, 2, 0x17}, {29, 4, 0x07}, // event number, body code, geoLongitude
          {9, 2, 0x17},  {11, 2, 0x17}, {37, 4, 0x07}, // event number, body code, helioLongitude
          {1, 4, 0x17},  {5, 4, 0x17}, {11, 2, 0x07}}; // object, eventId, body code
}

}  // namespace planets::testing
