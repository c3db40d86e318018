// A record manager for the tests that count how often a run reads: the real
// engine behind it, with the get-equal calls counted by the name of the file
// they were made on (its last path element, e.g. "TOWNS.DSC").
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "engine/record_manager.h"

namespace planets::test {

class CountingManager : public RecordManager {
 public:
  explicit CountingManager(RecordManager& real) : real_(&real) {}

  std::int16_t call(std::uint16_t operation, std::uint8_t* positionBlock, void* data,
                    std::uint16_t& dataLength, void* key, std::uint16_t keyLength,
                    std::int16_t keyNumber) override {
    const std::int16_t status =
        real_->call(operation, positionBlock, data, dataLength, key, keyLength, keyNumber);
    if (operation == kOpOpen && status == kStatusOk) {
      names_[positionBlock] = std::filesystem::path(static_cast<const char*>(key)).filename().string();
    } else if (operation == kOpGetEqual) {
      ++lookups[names_[positionBlock]];
    }
    return status;
  }
  bool changeCounter(std::uint8_t* positionBlock, std::uint64_t& counter) override {
    return real_->changeCounter(positionBlock, counter);
  }

  std::map<std::string, int> lookups;

 private:
  RecordManager* real_;
  std::map<const std::uint8_t*, std::string> names_;
};

}  // namespace planets::test
