// For the tests of the layers above this one: a record manager that passes
// every call on to a real engine, except that one chosen insert fails as a
// full disk would make it fail. What a command does with a write that does
// not land is then seen on real files, with the engine's own answers to
// every other call.
#pragma once

#include <cstdint>

#include "engine/record_manager.h"

namespace planets {

// The `failOn`-th insert (counted from 1) of a record of `recordLength`
// bytes answers a full disk and writes nothing; inserts of other lengths
// are not counted.
class FailingInsert : public RecordManager {
 public:
  FailingInsert(RecordManager& engine, std::uint16_t recordLength, int failOn)
      : engine_(engine), recordLength_(recordLength), failOn_(failOn) {}

  std::int16_t call(std::uint16_t operation, std::uint8_t* positionBlock, void* data, std::uint16_t& dataLength,
                    void* key, std::uint16_t keyLength, std::int16_t keyNumber) override {
    if (operation == kOpInsert && dataLength == recordLength_ && ++inserts_ == failOn_) return kStatusDiskFull;
    return engine_.call(operation, positionBlock, data, dataLength, key, keyLength, keyNumber);
  }

 private:
  RecordManager& engine_;
  std::uint16_t recordLength_;
  int failOn_;
  int inserts_ = 0;
};

}  // namespace planets
