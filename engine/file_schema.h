// How a record file is laid out in its SQLite database: the schema, reading
// the layout back at open, making a new file, and the journal mode a file is
// written in. docs/record-files.md describes the schema for other programs.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/key_encoding.h"

namespace planets::engine {

// Name of the column that holds the stored value of key k.
std::string keyColumn(std::size_t k);

// Reads and checks the layout tables of an open database. 0 for a record
// file of ours; 30 for anything else (another database, random bytes, an
// empty or text file); 2 for a damaged one; 85 when it is locked.
std::int16_t readLayout(sqlite3* db, Layout& layout);

// Makes the record file `name` with `layout` (keys built). The file is built
// under a temporary name beside it (name + ".creating.XXXXXX"), checked, and linked
// into place without replacing anything, so another process sees no file or
// a complete one; on any failure the temporary and its journals go and the
// name stays free. Creates of our programs in one directory follow one
// another (a lock on the directory); under that lock the journals of a
// missing file and temporaries that no creator holds are removed. The file
// gets the mode open(2) with 0666 gives under the process umask.
// 0; 59 when the file exists (0 when it is an empty file of exactly this
// layout: a program that found it missing at the same moment made it);
// else the status of the failure.
std::int16_t createRecordFile(const std::string& name, const Layout& layout, int busyTimeoutMs);

// Puts the database in WAL journal mode unless it is in it already (a file
// made by another tool, or moved in after a copy). Called before each write
// group of a file until it succeeds: a file only read keeps its mode. 0 when
// the file is in WAL mode now; 84 when other connections read it at this
// moment (its groups are then written in its own journal mode, whose COMMIT
// waits for the readers, until a later group finds the moment); 41 when the
// file system cannot hold a WAL (no shared memory): the file is not written.
// busyTimeoutMs: the connection's busy timeout, set again after the try.
std::int16_t switchToWal(sqlite3* db, int busyTimeoutMs);

}  // namespace planets::engine
