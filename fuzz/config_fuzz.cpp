// Arbitrary bytes as ORNICA.CFG through readConfiguration. Nothing may
// crash; a file shorter than one record is refused; an accepted file gives
// the house-system byte at offset 219 and a data directory without NUL
// characters (it prefixes every file name) that is the stored text itself
// when that text is plain ASCII; a refused file leaves the configuration
// as it was.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/config.h"
#include "fuzz/record_checks.h"

namespace {

using planets::fuzz::require;

const std::string& baseDirectory() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/config_fuzz.XXXXXX";
    const char* made = ::mkdtemp(pattern);
    require(made != nullptr, "mkdtemp");
    return std::string(made) + "/";
  }();
  return dir;
}

void writeFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  require(fd >= 0, "open for writing");
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    require(n > 0, "write");
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& base = baseDirectory();
  writeFile(base + planets::kConfigFileName, data, size);

  planets::Configuration config;
  config.dataDirectory = "unchanged/";
  config.houseSystem = -7;
  const std::int16_t status = planets::readConfiguration(base, config);

  if (size < planets::ConfigRecord::kSize) require(status != 0, "short file accepted");
  if (status != 0) {
    require(config.dataDirectory == "unchanged/" && config.houseSystem == -7,
            "refused file changed the configuration");
    return 0;
  }
  require(config.houseSystem == data[planets::ConfigRecord::kHouseSystemOffset],
          "house system is not the byte at offset 219");
  require(config.dataDirectory.find('\0') == std::string::npos, "NUL in the data directory");

  const std::size_t length = data[0] < 79 ? data[0] : 79;
  const std::string raw(reinterpret_cast<const char*>(data + 1), length);
  bool ascii = true;
  for (char c : raw) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) require(config.dataDirectory == raw, "ASCII directory changed");
  // Every code-page-866 character becomes one to three bytes of UTF-8.
  require(config.dataDirectory.size() >= raw.size() && config.dataDirectory.size() <= 3 * raw.size(),
          "converted directory has an impossible length");
  return 0;
}
