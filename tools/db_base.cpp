/*
 * Gives subcommands their access to a base, turning each failed step into a CommandError that
 * unwinds to the caller. Constructing a Base reads the configuration first, then chooses the
 * engine; open() builds on both, joining a path from the stored directories and handing the
 * engine's manager to the new RecordFile. Callers walk the file and close it through closeOrFail,
 * as storedTownNumbers does.
 */
#include "tools/db_base.h"

#include "files/config.h"
#include "run/command_line.h"
#include "files/status_texts.h"
#include "records/bytes.h"
#include "tools/import/input_layouts.h"

namespace planets::tools {

void fail(std::string message) { throw CommandError{DbExitCode::failure, std::move(message)}; }

void usageError(std::string message) { throw CommandError{DbExitCode::usage, std::move(message)}; }

std::string describeStatus(std::int16_t status) {
  // 41 comes only from a file that cannot be switched to WAL mode, which
  // its bare text does not tell.
  const char* why = status == kNotAllowed
                        ? "; this file system cannot hold the WAL it is written in, so nothing was written"
                        : "";
  return "status " + std::to_string(status) + " (" + std::string(statusText(status)) + why + ")";
}

std::string withSeparator(std::string_view directory) {
  std::string d(directory);
  // "data" becomes "data/" and "data/" stays. An empty name must not become "/", which would point
  // at the root instead of the current directory.
  if (!d.empty() && d.back() != '/') d.push_back('/');
  return d;
}

void openOrFail(RecordFile& file) {
  if (file.open() == kOk) return;
  if (file.lastStatus() == kNoSuchFile) fail(file.name() + ": no such record file");
  fail(file.name() + ": cannot be opened, " + describeStatus(file.lastStatus()));
}

void closeOrFail(RecordFile& file) {
  if (file.close() != kOk) fail(file.name() + ": close failed, " + describeStatus(file.lastStatus()));
}

Base::Base(std::string_view directory, RecordManager* sqlite)
    : baseDirectory_(withSeparator(directory)), engine_(sqlite) {
  Configuration config;
  const std::int16_t status = readConfiguration(baseDirectory_, config);
  // Tested before the general case, whose advice to run init would not fit this status.
  if (status == kConfigBadMethod) fail(configurationProblem(baseDirectory_, status));
  if (status != 0) {
    fail(baseDirectory_ + kConfigFileName + ": cannot be read (error " + std::to_string(status) +
         "); make the base with planets-db init");
  }
  dataDirectory_ = config.dataDirectory;
  houseSystem_ = config.houseSystem;
  method_ = config.method;
  if (std::string why; !engine_.choose(baseDirectory_, why)) fail(why);
}

std::string Base::pathOf(std::string_view fileName) const {
  // Any other name, even an unknown one, resolves to the data directory.
  const bool inBase = fileName == kTownsFileName || fileName == kBodiesFileName;
  return (inBase ? baseDirectory_ : dataDirectory_) + std::string(fileName);
}

std::unique_ptr<RecordFile> Base::open(std::string_view fileName) {
  const std::string path = pathOf(fileName);
  auto file = std::make_unique<RecordFile>(path, engine_.manager(), policy_);
  openOrFail(*file);
  return file;
}

std::vector<std::uint16_t> storedTownNumbers(Base& base) {
  std::vector<std::uint16_t> towns;
  auto file = base.open(kTownsFileName);
  // The town number is the record's first two bytes. A failed read throws, so a partial list is
  // never returned.
  forEachRecord(*file, 0, [&] { towns.push_back(loadU16(file->recordBuffer())); });
  closeOrFail(*file);
  return towns;
}

}  // namespace planets::tools
