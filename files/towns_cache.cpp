/*
 * Answers a town lookup from memory while the engine's change counter stands still, and from the
 * file by key 0 otherwise.
 */
#include "files/towns_cache.h"

#include "files/file_keys.h"

namespace planets {

std::int16_t TownsCache::find(std::uint16_t townNumber, TownRecord& town) {
  std::uint64_t counter = 0;
  // Taken before the read: a change that lands between the two leaves the older counter stored, so
  // the next lookup drops what was kept.
  const bool counting = towns_.changeCounter(counter);
  if (!counting || !counting_ || counter != counter_) kept_.clear();
  counting_ = counting;
  counter_ = counter;
  if (const auto it = kept_.find(townNumber); it != kept_.end()) {
    town = it->second.town;
    return it->second.status;
  }
  town.clear();
  towns_.setKey(0);
  const KeyValue number = KeyValue::u16(townNumber);
  towns_.makeKey(number);
  const std::int16_t status = towns_.getEqual();
  if (status == kOk) town.assign(towns_.recordBuffer(), towns_.dataLength());
  // A failed read is not kept: the next lookup asks the file again.
  if (counting && (status == kOk || status == kNoSuchKey)) kept_[townNumber] = {status, town};
  return status;
}

}  // namespace planets
