/*
 * Puts the three input files on a record manager apart from the run's, or on one the caller gives.
 * open and openOn differ in where that engine comes from; both hand a half-built object to
 * openFiles, which opens the files and gives the object back, or nullptr. The files share that one
 * engine and the error policy held in the object.
 */
#include "files/input_files.h"

#include <utility>

#include "engine/pg_engine.h"
#include "engine/sqlite_engine.h"
#include "files/file_set.h"

namespace planets {

InputFiles::InputFiles(std::unique_ptr<RecordManager> own, RecordManager& engine)
    : ownEngine_(std::move(own)), engine_(engine) {
  // Set before openFiles runs, so that a failed open too comes back as a plain status.
  policy_.setActive(false);
}

InputFiles::~InputFiles() {
  // Runs before the members are destroyed, while ownEngine_ can still take the closes. A file that
  // did not open is skipped.
  for (RecordFile* f : {towns_.get(), events_.get(), objects_.get()}) {
    if (f != nullptr && f->isOpen()) f->close();
  }
}

std::unique_ptr<InputFiles> InputFiles::open(const BaseEngine& engine, const std::string& baseDirectory,
                                             const Configuration& config) {
  std::unique_ptr<RecordManager> own;
  if (engine.onOwnSqlite())
    own = std::make_unique<SqliteRecordManager>(programEngineOptions());
  else if (const PgEngineOptions* server = engine.serverOptions()) {
    // Named after the run's session, with "-reader": what a server's
    // administrator sees, and ends, as the run is the run's own session.
    // Its failures are not the run's: the writer reads on with its own.
    PgEngineOptions reader = secondSession(*server, "-reader");
    reader.reportFailures = false;
    own = std::make_unique<PgRecordManager>(std::move(reader));
  } else
    return nullptr;
  // Taken before own is moved from; the manager stays at the same address when its owner changes.
  RecordManager& manager = *own;
  return openFiles(std::unique_ptr<InputFiles>(new InputFiles(std::move(own), manager)), baseDirectory, config);
}

std::unique_ptr<InputFiles> InputFiles::openOn(RecordManager& engine, const std::string& baseDirectory,
                                               const Configuration& config) {
  return openFiles(std::unique_ptr<InputFiles>(new InputFiles(nullptr, engine)), baseDirectory, config);
}

std::unique_ptr<InputFiles> InputFiles::openFiles(std::unique_ptr<InputFiles> files,
                                                  const std::string& baseDirectory, const Configuration& config) {
  const std::string& data = config.dataDirectory;
  files->objects_ = std::make_unique<RecordFile>(data + kObjectsFileName, files->engine_, files->policy_);
  files->events_ = std::make_unique<RecordFile>(data + kEventsFileName, files->engine_, files->policy_);
  files->towns_ = std::make_unique<RecordFile>(baseDirectory + kTownsFileName, files->engine_, files->policy_);
  for (RecordFile* f : {files->objects_.get(), files->events_.get(), files->towns_.get()}) {
    // Dropping files here runs the destructor, which closes the ones opened before the failure.
    if (f->open() != kOk) return nullptr;
  }
  return files;
}

}  // namespace planets
