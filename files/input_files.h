// The three files a run reads for every object (OBJECTS.BTV, EVENTS.BTV,
// TOWNS.DSC) opened once more, on an engine of their own (SQLite's, or a
// second connection to the base's server), for a thread that reads the
// next objects while another writes the results. One connection is never
// used by two threads, and the write groups and read snapshots of the
// run's own engine are never touched from the reading thread: this engine
// holds these three files only, and only that thread calls it until it is
// done with them. On a server this also keeps the reads from waiting
// behind the results the run's own connection has sent ahead.
//
// Their error policy is inactive: a failure or a lock conflict comes back
// as its status, retried and reported by no one. The reading thread stops
// there, and the writing thread reads on from that object with the run's
// own files, whose policy waits out a lock or reports the failure as a run
// with one thread does.
#pragma once

#include <memory>
#include <string>

#include "files/base_engine.h"
#include "files/config.h"
#include "files/error_policy.h"
#include "files/record_file.h"

namespace planets {

class RecordManager;

class InputFiles {
 public:
  // The files of the base the run has open on `engine`; nullptr when that
  // engine is one a test gave, or when a file does not open.
  static std::unique_ptr<InputFiles> open(const BaseEngine& engine, const std::string& baseDirectory,
                                          const Configuration& config);
  // The same files on the engine given (which must outlive them and be used
  // by no other thread meanwhile): for tests that make its reads fail.
  static std::unique_ptr<InputFiles> openOn(RecordManager& engine, const std::string& baseDirectory,
                                            const Configuration& config);
  // Closes the files.
  ~InputFiles();
  InputFiles(const InputFiles&) = delete;
  InputFiles& operator=(const InputFiles&) = delete;

  RecordFile& objects() { return *objects_; }
  RecordFile& events() { return *events_; }
  RecordFile& towns() { return *towns_; }

 private:
  InputFiles(std::unique_ptr<RecordManager> own, RecordManager& engine);
  static std::unique_ptr<InputFiles> openFiles(std::unique_ptr<InputFiles> files, const std::string& baseDirectory,
                                               const Configuration& config);

  std::unique_ptr<RecordManager> ownEngine_;
  RecordManager& engine_;
  ErrorPolicy policy_;
  std::unique_ptr<RecordFile> objects_;
  std::unique_ptr<RecordFile> events_;
  std::unique_ptr<RecordFile> towns_;
};

}  // namespace planets
