// Moving a base between engines: every record file of one base copied into
// another (SQLite to PostgreSQL and back), record for record.
#pragma once

#include <ostream>

#include "tools/db_base.h"

namespace planets::tools {

// Copies each record file of `from` (those of a run and the kept local
// times) that exists into `to`, creating it there with the same layout. A
// file of `to` that exists must be empty and of the same layout: a copy
// never mixes records into a file that holds some. Each file is copied in
// one transaction of `to`'s engine, in the order of key 0, so a walk of
// key 0 (dump, export) of the copy shows the same records in the same
// order. Fails with a message on the first file that cannot be copied; the
// files copied before it stay copied.
void copyBase(Base& from, Base& to, std::ostream& out);

}  // namespace planets::tools
