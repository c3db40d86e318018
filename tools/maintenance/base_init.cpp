#include "tools/maintenance/base_init.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "files/config.h"
#include "files/cp866.h"
#include "files/file_set.h"
#include "files/layout_block.h"
#include "tools/body_names.h"
#include "tools/db_base.h"
#include "tools/import/input_layouts.h"
#include "tools/side_file.h"
#include "tools/text_fields.h"

namespace planets::tools {

namespace {

namespace fs = std::filesystem;

void makeDirectory(const std::string& directory) {
  std::error_code ec;
  fs::create_directories(directory, ec);
  if (ec) fail(directory + ": cannot be made (" + ec.message() + ")");
}

// The data directory of a new base: as ORNICA.CFG stores it (a plain prefix
// with the separator at its end, in code page 866) and where it is. By
// default data/, relative to the base: the base is marked as one whose
// relative data directory lies in the base, so a copied or moved base uses
// its own and a base at any depth fits the 79 characters of the field.
struct DataDirectory {
  std::string stored;
  std::string cp866;
  std::string path;
};

DataDirectory dataDirectoryOption(const Arguments& a, const std::string& base) {
  DataDirectory data;
  data.stored = "data/";
  if (const auto given = a.value("data")) {
    if (given->empty()) usageError("--data: an empty directory");
    data.stored = withSeparator(*given);
  }
  data.path = data.stored.front() == '/' ? data.stored : base + data.stored;
  const auto cp866 = utf8ToCp866(data.stored);
  if (!cp866) fail(data.stored + ": the data directory has a character that code page 866 lacks");
  if (cp866->size() > ConfigRecord::kDirectoryMaxLength) {
    fail(data.stored + ": the data directory has " + std::to_string(cp866->size()) + " characters, at most " +
         std::to_string(ConfigRecord::kDirectoryMaxLength) + " fit in " + kConfigFileName +
         " (give a shorter one with --data)");
  }
  data.cp866 = *cp866;
  return data;
}

// ORNICA.CFG with the two fields set: the bytes the host keeps beyond them
// survive a second init; a new file has them zero.
void writeConfiguration(const std::string& configPath, const DataDirectory& data, std::uint8_t houseSystem) {
  ConfigRecord config;
  std::ifstream existing(configPath, std::ios::binary);
  if (existing) {
    existing.read(reinterpret_cast<char*>(config.bytes.data()), ConfigRecord::kSize);
    if (existing.gcount() != static_cast<std::streamsize>(ConfigRecord::kSize)) config.bytes.fill(0);
  }
  config.setDataDirectoryCp866(data.cp866);
  config.setHouseSystem(houseSystem);
  replaceFile(configPath, std::string(config.bytes.begin(), config.bytes.end()));
}

// PLANETS.DSC holds every code the program computes, with its name.
void fillBodiesDictionary(RecordFile& file) {
  if (file.recordLength() != kBodyRecordLength) {
    fail(file.name() + ": records of " + std::to_string(file.recordLength()) + " bytes, not the bodies dictionary");
  }
  for (BodyCode code : namedBodyCodes()) {
    std::uint8_t key[2];
    storeU16(key, code);
    file.setKey(0);
    file.makeKey(key);
    if (file.getEqual() == kOk) continue;
    std::fill(file.recordBuffer(), file.recordBuffer() + kBodyRecordLength, 0);
    storeU16(file.recordBuffer(), code);
    setLengthPrefixedAt(file.recordBuffer(), kBodyNameOffset, bodyName(code));
    if (file.insert() != kOk) fail(file.name() + ": insert failed, " + describeStatus(file.lastStatus()));
  }
}

// Opens one of the four input files, creating it empty when it is missing;
// one that exists is kept with its records.
void openOrCreateInputFile(RecordFile& file, const char* name, std::ostream& out) {
  if (file.open() == kOk) {
    out << "kept " << file.name() << " (" << file.recordCount() << " records)\n";
    return;
  }
  if (file.lastStatus() != kNoSuchFile) fail(file.name() + ": cannot be opened, " + describeStatus(file.lastStatus()));
  const std::uint16_t length = defineInputKeys(name, file);
  if (file.create(0, length, kInputPageSize) != kOk) {
    fail(file.name() + ": cannot be created, " + describeStatus(file.lastStatus()));
  }
  openOrFail(file);
  out << "created " << file.name() << "\n";
}

// BASE/ENGINE.CONF with the connection URI (checked: no password in it),
// kept naming the base's schema (`kept`, BaseEngine::uriToKeep). A base that
// names another engine already is not moved by init: that is what copy is
// for; the same URI again, as given or as kept, is no change.
void checkEngineConf(const std::string& base, const std::string& given, const std::string& kept) {
  const std::string path = base + kEngineConfFileName;
  std::ifstream existing(path);
  std::string line;
  if (existing && std::getline(existing, line) && line != given && line != kept)
    fail(path + ": names another engine already; planets-db copy moves a base between engines");
}

// The four input files, each kept when it exists and made empty otherwise;
// PLANETS.DSC filled with every body code.
void makeInputFiles(const std::string& base, const std::string& data, BaseEngine& engine, std::ostream& out) {
  ErrorPolicy policy;
  for (const char* name : {kObjectsFileName, kEventsFileName, kTownsFileName, kBodiesFileName}) {
    const bool inBase = std::string_view(name) == kTownsFileName || std::string_view(name) == kBodiesFileName;
    RecordFile file((inBase ? base : data) + name, engine.manager(), policy);
    openOrCreateInputFile(file, name, out);
    if (std::string_view(name) == kBodiesFileName) fillBodiesDictionary(file);
    closeOrFail(file);
  }
}

// The method init writes into the marker: --ephemeris, else the one the
// base has (a host's base, with ORNICA.CFG and no marker, is classical and
// stays so), else modern for a new base.
Method methodOption(const Arguments& a, const std::string& base) {
  if (const auto given = a.value("ephemeris")) {
    const auto method = methodOfName(*given);
    if (!method) usageError("--ephemeris: \"" + *given + "\" is neither modern nor classical");
    return *method;
  }
  std::error_code ec;
  if (!fs::exists(base + kConfigFileName, ec)) return Method::modern;
  Configuration existing;
  const std::int16_t status = readConfiguration(base, existing);
  if (status == kConfigBadMethod) {
    fail(base + kRelativeDataMarkerName + ": its line \"" + kMethodLinePrefix +
         "\" names neither modern nor classical; give --ephemeris modern or classical");
  }
  return status == 0 ? existing.method : Method::classical;
}

}  // namespace

DbExitCode commandInit(const Arguments& a, std::ostream& out, std::ostream&) {
  expectPositionals(a, 1);
  const std::string base = withSeparator(a.positional[0]);
  const auto houseSystem = static_cast<std::uint8_t>(integerOption(a, "house-system", 0, 10, 0));
  const Method method = methodOption(a, base);
  const DataDirectory data = dataDirectoryOption(a, base);
  // A base on a server: its connection is checked before anything is written.
  BaseEngine engine;
  const auto uri = a.value("engine");
  if (std::string why; uri && !engine.chooseUri(base, *uri, why)) usageError("--engine: " + why);
  const std::string configPath = base + kConfigFileName;
  auto wrote = [&] {
    out << "wrote " << configPath << " (data directory " << data.stored << ", house system " << int{houseSystem}
        << ", " << methodName(method) << " ephemeris, record files in " << engine.describe() << ")\n";
  };
  if (uri) {
    // The record files on the server first: a server that cannot be
    // reached, or refuses, leaves nothing here (no ENGINE.CONF that would
    // then refuse the corrected init).
    const std::string kept = engine.uriToKeep(*uri);
    checkEngineConf(base, *uri, kept);
    std::ostringstream made;
    makeInputFiles(base, data.path, engine, made);
    makeDirectory(base);
    replaceFile(base + kEngineConfFileName, kept + "\n");
    makeDirectory(data.path);
    writeConfiguration(configPath, data, houseSystem);
    replaceFile(base + kRelativeDataMarkerName, markerText(method));
    wrote();
    out << made.str();
    return DbExitCode::ok;
  }
  makeDirectory(base);
  if (std::string why; !engine.choose(base, why)) fail(why);
  makeDirectory(data.path);
  writeConfiguration(configPath, data, houseSystem);
  replaceFile(base + kRelativeDataMarkerName, markerText(method));
  wrote();
  makeInputFiles(base, data.path, engine, out);
  return DbExitCode::ok;
}

}  // namespace planets::tools
