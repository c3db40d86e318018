// The read-ahead of the PostgreSQL engine: the rows of one key from a lower
// bound on, in key order, as a keyset query returned them, with the
// engine's own writes applied since.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

namespace planets::engine {

inline constexpr std::int64_t kIdMin = INT64_MIN;
inline constexpr std::int64_t kIdMax = INT64_MAX;

// A record as read-ahead keeps it: id, stored key value, record bytes.
struct Row {
  std::int64_t id = 0;
  std::vector<std::uint8_t> key;
  std::vector<std::uint8_t> data;
};

// (stored value, id) pairs in key order: memcmp of the bytes, then length, then id.
inline int comparePair(const std::uint8_t* a, std::size_t an, std::int64_t aid, const std::uint8_t* b, std::size_t bn,
                std::int64_t bid) {
  // An empty value may come with no bytes at all (a null pointer), which
  // memcmp must not be given even for a length of 0.
  const std::size_t common = std::min(an, bn);
  const int c = common == 0 ? 0 : std::memcmp(a, b, common);
  if (c != 0) return c;
  if (an != bn) return an < bn ? -1 : 1;
  if (aid != bid) return aid < bid ? -1 : 1;
  return 0;
}

// The rows of one key from a lower bound on, in key order, as the server
// gave them (plus this engine's own writes since): every record whose pair
// is at least `lower` and, unless `complete`, at most the last row's pair.
struct ReadAhead {
  bool valid = false;
  bool everFilled = false;
  std::vector<std::uint8_t> lowerKey;
  std::int64_t lowerId = kIdMin;
  bool complete = false;  // the rows reach the end of the key
  // A deque: the engine's own inserts land near the front of a buffer
  // whose reads went on ascending (see trimBefore), and a deque moves the
  // few rows before them, not the rest.
  std::deque<Row> rows;
  std::chrono::steady_clock::time_point filled{};
  int nextLimit = 8;  // rows of the next fetch: doubles while reads go on ascending

  bool covers(const std::uint8_t* k, std::size_t n, std::int64_t id) const {
    return valid && comparePair(k, n, id, lowerKey.data(), lowerKey.size(), lowerId) >= 0;
  }
  bool coversRow(const std::uint8_t* k, std::size_t n, std::int64_t id) const {
    if (!covers(k, n, id)) return false;
    if (complete) return true;
    if (rows.empty()) return false;
    const Row& last = rows.back();
    return comparePair(k, n, id, last.key.data(), last.key.size(), last.id) <= 0;
  }
  // First row at or after the pair; rows.size() when none is buffered.
  std::size_t lowerBound(const std::uint8_t* k, std::size_t n, std::int64_t id) const {
    const auto it = std::lower_bound(rows.begin(), rows.end(), 0, [&](const Row& r, int) {
      return comparePair(r.key.data(), r.key.size(), r.id, k, n, id) < 0;
    });
    return static_cast<std::size_t>(it - rows.begin());
  }
  // Rows a read ascending through the buffer has left behind go, all but
  // `keep` of them, once there are at least `slack` more: the buffer then
  // begins at the first row kept, which it still covers in full.
  void trimBefore(std::size_t at, std::size_t keep, std::size_t slack) {
    if (at < keep + slack || at > rows.size()) return;
    rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(at - keep));
    lowerKey = rows.empty() ? lowerKey : rows.front().key;
    lowerId = rows.empty() ? lowerId : rows.front().id;
  }
  void removeId(std::int64_t id) {
    rows.erase(std::remove_if(rows.begin(), rows.end(), [id](const Row& r) { return r.id == id; }), rows.end());
  }
};

}  // namespace planets::engine
