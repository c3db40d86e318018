/*
 * Keeps one current engine for the whole process, SQLite's until another is selected, and forwards
 * calls to it.
 */
#include "engine/record_manager.h"

#include "engine/sqlite_engine.h"

namespace planets {

namespace {
// Returns a reference so that selectRecordManager replaces the very pointer the other functions
// read.
RecordManager*& selection() {
  static RecordManager* selected = &sqliteRecordManager();
  return selected;
}
}  // namespace

RecordManager* selectedRecordManager() { return selection(); }

// Null is accepted: recordManagerCall then answers kStatusNotLoaded. Ownership stays outside.
RecordManager* selectRecordManager(RecordManager* manager) {
  RecordManager* previous = selection();
  selection() = manager;
  return previous;
}

std::int16_t recordManagerCall(std::uint16_t operation, std::uint8_t* positionBlock, void* data,
                               std::uint16_t& dataLength, void* key, std::uint16_t keyLength,
                               std::int16_t keyNumber) {
  RecordManager* manager = selection();
  if (manager == nullptr) return kStatusNotLoaded;
  return manager->call(operation, positionBlock, data, dataLength, key, keyLength, keyNumber);
}

}  // namespace planets
