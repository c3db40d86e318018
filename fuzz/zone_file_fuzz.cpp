// Arbitrary bytes as a zone file of the tz database, through the check that
// stands between a zone file and the C library. Nothing may crash, and the
// check reads nothing outside the file (libFuzzer hands over a buffer of the
// input's exact size). The check is whole: a file it takes is refused with
// one byte more, and with any cut from its end. And a file it takes is read
// by the C library as its bytes say: at each listed transition but the last
// (past which the file's rule for later years decides), localtime gives the
// offset of the local time type the transition names. A file the C library
// cannot read would give UT there, in silence: the fault the check is for.
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/record_checks.h"
#include "timezone/tzif.h"

namespace {

using planets::fuzz::require;
using planets::timezone::tzifDamage;

std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// A folder of the fuzzer's own for the files the C library is given.
const std::string& folder() {
  static const std::string path = [] {
    const char* tmp = ::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zone-file-fuzz-XXXXXX";
    require(::mkdtemp(pattern.data()) != nullptr, "no folder for the zone files");
    return pattern;
  }();
  return path;
}

// The bytes under one of two names in turn, each written anew and renamed
// into place: the C library reads a file again only when its name or its
// identity changed, and the other name keeps the inode of the last one.
std::string writeZone(std::string_view bytes) {
  static int turn = 0;
  const std::string path = folder() + (turn++ % 2 == 0 ? "/a" : "/b");
  const std::string side = path + ".new";
  std::FILE* f = std::fopen(side.c_str(), "wb");
  require(f != nullptr, "the zone file cannot be written");
  require(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(), "the zone file cannot be written");
  require(std::fclose(f) == 0 && std::rename(side.c_str(), path.c_str()) == 0, "the zone file cannot be written");
  return path;
}

// The C library's offset at each transition but the last against the file's
// own types, in the block it reads (the 64-bit one from version 2 on).
void requireReadAsWritten(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t at = 0;
  int timeBytes = 4;
  auto blockLength = [&](std::size_t header, int width) {
    const unsigned char* h = data + header + 20;
    return std::size_t{be32(h + 12)} * static_cast<std::size_t>(width + 1) + std::size_t{be32(h + 16)} * 6 +
           be32(h + 20) + std::size_t{be32(h + 8)} * static_cast<std::size_t>(width + 4) + be32(h + 4) + be32(h);
  };
  if (data[4] != 0) {
    at = 44 + blockLength(0, 4);
    timeBytes = 8;
  }
  const unsigned char* h = data + at + 20;
  const std::size_t times = be32(h + 12);
  const std::size_t types = be32(h + 16);
  const unsigned char* t = data + at + 44;
  const unsigned char* indexes = t + times * static_cast<std::size_t>(timeBytes);
  const unsigned char* records = indexes + times;
  if (times < 2) return;

  ::setenv("TZ", (":" + writeZone(bytes)).c_str(), 1);
  ::tzset();
  for (std::size_t k = 0; k + 1 < times; ++k) {
    const unsigned char* p = t + k * static_cast<std::size_t>(timeBytes);
    const std::int64_t when = timeBytes == 4 ? static_cast<std::int32_t>(be32(p))
                                             : static_cast<std::int64_t>((std::uint64_t{be32(p)} << 32) | be32(p + 4));
    require(indexes[k] < types, "a transition names a type the file lacks");
    const auto offset = static_cast<std::int32_t>(be32(records + std::size_t{indexes[k]} * 6));
    const auto instant = static_cast<time_t>(when);
    struct tm local {};
    // Instants whose year an int cannot hold are no reading of a clock.
    if (::localtime_r(&instant, &local) == nullptr) continue;
    require(local.tm_gmtoff == offset, "the C library reads a zone file the check took otherwise than it says");
  }
}

// The check on the first `n` bytes, in a buffer of exactly that size, so
// that a read past a cut is caught as well.
bool refusedCut(std::string_view bytes, std::size_t n) {
  const std::unique_ptr<char[]> copy(new char[n]);
  std::memcpy(copy.get(), bytes.data(), n);
  return tzifDamage(std::string_view(copy.get(), n)).has_value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(input), size);
  if (tzifDamage(bytes)) return 0;
  require(size >= 44 && bytes.substr(0, 4) == "TZif", "a file without a TZif header taken");
  std::string longer(bytes);
  longer.push_back(size > 0 ? static_cast<char>(input[size / 2]) : '\n');
  require(tzifDamage(longer).has_value(), "a zone file with a byte past its end taken");
  // A cut where the input says (its last bytes choose it), then every cut
  // within the last 64 bytes.
  const std::size_t drawn = (size * 2654435761u + input[size - 1]) % size;
  require(refusedCut(bytes, drawn), "a zone file cut short taken");
  for (std::size_t cut = size > 64 ? size - 64 : 0; cut < size; ++cut) {
    require(refusedCut(bytes, cut), "a zone file cut short taken");
  }
  requireReadAsWritten(bytes);
  return 0;
}
