#include "engine/deferred_indexes.h"

#include <algorithm>
#include <string>

namespace planets::engine {

namespace {

// SQLite's helper threads for the sort of an index build.
constexpr int kSorterHelpers = 2;

std::string indexName(std::size_t k) { return "rf_key" + std::to_string(k); }


}  // namespace

int missingIndexes(sqlite3* db, const Layout& layout, std::uint32_t& missing) {
  missing = 0;
  for (std::size_t k = 0; k < layout.keys.size(); ++k) missing |= 1u << k;
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'rf_record'",
                              -1, &s, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(s);
    return rc;
  }
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    for (std::size_t k = 0; name != nullptr && k < layout.keys.size(); ++k)
      if (indexName(k) == name) missing &= ~(1u << k);
  }
  sqlite3_finalize(s);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

std::uint32_t deferrableKeys(const Layout& layout, std::uint32_t read, std::uint32_t missing) {
  std::uint32_t keys = 0;
  for (std::size_t k = 0; k < layout.keys.size(); ++k) {
    const std::uint32_t bit = 1u << k;
    if (layout.keys[k].duplicates && (read & bit) == 0 && (missing & bit) == 0) keys |= bit;
  }
  return keys;
}

int dropIndexes(sqlite3* db, std::uint32_t keys) {
  for (std::size_t k = 0; k < 32; ++k) {
    if ((keys & (1u << k)) == 0) continue;
    // The statement holds only our own index name.
    const std::string sql = "DROP INDEX IF EXISTS " + indexName(k);
    if (const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

int buildIndexes(sqlite3* db, const Layout& layout, std::uint32_t keys, int sharing) {
  // The sort of each index runs in this thread and kSorterHelpers helper
  // threads of SQLite's: one sorts and writes a full run while this one
  // reads the table on, and the runs are merged in parallel. Each thread
  // holds a sort buffer of the page cache's size, so the cache is made that
  // much smaller for the builds: the memory the cache knob sets is kept,
  // for all the builds that run at the same time together.
  sqlite3_int64 cacheSetting = 0;
  sqlite3_stmt* read = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA cache_size", -1, &read, nullptr) == SQLITE_OK &&
      sqlite3_step(read) == SQLITE_ROW) {
    cacheSetting = sqlite3_column_int64(read, 0);
  }
  sqlite3_finalize(read);
  // Pragmas take no bound values; the texts hold only our own integers. One
  // that fails leaves the sort in this thread alone, which is as sound.
  if (cacheSetting != 0) {
    const sqlite3_int64 share = (kSorterHelpers + 1) * static_cast<sqlite3_int64>(std::max(sharing, 1));
    const std::string smaller = "PRAGMA cache_size = " + std::to_string(cacheSetting / share);
    sqlite3_exec(db, smaller.c_str(), nullptr, nullptr, nullptr);
    const std::string threads = "PRAGMA threads = " + std::to_string(kSorterHelpers);
    sqlite3_exec(db, threads.c_str(), nullptr, nullptr, nullptr);
  }
  int rc = SQLITE_OK;
  for (std::size_t k = 0; k < layout.keys.size() && rc == SQLITE_OK; ++k) {
    if ((keys & (1u << k)) == 0) continue;
    // The same index the file was created with (docs/record-files.md).
    const std::string sql = std::string(layout.keys[k].duplicates ? "CREATE INDEX" : "CREATE UNIQUE INDEX") +
                            " IF NOT EXISTS " + indexName(k) + " ON rf_record(k" + std::to_string(k) + ")";
    rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  }
  if (cacheSetting != 0) {
    sqlite3_exec(db, "PRAGMA threads = 0", nullptr, nullptr, nullptr);
    const std::string back = "PRAGMA cache_size = " + std::to_string(cacheSetting);
    sqlite3_exec(db, back.c_str(), nullptr, nullptr, nullptr);
  }
  return rc;
}

}  // namespace planets::engine
