// The configuration file ORNICA.CFG that the host application keeps in the
// base directory. The program reads two fields of its first 1024-byte record:
// the data directory and the house-system number; the rest belongs to the host.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "records/method.h"

namespace planets {

// Name of the configuration file inside the base directory.
inline constexpr const char* kConfigFileName = "ORNICA.CFG";

// The marker of a base that planets-db made: a small file of ours beside
// ORNICA.CFG, which a host never writes. In a marked base a relative data
// directory lies inside the base directory (so that a copied or moved base
// uses its own); in every other base a relative or empty data directory
// means the current directory, as hosts have always meant it.
inline constexpr const char* kRelativeDataMarkerName = "planets-db.base";
inline constexpr const char* kRelativeDataMarkerText =
    "planets-db: the relative data directory of ORNICA.CFG lies in this directory\n";

// The marker's line that says how the base computes: "ephemeris: modern" or
// "ephemeris: classical" (records/method.h). A base without the line,
// or without the marker (a host's), is classical.
inline constexpr const char* kMethodLinePrefix = "ephemeris: ";

// The marker's text for a base of `method`.
std::string markerText(Method method);

// readConfiguration's status when the file holds fewer than 1024 bytes: the
// first record is incomplete. Open and read failures return the operating
// system's errno instead (always below this value on Linux).
inline constexpr std::int16_t kConfigShortRecord = 100;

// readConfiguration's status when the data directory cannot be turned into a
// usable path (a NUL character in it, or no code-page converter available).
inline constexpr std::int16_t kConfigBadDirectory = 101;

// readConfiguration's status when the marker's ephemeris line names neither
// method (or the marker cannot be read).
inline constexpr std::int16_t kConfigBadMethod = 102;

// First record of ORNICA.CFG, 1024 bytes as stored.
//   offset 0,   80 bytes: data directory, a length byte then code-page-866
//                         characters; at most 79 are taken, a larger length
//                         is cut to 79
//   offset 219,  1 byte:  house-system number 0 to 10 (unsigned)
struct ConfigRecord {
  static constexpr std::size_t kSize = 1024;
  static constexpr std::size_t kDirectoryOffset = 0;
  static constexpr std::size_t kDirectoryMaxLength = 79;
  static constexpr std::size_t kHouseSystemOffset = 219;

  std::array<std::uint8_t, kSize> bytes{};

  // The data directory's characters as stored (code page 866), at most 79.
  std::string dataDirectoryCp866() const;
  // Stores a length-prefixed directory string; more than 79 characters are cut.
  void setDataDirectoryCp866(const std::string& cp866);

  std::int16_t houseSystem() const { return bytes[kHouseSystemOffset]; }
  void setHouseSystem(std::uint8_t system) { bytes[kHouseSystemOffset] = system; }
};

// The two configuration values the program uses for the whole run.
struct Configuration {
  // Data directory in the file system's encoding (UTF-8), used as a plain
  // prefix of file names: it ends with the separator, or is empty for the
  // current directory. In a marked base a relative one comes with the base
  // directory before it.
  std::string dataDirectory;
  // House system for the house computation, 0 to 10 in valid files.
  std::int16_t houseSystem = 0;
  // How the base computes, from the marker's ephemeris line.
  Method method = Method::classical;
};

// Reads baseDirectory + "ORNICA.CFG" (the base directory is taken whole and
// used as a plain prefix); when baseDirectory + kRelativeDataMarkerName
// exists, a relative data directory is resolved against the base directory
// and the marker's ephemeris line gives the method. Returns 0 and sets
// `config` on success; otherwise the errno of the failed open or read,
// kConfigShortRecord for a file shorter than 1024 bytes, kConfigBadDirectory
// or kConfigBadMethod; `config` is then left unchanged.
std::int16_t readConfiguration(const std::string& baseDirectory, Configuration& config);

}  // namespace planets
