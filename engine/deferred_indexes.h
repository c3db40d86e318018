// Indexes a record file may be without for a while.
//
// Inserting into an index whose values arrive in random order (a longitude
// key) touches a random page of it for every record; once the index is
// larger than the page cache, every commit writes most of it again. Into an
// empty file the same index is far cheaper to build in one sorted pass after
// the records are in, as a bulk load does. So the engine leaves out the index
// of a key that allows duplicates and that nobody has read since the file
// was opened when its first write group finds the file empty, or once a
// large run into a file that held records has inserted many of them
// (SqliteEngineOptions::deferAfterInserts), and builds it again before the
// first read on that key and before the file is closed.
//
// Leaving out an index never changes what a query answers (SQLite then scans
// the table), and a key with duplicates refuses nothing, so no constraint is
// lost. A file whose program was killed before it built its indexes is a
// sound database without them; the next program that opens it for writing
// builds them again.
#pragma once

#include <sqlite3.h>

#include <cstdint>

#include "engine/key_encoding.h"

namespace planets::engine {

// Bit k of the result is set when the index of key k (rf_key<k>) is not in
// the file. SQLite's result code on failure.
int missingIndexes(sqlite3* db, const Layout& layout, std::uint32_t& missing);

// Keys whose index can be left out of an empty file: keys with duplicates
// that are not in `read` and whose index is there now.
std::uint32_t deferrableKeys(const Layout& layout, std::uint32_t read, std::uint32_t missing);

// Drops the indexes of the keys in `keys`, inside the caller's write transaction.
int dropIndexes(sqlite3* db, std::uint32_t keys);

// Builds the indexes of the keys in `keys`, inside the caller's write
// transaction. `sharing` builds run at the same time (one a file): each
// sorts in that share of the memory one build alone would take.
int buildIndexes(sqlite3* db, const Layout& layout, std::uint32_t keys, int sharing = 1);

}  // namespace planets::engine
