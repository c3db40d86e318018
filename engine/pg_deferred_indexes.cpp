// Indexes a file on the server is filled without, as on SQLite
// (engine/deferred_indexes.h): an index whose values arrive in random order
// (a longitude key) costs the server a search of it for every row, where
// one sorted pass after the rows are in costs far less. When the first
// insert of an open file finds it empty, the indexes of its keys with
// duplicates that were not read since the open are dropped (in a file that
// held records, once this program has inserted many into it), in a
// transaction of their own that holds the table's lock only for the drop;
// they are built again before the first read on their key and at close.
// A query answers the same without them (the server scans the table), and
// a key with duplicates refuses nothing. A file whose program was killed
// before it built them is sound without them; the next program that
// writes it builds them (before its next read on their key, and at close).
#include <string>

#include "engine/pg_back_end.h"

namespace planets {

std::string PgRecordManager::Impl::indexName(const OpenPgFile& f, std::size_t k) {
  return f.table() + "_k" + std::to_string(k);
}

std::int16_t PgRecordManager::Impl::findMissingIndexes(OpenPgFile& f) {
  f.missingIndexes = 0;
  std::string sql = "SELECT ";
  for (std::size_t k = 0; k < f.layout.keys.size(); ++k)
    sql += (k == 0 ? "" : ", ") + std::string("to_regclass('") + indexName(f, k) + "') IS NULL";
  if (f.layout.keys.empty()) return kStatusOk;
  if (!pipe.sendText(sql.c_str(), Expect::Wanted)) return connectionLost("");
  Result r;
  if (const std::int16_t st = runWanted(r); st != kStatusOk) return st;
  if (!resultOk(r.get())) return readFailed(r.get());
  if (PQntuples(r.get()) != 1) return kStatusIoError;
  for (std::size_t k = 0; k < f.layout.keys.size(); ++k)
    if (f.layout.keys[k].duplicates && std::string_view(PQgetvalue(r.get(), 0, static_cast<int>(k))) == "t")
      f.missingIndexes |= 1u << k;
  return kStatusOk;
}

std::int16_t PgRecordManager::Impl::tryNow(const std::string& sql, bool& done) {
  done = false;
  if (!pipe.sendText("SAVEPOINT w", Expect::Write) || !pipe.sendText(sql.c_str(), Expect::Wanted) ||
      !pipe.sendText("RELEASE SAVEPOINT w", Expect::Ignore))
    return connectionLost("");
  std::vector<Result> wanted;
  if (!pipe.collect(wanted)) return connectionLost("");
  if (wanted.empty()) return connectionLost("no answer");
  const PGresult* r = wanted.front().get();
  if (resultOk(r) && pipe.deferredError.empty()) {
    done = true;
    return kStatusOk;
  }
  if (!resultOk(r) && PQresultStatus(r) != PGRES_PIPELINE_ABORTED) {
    // The statement alone was refused: the group goes on without it.
    pipe.deferredError.clear();
    std::vector<Result> ignore;
    pipe.sendText("ROLLBACK TO SAVEPOINT w", Expect::Write);
    pipe.sendText("RELEASE SAVEPOINT w", Expect::Write);
    if (!pipe.collect(ignore)) return connectionLost("");
    if (pipe.deferredError.empty()) return kStatusOk;
  }
  std::vector<Result> none;
  const std::int16_t st = syncAll(none);  // reports the earlier failure and loses the group
  return st != kStatusOk ? st : kStatusWritesLost;
}

std::int16_t PgRecordManager::Impl::deferIndexes(OpenPgFile& f) {
  f.fillChecked = true;
  std::uint32_t keys = 0;
  for (std::size_t k = 0; k < f.layout.keys.size(); ++k)
    if (f.layout.keys[k].duplicates && (f.readKeys & (1u << k)) == 0 && (f.missingIndexes & (1u << k)) == 0)
      keys |= 1u << k;
  if (keys == 0 || explicitTransaction) return kStatusOk;
  // What the open group holds is committed first, so that a drop the
  // server refuses (another session reading the table past the lock
  // wait) loses nothing; the group of the drop commits at once, so that
  // the table's lock is held for no longer than the drop.
  if (const std::int16_t st = commitGroup(); st != kStatusOk) return st;
  if (const std::int16_t st = beginGroup(); st != kStatusOk) return st;
  if (const std::int16_t st = lockForWrites(f); st != kStatusOk) return st;
  // A file that was empty is still empty under the writer lock: no other
  // program filled it since (a few records are cheaper kept indexed).
  std::int64_t count = 0;
  if (f.heldAtOpen == 0)
    if (const std::int16_t st = countRecords(f, count); st != kStatusOk) return st;
  if (count == 0) {
    std::string names;
    for (std::size_t k = 0; k < f.layout.keys.size(); ++k)
      if ((keys & (1u << k)) != 0) names += (names.empty() ? "" : ", ") + indexName(f, k);
    bool dropped = false;
    if (const std::int16_t st = tryNow("DROP INDEX " + names, dropped); st != kStatusOk) return st;
    if (dropped) f.missingIndexes |= keys;
  }
  return commitGroup();
}

std::int16_t PgRecordManager::Impl::buildIndexes(OpenPgFile& f, std::uint32_t keys) {
  keys &= f.missingIndexes;
  if (keys == 0 || !f.wrote || explicitTransaction || lost || f.lostStatus != kStatusOk) return kStatusOk;
  // In a group of their own under the file's writer lock, committed at
  // once: a build is never undone with a group lost later. Another
  // program writing the file, or a build the server refuses, leaves the
  // index to a later build (the reads answer the same meanwhile).
  if (const std::int16_t st = commitGroup(); st != kStatusOk) return st;
  if (const std::int16_t st = beginGroup(); st != kStatusOk) return st;
  const std::int16_t locked = lockForWrites(f);
  if (locked == kStatusRecordInUse) return kStatusOk;  // committed (nothing) by lockForWrites
  if (locked != kStatusOk) return locked;
  for (std::size_t k = 0; k < f.layout.keys.size(); ++k) {
    if ((keys & (1u << k)) == 0) continue;
    const std::string c = "k" + std::to_string(k);
    bool built = false;
    if (const std::int16_t st =
            tryNow("CREATE INDEX IF NOT EXISTS " + indexName(f, k) + " ON " + f.table() + "(" + c + ", id)", built);
        st != kStatusOk)
      return st;
    if (built) f.missingIndexes &= ~(1u << k);
  }
  const std::int16_t st = commitGroup();
  if (st != kStatusOk) f.missingIndexes |= keys;  // not built after all
  return st;
}

}  // namespace planets
