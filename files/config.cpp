#include "files/config.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>

#include "files/cp866.h"

namespace planets {

std::string ConfigRecord::dataDirectoryCp866() const {
  const std::size_t length = std::min<std::size_t>(bytes[kDirectoryOffset], kDirectoryMaxLength);
  return std::string(reinterpret_cast<const char*>(bytes.data() + kDirectoryOffset + 1), length);
}

void ConfigRecord::setDataDirectoryCp866(const std::string& cp866) {
  const std::size_t length = std::min(cp866.size(), kDirectoryMaxLength);
  std::fill_n(bytes.begin() + kDirectoryOffset, kDirectoryMaxLength + 1, std::uint8_t{0});
  bytes[kDirectoryOffset] = static_cast<std::uint8_t>(length);
  std::memcpy(bytes.data() + kDirectoryOffset + 1, cp866.data(), length);
}

namespace {

// Reads up to `size` bytes, riding over interrupted and partial reads.
// Returns the number of bytes read, or -1 with errno set.
ssize_t readFully(int fd, std::uint8_t* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, buffer + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

std::int16_t errnoStatus(int error) {
  // Linux errno values are small; keep a nonzero status even for odd ones.
  if (error <= 0 || error > 0x7FFF) return EIO;
  return static_cast<std::int16_t>(error);
}

// The method of a marked base from its marker's ephemeris line; classical
// without one. Nothing for a line that names neither method, or a marker
// that cannot be read.
std::optional<Method> markerMethod(const std::string& markerPath) {
  std::ifstream marker(markerPath, std::ios::binary);
  if (!marker) return std::nullopt;
  std::string line;
  const std::string prefix = kMethodLinePrefix;
  std::optional<Method> method = Method::classical;
  while (std::getline(marker, line)) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    method = methodOfName(std::string_view(line).substr(prefix.size()));
  }
  if (marker.bad()) return std::nullopt;
  return method;
}

}  // namespace

std::string markerText(Method method) {
  return std::string(kRelativeDataMarkerText) + kMethodLinePrefix + std::string(methodName(method)) + "\n";
}

std::int16_t readConfiguration(const std::string& baseDirectory, Configuration& config) {
  const std::string name = baseDirectory + kConfigFileName;
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errnoStatus(errno);

  ConfigRecord record;
  const ssize_t got = readFully(fd, record.bytes.data(), record.bytes.size());
  const int readError = errno;
  ::close(fd);  // read-only: a failing close loses nothing
  if (got < 0) return errnoStatus(readError);
  if (static_cast<std::size_t>(got) < ConfigRecord::kSize) return kConfigShortRecord;

  const std::string raw = record.dataDirectoryCp866();
  // A NUL would silently cut every file name built on this prefix.
  if (raw.find('\0') != std::string::npos) return kConfigBadDirectory;
  std::optional<std::string> directory = cp866ToUtf8(raw);
  if (!directory) return kConfigBadDirectory;

  const std::string markerPath = baseDirectory + kRelativeDataMarkerName;
  const bool marked = ::access(markerPath.c_str(), F_OK) == 0;
  std::optional<Method> method = Method::classical;
  if (marked) method = markerMethod(markerPath);
  if (!method) return kConfigBadMethod;
  const bool relative = directory->empty() || directory->front() != '/';
  if (relative && marked) directory->insert(0, baseDirectory);
  config.dataDirectory = std::move(*directory);
  config.houseSystem = record.houseSystem();
  config.method = *method;
  return 0;
}

}  // namespace planets
