/*
 * Carries out record calls on PostgreSQL tables over one libpq connection in pipeline mode. A call
 * enters through run, which first ages out old state; dispatch then leads it to methods such as
 * open, read, write and remove, which queue statements on pipe and wait where an answer is needed.
 * The writes of the open files share one transaction, the group, so a refusal may surface in a
 * later call; loseGroup then marks the files that wrote in it. Ascending reads are answered from
 * per-key buffers of rows in (key, id) order, which applyWrite keeps in step with queued writes.
 */
#include "engine/pg_back_end.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "records/bytes.h"

namespace planets {

// Commits nothing: the server rolls back a group still open when the session ends.
// ~PgRecordManager commits or rolls back before impl_ is destroyed.
PgRecordManager::Impl::~Impl() {
  if (conn != nullptr) PQfinish(conn);
}

// Connects on first need; later calls return at once. A failed attempt leaves conn null, so the
// next call tries again, but it is reported once. A connection that worked and then broke is not
// reopened: lost makes this refuse from then on.
std::int16_t PgRecordManager::Impl::connect() {
  if (lost) return kStatusIoError;
  if (conn != nullptr) return kStatusOk;
  if (options.applicationName.empty()) {
    conn = PQconnectdb(options.conninfo.c_str());
  } else {
    // The connection string expanded first; the name given after it wins.
    const char* keywords[] = {"dbname", "application_name", nullptr};
    const char* values[] = {options.conninfo.c_str(), options.applicationName.c_str(), nullptr};
    conn = PQconnectdbParams(keywords, values, 1);
  }
  // libpq returns a null conn when it runs out of memory; PQstatus reads that as a bad connection
  // and PQfinish accepts it, so this branch covers it too.
  if (PQstatus(conn) != CONNECTION_OK) {
    if (!connectFailed) {
      const std::string why = oneLine(PQerrorMessage(conn));
      reportFailure("cannot reach the PostgreSQL server: " + why);
      connectFailed = true;
    }
    PQfinish(conn);
    conn = nullptr;
    return kStatusNotLoaded;
  }
  if (const std::int16_t st = setUpSession(); st != kStatusOk) {
    PQfinish(conn);
    conn = nullptr;
    return st;
  }
  // Entered last: in pipeline mode libpq refuses synchronous calls such as PQexec. From here on,
  // statements go through pipe.
  if (PQenterPipelineMode(conn) != 1) return connectionLost("pipeline mode refused");
  return kStatusOk;
}

// An empty reason means that libpq's own message is used. The first call reports the loss and
// later ones stay silent, so callers can return its result from any failed send without checking
// lost.
std::int16_t PgRecordManager::Impl::connectionLost(const std::string& why) {
  if (!lost) {
    const std::string text = oneLine(why.empty() && conn != nullptr ? PQerrorMessage(conn) : why);
    // The server rolls back the open group with the session: the line says
    // so, as the refusals of a write or a commit do, since the run's own
    // words name only the call that failed.
    bool wrote = false;
    for (const auto& f : files)
      if (f && f->wroteInGroup) wrote = true;
    reportFailure("the connection to the PostgreSQL server was lost" +
                  std::string(wrote ? "; the writes since the last commit are not stored" : "") + ": " + text);
  }
  lost = true;
  // Must follow the scan above, since loseGroup clears the wroteInGroup flags that decide the
  // wording.
  loseGroup();
  return kStatusIoError;
}

// Changes the program's records of the group and sends nothing; the transaction on the server must
// already be over. A file that wrote in the group keeps kStatusWritesLost beyond this call, while
// one that only read stays usable. The buffers go too, because applyWrite may have put rows in
// them that are now not stored.
void PgRecordManager::Impl::loseGroup() {
  for (auto& f : files)
    if (f) {
      if (f->wroteInGroup && f->lostStatus == kStatusOk) f->lostStatus = kStatusWritesLost;
      f->wroteInGroup = false;
      f->lockedInGroup = false;
    }
  // The caller still believes its transaction is open, so endTransaction has to learn from this
  // flag that there is nothing whole to commit.
  if (explicitTransaction) transactionLost = true;
  inGroup = false;
  groupOperations = 0;
  dropReadAhead();
}

// Clears the valid flag alone. The lower bound and nextLimit stay, so the next fill can still tell
// an ascending run from a jump back.
void PgRecordManager::Impl::dropReadAhead() {
  for (auto& f : files)
    if (f)
      for (auto& ra : f->readAhead) ra.valid = false;
}

// Waits for the answers to what was queued and hands back the wanted ones. If a queued write was
// refused, the whole group is given up, since PostgreSQL runs nothing more in a failed
// transaction; the call that happens to wait here gets kStatusWritesLost, even if the refused
// write came from an earlier call on another file.
std::int16_t PgRecordManager::Impl::syncAll(std::vector<Result>& wanted) {
  if (!pipe.collect(wanted)) return connectionLost("");
  if (!pipe.deferredError.empty()) {
    const std::string why = oneLine(pipe.deferredError);
    pipe.deferredError.clear();
    reportFailure("the PostgreSQL server refused a write; the writes since the last commit are not stored: " + why);
    // The transaction is aborted: end it so that the session goes on
    // (outside one there is nothing to end).
    std::vector<Result> ignore;
    // The text of the error was copied and cleared above, so the ROLLBACK starts with no failure
    // pending.
    pipe.clear();
    if (inGroup) {
      pipe.sendText("ROLLBACK", Expect::Ignore);
      if (!pipe.collect(ignore)) return connectionLost("");
    }
    loseGroup();
    return kStatusWritesLost;
  }
  return kStatusOk;
}

// For a caller that has just queued one wanted statement: its answer is the last in line, hence
// back(). An error in the answer itself is left for the caller to test with resultOk; the status
// returned covers the connection and the writes queued earlier.
std::int16_t PgRecordManager::Impl::runWanted(Result& out) {
  std::vector<Result> wanted;
  const std::int16_t st = syncAll(wanted);
  if (st != kStatusOk) return st;
  if (wanted.empty()) return connectionLost("no answer");
  out = std::move(wanted.back());
  return kStatusOk;
}

// BEGIN is queued without waiting, so opening a group costs no round trip of its own. groupStart
// is what expire measures the group's age from.
std::int16_t PgRecordManager::Impl::beginGroup() {
  if (inGroup) return kStatusOk;
  if (!pipe.sendText("BEGIN", Expect::Write)) return connectionLost("");
  inGroup = true;
  groupOperations = 0;
  groupStart = Clock::now();
  return kStatusOk;
}

// Does nothing without a group. Waiting for COMMIT also brings in the answers to the writes queued
// before it, so a write refused earlier ends here as kStatusWritesLost, through syncAll. Buffers
// are kept, as the rows applied to them are now stored.
std::int16_t PgRecordManager::Impl::commitGroup() {
  if (!inGroup) return kStatusOk;
  if (!pipe.sendText("COMMIT", Expect::Wanted)) return connectionLost("");
  Result r;
  const std::int16_t st = runWanted(r);
  if (st != kStatusOk) return st;
  // Here no queued write failed but the COMMIT did. The server has ended the transaction by then,
  // so no ROLLBACK is sent.
  if (!resultOk(r.get())) {
    const std::string why = oneLine(PQresultErrorMessage(r.get()));
    reportFailure("the PostgreSQL server refused a commit; the writes since the last commit are not stored: " +
                  why);
    loseGroup();
    return kStatusWritesLost;
  }
  inGroup = false;
  for (auto& f : files)
    if (f) f->wroteInGroup = f->lockedInGroup = false;
  return kStatusOk;
}

// The undo the caller asked for: unlike loseGroup it sets no lostStatus itself. Buffers are
// dropped because applyWrite had already shown them the writes being undone.
std::int16_t PgRecordManager::Impl::rollbackGroup() {
  if (!inGroup) return kStatusOk;
  if (!pipe.sendText("ROLLBACK", Expect::Ignore)) return connectionLost("");
  std::vector<Result> ignore;
  const std::int16_t st = syncAll(ignore);
  inGroup = false;
  for (auto& f : files)
    if (f) f->wroteInGroup = f->lockedInGroup = false;
  dropReadAhead();
  return st;
}

// Two limits apply after a write. At commitOperations the group commits; with 500, the 500th write
// does so. Otherwise, at pipelineDepth unanswered writes, the answers are collected so that the
// queue stays bounded. An explicit transaction is not committed by count, but its answers are
// still collected.
std::int16_t PgRecordManager::Impl::endWrite(OpenPgFile* f) {
  f->wroteInGroup = true;
  ++groupOperations;
  if (!explicitTransaction && groupOperations >= options.commitOperations) return commitGroup();
  if (pipe.deferredWrites >= options.pipelineDepth) {
    std::vector<Result> ignore;
    return syncAll(ignore);
  }
  return kStatusOk;
}

// Bounds by time what a call may rely on: the age of a group, of the change counter and of the
// buffers. It runs when a call arrives, not on a timer, so an idle program's group stays open
// until its next call.
void PgRecordManager::Impl::expire() {
  const auto now = Clock::now();
  const auto interval = std::chrono::milliseconds(options.commitIntervalMs);
  // The status is dropped because there is no caller to give it to; a failure has been reported by
  // then, and the files concerned carry it in lostStatus.
  if (inGroup && !explicitTransaction && now - groupStart >= interval) commitGroup();
  for (auto& f : files) {
    if (!f) continue;
    if (f->counted && now - f->epochStart >= interval) {
      // Records kept under the counter's old value were read within the
      // interval; nothing buffered before now is served under the new one.
      ++f->changeEpoch;
      f->epochStart = now;
      for (auto& ra : f->readAhead) ra.valid = false;
    }
    // Other programs may change the table meanwhile, and a buffer does not notice. Its age limit
    // is what makes their changes show in later reads.
    for (auto& ra : f->readAhead)
      if (ra.valid && now - ra.filled >= interval) ra.valid = false;
  }
}

// A block that is already open is closed first, and the status of that close is dropped. The file
// joins handles as the last step, so an open that fails on the way leaves nothing registered under
// the block.
std::int16_t PgRecordManager::Impl::open(std::uint8_t* block, const std::string& fileName, std::int16_t mode) {
  if (OpenPgFile* old = lookup(block)) close(block, old);
  if (const std::int16_t st = connect(); st != kStatusOk) return st;
  auto f = std::make_unique<OpenPgFile>();
  f->name = catalogName(fileName);
  if (const std::int16_t st = readCatalog(f->name, f->fileId, f->layout); st != kStatusOk) return st;
  f->readOnly = mode == kOpenReadOnly;
  // Decides in write whether an insert must wait for the server's answer: with at least one key
  // that refuses duplicates it must, otherwise it can be queued.
  f->uniqueKeys = std::any_of(f->layout.keys.begin(), f->layout.keys.end(), [](const Key& k) { return !k.duplicates; });
  f->readAhead.assign(f->layout.keys.size(), {});
  if (const std::int16_t st = checkTable(*f); st != kStatusOk) return st;
  if (!prepareFile(*f)) return connectionLost("");
  f->rowsStatement = f->statement("insrows");
  f->rowsSql = insertRowsSql(*f);
  f->rowsTypes = insertRowTypes(f->layout.keys.size());
  std::int64_t count = 0;
  // Counting one past the limit tells a small file from a larger one without counting it all. With
  // smallFileRecords at 500, a file of 10000 gives 501: it is not small, heldAtOpen is just a
  // lower bound and heldExact is false, until write needs the full count.
  if (const std::int16_t st = countRecordsUpTo(*f, options.smallFileRecords + 1, count); st != kStatusOk) return st;
  f->small = count <= options.smallFileRecords;
  f->heldAtOpen = count;
  f->heldExact = f->small;
  if (!f->readOnly)
    if (const std::int16_t st = findMissingIndexes(*f); st != kStatusOk) return st;

  handles.add(block, std::move(f));
  return kStatusOk;
}

// Maps the error to a status, but inside a group the failed read has also aborted the transaction,
// taking its writes along, so the answer becomes kStatusWritesLost. Callers also come here with a
// well-received but malformed answer; the ROLLBACK then ends a transaction that was still sound.
std::int16_t PgRecordManager::Impl::readFailed(const PGresult* r) {
  const std::int16_t st = mapState(sqlState(r), false);
  if (inGroup) {
    std::vector<Result> ignore;
    pipe.sendText("ROLLBACK", Expect::Ignore);
    if (!pipe.collect(ignore)) return connectionLost("");
    reportFailure("a read failed inside a write group; the writes since the last commit are not stored: " +
                  oneLine(PQresultErrorMessage(r)));
    loseGroup();
    return kStatusWritesLost;
  }
  return st;
}

// An earlier loss outranks the statuses of this close. The commit takes in the writes of the other
// open files as well, since the group is shared. Inside an explicit transaction nothing is
// committed and no index is built. Whatever the outcome, the file is released and the block
// zeroed.
std::int16_t PgRecordManager::Impl::close(std::uint8_t* block, OpenPgFile* f) {
  std::int16_t st = f->lostStatus;
  if (!explicitTransaction) {
    std::int16_t c = lost ? kStatusOk : commitGroup();
    if (c == kStatusOk && !lost) c = buildIndexes(*f, f->missingIndexes);
    if (st == kStatusOk) st = c;
  }
  // This destroys f, so whatever is needed from it must be read before.
  handles.slotOf(block).reset();
  std::memset(block, 0, kPositionBlockSize);
  return st;
}

// Gives the stored form of each key, the form that key columns and buffers are compared in. A slot
// has room for kMaxKeyLength bytes, of which the key's own length counts; callers must pass that
// length along.
void PgRecordManager::Impl::columnsOf(const Layout& layout, const std::uint8_t* record,
                                      std::vector<std::array<std::uint8_t, kMaxKeyLength>>& columns) {
  columns.resize(layout.keys.size());
  for (std::size_t k = 0; k < layout.keys.size(); ++k) engine::storedKey(layout, layout.keys[k], record, columns[k].data());
}

// Brings the valid buffers in line with a write that may still be queued, so that reads see it
// without asking the server. An update takes the old row out and puts the new one where its key
// belongs, which may be elsewhere; null columns mean a removal and stop after the first half. In a
// buffer holding (A,1) and (C,3), an insert of (B,7) lands between them.
void PgRecordManager::Impl::applyWrite(OpenPgFile& f, std::int64_t id, const std::uint8_t* record, std::size_t length,
                                       const std::vector<std::array<std::uint8_t, kMaxKeyLength>>* columns,
                                       bool fresh) {
  for (std::size_t k = 0; k < f.readAhead.size(); ++k) {
    ReadAhead& ra = f.readAhead[k];
    if (!ra.valid) continue;
    // A new record's id is in no buffer yet.
    if (!fresh) ra.removeId(id);
    if (columns == nullptr) continue;
    const std::uint8_t* key = (*columns)[k].data();
    const std::size_t n = f.layout.keys[k].length;
    if (!ra.coversRow(key, n, id)) continue;
    Row row{id, std::vector<std::uint8_t>(key, key + n), std::vector<std::uint8_t>(record, record + length)};
    ra.rows.insert(ra.rows.begin() + static_cast<std::ptrdiff_t>(ra.lowerBound(key, n, id)), std::move(row));
    // A buffer that grows with a long run of inserts is fetched afresh.
    if (ra.rows.size() > kReadAheadGrowLimit) ra.valid = false;
  }
}

// Hands out ids from blocks reserved on the server, so most inserts need no question. Each
// sequence value is taken as the first of kIdBlock consecutive ids, so the sequence must step by
// at least that much. An id taken for an insert that is then refused is not used again, which
// leaves a gap.
std::int16_t PgRecordManager::Impl::takeId(OpenPgFile& f, std::int64_t& id) {
  if (f.idsLeft == 0 && f.blocks.empty()) {
    // Each question waits for every write sent before it: a file that
    // inserts many records asks for more blocks at once.
    const int count = f.blocksAsked;
    // The statement is prepared under a name that holds its count, so each size has its own. A
    // question for 4 blocks uses ids4 and the next one asks for 8, until kIdBlocksAtOnce caps it.
    f.blocksAsked = std::min(count * 2, kIdBlocksAtOnce);
    const std::string name = f.statement("ids" + std::to_string(count));
    if (!pipe.prepare(name, "SELECT nextval('" + f.table() + "_id') FROM generate_series(1, " +
                                std::to_string(count) + ")", 0) ||
        !pipe.send(name, {}, {}, Expect::Wanted))
      return connectionLost("");
    Result r;
    if (const std::int16_t st = runWanted(r); st != kStatusOk) return st;
    if (!resultOk(r.get()) || PQntuples(r.get()) != count) return readFailed(r.get());
    for (int i = count - 1; i >= 0; --i) {
      // The values arrive in binary, where a bigint is 8 bytes with the highest first; another
      // length cannot be decoded.
      if (PQgetlength(r.get(), i, 0) != 8) return readFailed(r.get());
      f.blocks.push_back(loadBigEndian64(PQgetvalue(r.get(), i, 0)));
    }
    // The sequence gives its values in increasing order: the ids keep
    // growing with insertion order.
    std::sort(f.blocks.begin(), f.blocks.end(), std::greater<>());
  }
  if (f.idsLeft == 0) {
    // Blocks are sorted downwards, so the back holds the smallest. If blocks starting at 1, 101
    // and 201 were fetched with kIdBlock at 100, they lie as 201, 101, 1, and ids run from 1 to
    // 100 before 101 is taken.
    f.nextId = f.blocks.back();
    f.blocks.pop_back();
    f.idsLeft = kIdBlock;
  }
  id = f.nextId++;
  --f.idsLeft;
  return kStatusOk;
}

// Runs one statement inside a savepoint and waits for its answer, so that a refusal costs that
// statement and not the group. There are three outcomes: it ran, and changedNothing is set; it was
// refused, is undone alone and its mapped status returned; or a write queued earlier had failed,
// and the group is lost. changedNothing is left untouched in the last two.
std::int16_t PgRecordManager::Impl::writeNow(const std::string& stmt, const std::vector<const char*>& v,
                                             const std::vector<int>& n, bool& changedNothing) {
  if (!pipe.sendText("SAVEPOINT w", Expect::Write) || !pipe.send(stmt, v, n, Expect::Wanted) ||
      !pipe.sendText("RELEASE SAVEPOINT w", Expect::Ignore))
    return connectionLost("");
  std::vector<Result> wanted;
  if (!pipe.collect(wanted)) return connectionLost("");
  if (wanted.empty()) return connectionLost("no answer");
  const PGresult* r = wanted.front().get();
  if (resultOk(r) && pipe.deferredError.empty()) {
    changedNothing = std::strcmp(PQcmdTuples(const_cast<PGresult*>(r)), "0") == 0;
    return kStatusOk;
  }
  // PGRES_PIPELINE_ABORTED means that the server skipped this statement because one before it
  // failed, so the fault is not its own and a return to the savepoint would not help.
  if (!resultOk(r) && PQresultStatus(r) != PGRES_PIPELINE_ABORTED) {
    // The statement itself was refused: undo it alone.
    const std::int16_t st = mapState(sqlState(r), true);
    // Cleared before the undo is sent, so that the test below sees failures of the undo and not
    // the refusal already dealt with.
    pipe.deferredError.clear();
    std::vector<Result> ignore;
    pipe.sendText("ROLLBACK TO SAVEPOINT w", Expect::Write);
    pipe.sendText("RELEASE SAVEPOINT w", Expect::Write);
    if (!pipe.collect(ignore)) return connectionLost("");
    if (!pipe.deferredError.empty()) {
      std::vector<Result> none;
      const std::int16_t synced = syncAll(none);
      return synced != kStatusOk ? synced : kStatusWritesLost;
    }
    return st;
  }
  std::vector<Result> none;
  const std::int16_t st = syncAll(none);  // reports the earlier failure and loses the group
  return st != kStatusOk ? st : kStatusWritesLost;
}

// Inserts a record, or updates the one at the position. Checks that need no server come first,
// then the choice to defer indexes, then group, lock and id, and last the statement. Buffers and
// position change after the statement has been accepted or queued, so a refusal seen here leaves
// them as they were.
std::int16_t PgRecordManager::Impl::write(OpenPgFile& file, Call& c) {
  OpenPgFile* f = &file;
  const bool insert = c.op == kOpInsert;
  std::uint8_t* record = c.data;
  const std::uint16_t length = c.dataLength;
  const Layout& layout = f->layout;
  const std::size_t keyCount = layout.keys.size();
  if (const std::int16_t st = engine::checkWrite(layout, insert, record, length, c.keyNumber, f->position);
      st != kStatusOk)
    return st;
  if (f->readOnly) return kStatusAccessDenied;
  bool uniqueChanged = insert && f->uniqueKeys;
  if (!insert) {
    // The old bytes are needed to find which keys the update changes. If the position does not
    // hold the full record it is read by id, which answers kStatusInvalidPositioning when the row
    // is gone.
    if (f->positionData.size() < layout.recordLength) {
      const std::int16_t st = readById(*f, f->position.id, f->positionData);
      if (st != kStatusOk) return st;
    }
    // One bit for each key: 5 means that keys 0 and 2 changed. If key 2 refuses duplicates, the
    // update has to wait for the server's verdict; if both allow them it can be queued.
    std::uint32_t changed = 0;
    if (const std::int16_t st = engine::changedKeys(layout, f->positionData.data(), record, changed); st != kStatusOk)
      return st;
    for (std::size_t k = 0; k < keyCount; ++k)
      if ((changed & (1u << k)) != 0 && !layout.keys[k].duplicates) uniqueChanged = true;
  }
  // buildIndexes works just for files marked here or in remove, so a file merely read gets no
  // index built.
  f->wrote = true;
  if (insert && !f->fillChecked && !f->heldExact && f->insertedSinceOpen >= options.deferAfterInserts) {
    // Whether the file held many more than a run has inserted: counted in
    // full once, when it is asked.
    std::int64_t count = 0;
    if (const std::int16_t st = countRecords(*f, count); st != kStatusOk) return st;
    // The count includes this program's own inserts: 12000 counted after 2000 inserts means 10000
    // held at open. The floor of 1 matters because 0 stands for a file that was empty at open,
    // which defers at once by a different rule.
    f->heldAtOpen = std::max<std::int64_t>(count - f->insertedSinceOpen, 1);
    f->heldExact = true;
  }
  // A file empty at open defers on its first insert. Otherwise, with deferAfterInserts 1000,
  // deferAfterShare 4 and 10000 records held, it waits for max(1000, 2500), that is 2500 inserts.
  // A lower bound in heldAtOpen cannot decide this, since the block above has made it exact once
  // deferAfterInserts is reached. deferIndexes sets fillChecked, so it is asked once per open.
  if (insert && !f->fillChecked &&
      (f->heldAtOpen == 0 ||
       f->insertedSinceOpen >= std::max(options.deferAfterInserts,
                                         f->heldAtOpen / std::max<std::int64_t>(options.deferAfterShare, 1))))
    if (const std::int16_t st = deferIndexes(*f); st != kStatusOk) return st;
  // Must come after deferIndexes, which may commit the group and with it give up the writer lock.
  if (const std::int16_t st = beginGroup(); st != kStatusOk) return st;
  if (const std::int16_t st = lockForWrites(*f); st != kStatusOk) return st;
  std::int64_t id = f->position.id;
  if (insert) {
    if (const std::int16_t st = takeId(*f, id); st != kStatusOk) return st;
  }
  std::vector<std::array<std::uint8_t, kMaxKeyLength>> columns;
  columnsOf(layout, record, columns);
  char idBytes[8];
  storeBigEndian64(id, idBytes);
  // Parameters in the order the statements take them: id, record, then the key columns by number.
  // n holds the matching byte lengths, so an entry added to one needs its partner in the other.
  std::vector<const char*> v = {idBytes, reinterpret_cast<const char*>(record)};
  std::vector<int> n = {8, length};
  for (std::size_t k = 0; k < keyCount; ++k) {
    v.push_back(reinterpret_cast<const char*>(columns[k].data()));
    n.push_back(static_cast<int>(layout.keys[k].length));
  }
  const std::string stmt = f->statement(insert ? "ins" : "upd");
  // A possible duplicate has to be reported by this very call, so it waits. The other two branches
  // queue, and a refusal of theirs shows at a later sync.
  if (uniqueChanged) {
    bool nothing = false;
    const std::int16_t st = writeNow(stmt, v, n, nothing);
    if (st == kStatusRecordInUse) {
      // The caller is going to wait: hold no lock meanwhile.
      const std::int16_t committed = commitGroupUnlessExplicit();
      return committed != kStatusOk ? committed : st;
    }
    if (st != kStatusOk) return st;
    // The statement ran without an error but changed no row: for an insert this is answered as a
    // key already present, for an update as a record no longer there.
    if (nothing) return insert ? kStatusDuplicateKey : kStatusInvalidPositioning;
  } else if (insert) {
    // The file's inserts go to the server many rows a statement.
    if (!pipe.addRow(f->rowsStatement, f->rowsSql, f->rowsTypes, v, n))
      return connectionLost("");
  } else {
    if (!pipe.send(stmt, v, n, Expect::Write)) return connectionLost("");
    ++pipe.deferredWrites;
  }
  // Done even though the write may still be queued, or a later read of this program would miss it
  // in the buffers.
  applyWrite(*f, id, record, length, &columns, insert);
  if (insert) ++f->insertedSinceOpen;
  // An insert takes its position on the key the caller named, an update stays on the key it was
  // positioned by. Without keys, k is not used.
  const std::size_t k = insert ? static_cast<std::size_t>(c.keyNumber) : f->position.key;
  if (keyCount > 0) {
    f->setPosition(k, id, columns[k].data(), layout.keys[k].length, record, length);
    if (insert && c.key != nullptr && c.keyLength >= layout.keys[k].length)
      engine::extractKey(layout, layout.keys[k], record, c.key);
  }
  return endWrite(f);
}

// Takes the file's writer lock once per group; commit, rollback and loss of the group clear
// lockedInGroup, so the next group asks again. If another program holds it, the group is committed
// first, so that the caller waits holding nothing; buildIndexes relies on this. In an explicit
// transaction the group must stay open.
std::int16_t PgRecordManager::Impl::lockForWrites(OpenPgFile& f) {
  if (f.lockedInGroup) return kStatusOk;
  const std::string key = options.schema + "." + f.table();
  bool nothing = false;
  const std::int16_t st = writeNow(f.statement("wlock"), {key.c_str()}, {static_cast<int>(key.size())}, nothing);
  if (st == kStatusRecordInUse) {
    const std::int16_t c = commitGroupUnlessExplicit();
    return c != kStatusOk ? c : st;
  }
  if (st == kStatusOk) f.lockedInGroup = true;
  return st;
}

// Needs a position that stands on a record. The delete is queued, so a refusal appears at a later
// sync.
std::int16_t PgRecordManager::Impl::remove(OpenPgFile& file) {
  OpenPgFile* f = &file;
  if (!(f->position.hasPosition && f->position.onRecord)) return kStatusInvalidPositioning;
  if (f->readOnly) return kStatusAccessDenied;
  f->wrote = true;
  if (const std::int16_t st = beginGroup(); st != kStatusOk) return st;
  if (const std::int16_t st = lockForWrites(*f); st != kStatusOk) return st;
  char idBytes[8];
  storeBigEndian64(f->position.id, idBytes);
  if (!pipe.send(f->statement("del"), {idBytes}, {8}, Expect::Write)) return connectionLost("");
  ++pipe.deferredWrites;
  applyWrite(*f, f->position.id, nullptr, 0, nullptr, false);
  // The id and key of the position stay, so next and previous go on from where the record was,
  // while a second remove is refused.
  f->position.onRecord = false;
  return endWrite(f);
}

// Asks the server and not the buffers. Waiting for the answer also settles the writes queued
// before it, so it may return kStatusWritesLost.
std::int16_t PgRecordManager::Impl::readById(OpenPgFile& f, std::int64_t id, std::vector<std::uint8_t>& data) {
  char idBytes[8];
  storeBigEndian64(id, idBytes);
  if (!pipe.send(f.statement("byid"), {idBytes}, {8}, Expect::Wanted)) return connectionLost("");
  Result r;
  if (const std::int16_t st = runWanted(r); st != kStatusOk) return st;
  if (!resultOk(r.get())) return readFailed(r.get());
  if (PQntuples(r.get()) == 0) return kStatusInvalidPositioning;
  const auto* p = reinterpret_cast<const std::uint8_t*>(PQgetvalue(r.get(), 0, 0));
  data.assign(p, p + PQgetlength(r.get(), 0, 0));
  return kStatusOk;
}

// Expects id, record and stored key in columns 0, 1 and 2. A record may be longer than the
// layout's length but not shorter; a key must match exactly. On false, rows may already hold the
// rows before the bad one, so the caller must discard them.
bool PgRecordManager::Impl::takeRows(const PGresult* r, const Layout& layout, std::size_t k, std::vector<Row>& rows) {
  for (int i = 0; i < PQntuples(r); ++i) {
    if (PQgetlength(r, i, 0) != 8) return false;
    Row row;
    row.id = loadBigEndian64(PQgetvalue(r, i, 0));
    const auto* d = reinterpret_cast<const std::uint8_t*>(PQgetvalue(r, i, 1));
    const auto* key = reinterpret_cast<const std::uint8_t*>(PQgetvalue(r, i, 2));
    row.data.assign(d, d + PQgetlength(r, i, 1));
    row.key.assign(key, key + PQgetlength(r, i, 2));
    if (row.data.size() < layout.recordLength || row.key.size() != layout.keys[k].length) return false;
    rows.push_back(std::move(row));
  }
  return true;
}

// Replaces the buffer of key k with the rows from the pair (value, id) on. A limit of 0 lets the
// size follow the reads: 8 rows at first, then 16, 32 and so on up to options.readAheadRows while
// the start moves forward, and 8 again after a jump back.
std::int16_t PgRecordManager::Impl::fill(OpenPgFile& f, std::size_t k, const std::uint8_t* value, std::size_t n,
                                         std::int64_t id, int limit) {
  ReadAhead& ra = f.readAhead[k];
  if (limit == 0) {
    // Reads that go on past where the last buffer began read more at
    // once; a jump back starts small again.
    const bool ascending =
        ra.everFilled && comparePair(value, n, id, ra.lowerKey.data(), ra.lowerKey.size(), ra.lowerId) > 0;
    limit = ascending ? std::min(ra.nextLimit * 2, options.readAheadRows) : 8;
  }
  char idBytes[8];
  storeBigEndian64(id, idBytes);
  // libpq sends a null pointer as SQL NULL, and a comparison with NULL selects no rows. A pointer
  // to something with length 0 is an empty value instead, which sorts before the others, so the
  // read starts at the first row.
  const std::uint8_t empty = 0;
  const char* valueBytes = reinterpret_cast<const char*>(value != nullptr ? value : &empty);
  // Rows at or after the pair, ascending. The limit is part of the
  // statement's text (one statement per limit): with a limit the planner
  // knows, it walks the key's index instead of sorting the table.
  const std::string c = "k" + std::to_string(k);
  const std::string name = f.statement(c + "_from" + std::to_string(limit));
  // The pair is compared key first, then id, so a fetch that starts inside a run of equal keys
  // neither skips nor repeats a row: from (A,5) come (A,5), (A,9), (B,2), but not (A,4).
  if (!pipe.prepare(name,
               "SELECT id, data, " + c + " FROM " + f.table() + " WHERE (" + c + ", id) >= ($1, $2) ORDER BY " + c +
                   ", id LIMIT " + std::to_string(limit),
               2) ||
      !pipe.send(name, {valueBytes, idBytes}, {static_cast<int>(n), 8}, Expect::Wanted))
    return connectionLost("");
  Result r;
  if (const std::int16_t st = runWanted(r); st != kStatusOk) return st;
  if (!resultOk(r.get())) return readFailed(r.get());
  ra.rows.clear();
  // Marked invalid before the rows are checked, so a malformed answer leaves a buffer that is
  // fetched again and not one taken for empty.
  ra.valid = false;
  std::vector<Row> rows;
  if (!takeRows(r.get(), f.layout, k, rows)) return kStatusIoError;
  ra.rows.assign(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  ra.valid = true;
  ra.everFilled = true;
  ra.lowerKey.assign(value, value + n);
  ra.lowerId = id;
  // Fewer rows than asked for means the key ends here: 5 of 8 is complete. Exactly 8 is not, even
  // if no more exist; the next fill then finds none and is complete.
  ra.complete = static_cast<int>(ra.rows.size()) < limit;
  ra.filled = Clock::now();
  ra.nextLimit = limit;
  return kStatusOk;
}

// Finds the first row at or after the pair (value, id) in key k. kStatusOk with a null found means
// the key has no such row. found points into the buffer, so it holds until the next fill, write or
// trim; read copies from it at once.
std::int16_t PgRecordManager::Impl::firstAtOrAfter(OpenPgFile& f, std::size_t k, const std::uint8_t* value,
                                                   std::size_t n, std::int64_t id, const Row*& found) {
  // The buffer answers when it covers the pair and holds a row at or
  // after it, or reaches the end of the key.
  auto answer = [&]() {
    ReadAhead& ra = f.readAhead[k];
    if (!ra.covers(value, n, id)) return false;
    std::size_t at = ra.lowerBound(value, n, id);
    // A small file is kept whole (its reads jump about); another one's
    // buffer lets go of the rows its ascending reads have passed.
    if (!f.small && at >= kTrimKeep + kTrimSlack) {
      // Drops the passed rows but for the last kTrimKeep, so the row sought moves to that index.
      // With kTrimKeep 16 and at 80, 64 rows go and the row is then at 16. The slack keeps this
      // from happening on every read.
      ra.trimBefore(at, kTrimKeep, kTrimSlack);
      at = kTrimKeep;
    }
    if (at < ra.rows.size()) {
      found = &ra.rows[at];
      return true;
    }
    found = nullptr;
    // Having no row at or after the pair proves the end just when the buffer reaches the end of
    // the key; otherwise more must be fetched.
    return ra.complete;
  };
  if (answer()) return kStatusOk;
  // The whole key is asked for with one row more than a small file may have, so complete proves
  // that it still is one. With a limit of 100, 101 rows coming back means it has grown, and small
  // stays false for this open on the other keys too.
  if (f.small) {
    // A small file is read whole; one that has grown is read like the rest.
    if (const std::int16_t st = fill(f, k, nullptr, 0, kIdMin, options.smallFileRecords + 1); st != kStatusOk)
      return st;
    if (f.readAhead[k].complete && answer()) return kStatusOk;
    f.small = false;
  }
  // A buffer from the pair on always answers: its first row, or the end.
  if (const std::int16_t st = fill(f, k, value, n, id, 0); st != kStatusOk) return st;
  if (!answer()) return kStatusIoError;
  return kStatusOk;
}

// Serves the reads that go downwards with a question to the server for each, without a buffer.
// what picks the statement and so its parameters: none for "last", the key for "lt" and "le", the
// key and id for "before". none is set once the answer has been decoded, and row is filled when it
// is false.
std::int16_t PgRecordManager::Impl::lastBefore(OpenPgFile& f, std::size_t k, const std::string& what,
                                               const std::uint8_t* value, std::size_t n, std::int64_t id, Row& row,
                                               bool& none) {
  char idBytes[8];
  storeBigEndian64(id, idBytes);
  std::vector<const char*> v;
  std::vector<int> len;
  if (what != "last") {
    v.push_back(reinterpret_cast<const char*>(value));
    len.push_back(static_cast<int>(n));
  }
  if (what == "before") {
    v.push_back(idBytes);
    len.push_back(8);
  }
  if (!pipe.send(f.statement("k" + std::to_string(k) + "_" + what), v, len, Expect::Wanted)) return connectionLost("");
  Result r;
  if (const std::int16_t st = runWanted(r); st != kStatusOk) return st;
  if (!resultOk(r.get())) return readFailed(r.get());
  std::vector<Row> rows;
  if (!takeRows(r.get(), f.layout, k, rows)) return kStatusIoError;
  none = rows.empty();
  if (!none) row = std::move(rows.front());
  return kStatusOk;
}

// Turns the operation into a search by (key, id), moves the position to the row found and copies
// it out. On a status other than kStatusOk from the search the position stays where it was.
std::int16_t PgRecordManager::Impl::read(OpenPgFile& file, Call& c) {
  OpenPgFile* f = &file;
  const std::uint16_t op = c.op;
  const Layout& layout = f->layout;
  if (const std::int16_t st = engine::checkRead(layout, c.keyNumber, c.key, c.keyLength); st != kStatusOk) return st;
  const auto k = static_cast<std::size_t>(c.keyNumber);
  const Key& kd = layout.keys[k];
  // Noted before anything is fetched: deferIndexes leaves the index of a key that has been read
  // alone.
  f->readKeys |= 1u << k;
  // The build may be put off, for instance inside an explicit transaction, and still give
  // kStatusOk; the read then goes on without the index.
  if ((f->missingIndexes & (1u << k)) != 0)
    if (const std::int16_t st = buildIndexes(*f, 1u << k); st != kStatusOk) return st;
  std::array<std::uint8_t, kMaxKeyLength> bound{};
  std::size_t boundLength = 0;
  if (const std::int16_t st = engine::readBound(layout, k, op, f->position, c.key, bound, boundLength);
      st != kStatusOk)
    return st;
  const Row* found = nullptr;
  Row single;
  std::int16_t st = kStatusOk;
  // The upward reads differ just in the pair they start from. With rows (A,1), (A,5) and (B,2):
  // next after (A,1) starts at (A,2) and finds (A,5); equal to A starts at the lowest id and finds
  // (A,1); greater than A starts at the highest id and finds (B,2).
  switch (op) {
    case kOpGetFirst:
      st = firstAtOrAfter(*f, k, bound.data(), 0, kIdMin, found);
      break;
    case kOpGetNext:
      // Adding 1 to the highest id would overflow, which is undefined for a signed integer.
      if (f->position.id == kIdMax) return kStatusEndOfFile;
      st = firstAtOrAfter(*f, k, bound.data(), boundLength, f->position.id + 1, found);
      break;
    case kOpGetEqual:
    case kOpGetGreaterOrEqual:
      st = firstAtOrAfter(*f, k, bound.data(), boundLength, kIdMin, found);
      // The search gives the first row at or after the key, which may belong to a later one:
      // looking for B among A and C finds C, and that is no match.
      if (st == kStatusOk && op == kOpGetEqual &&
          (found == nullptr || found->key.size() != boundLength ||
           std::memcmp(found->key.data(), bound.data(), boundLength) != 0))
        return kStatusKeyNotFound;
      break;
    case kOpGetGreater:
      st = firstAtOrAfter(*f, k, bound.data(), boundLength, kIdMax, found);
      break;
    default: {
      // The last name, "le", takes in what is left of the operations. position.id is passed for
      // all four, but just "before" uses it.
      const char* what = op == kOpGetPrevious ? "before" : op == kOpGetLast ? "last" : op == kOpGetLess ? "lt" : "le";
      bool none = false;
      st = lastBefore(*f, k, what, bound.data(), boundLength, f->position.id, single, none);
      if (st == kStatusOk && !none) found = &single;
    }
  }
  if (st != kStatusOk) return st;
  if (found == nullptr) return op == kOpGetEqual ? kStatusKeyNotFound : kStatusEndOfFile;
  // Copies first: the row may live in a buffer that the next call changes.
  f->setPosition(k, found->id, found->key.data(), found->key.size(), found->data.data(), found->data.size());
  engine::extractKey(layout, kd, found->data.data(), c.key);
  // The position has already moved, whatever status copyRow gives.
  return engine::copyRow(found->data.data(), found->data.size(), c.data, c.dataLength);
}

// dataLength goes in as the room available and comes out as the size of the block. A buffer too
// short is refused before the count, so it costs no question to the server.
std::int16_t PgRecordManager::Impl::stat(OpenPgFile& f, Call& c) {
  const std::size_t need = engine::statBlockSize(f.layout);
  if (c.data == nullptr || c.dataLength < need) return kStatusDataBufferTooShort;
  std::int64_t count = 0;
  if (const std::int16_t st = countRecords(f, count); st != kStatusOk) return st;
  engine::writeStatBlock(f.layout, count, c.data);
  c.dataLength = static_cast<std::uint16_t>(need);
  return kStatusOk;
}

// The open group is committed first, so that a later abort cannot undo writes made before the
// transaction. No BEGIN is sent here; the first write sends it through beginGroup.
std::int16_t PgRecordManager::Impl::beginTransaction() {
  if (explicitTransaction) return kStatusTransactionActive;
  if (const std::int16_t st = connect(); st != kStatusOk) return st;
  if (const std::int16_t st = commitGroup(); st != kStatusOk) return st;
  explicitTransaction = true;
  transactionLost = false;
  return kStatusOk;
}

// A transaction whose group was lost on the way answers kStatusWritesLost instead of committing.
// One that wrote nothing has no group, and commitGroup returns at once.
std::int16_t PgRecordManager::Impl::endTransaction() {
  if (!explicitTransaction) return kStatusNoTransaction;
  explicitTransaction = false;
  if (transactionLost) {
    transactionLost = false;
    return kStatusWritesLost;
  }
  return commitGroup();
}

// The caller gives up the writes itself, so files marked with kStatusWritesLost are usable again.
// If the group was already lost, rollbackGroup finds none and answers kStatusOk.
std::int16_t PgRecordManager::Impl::abortTransaction() {
  if (!explicitTransaction) return kStatusNoTransaction;
  explicitTransaction = false;
  transactionLost = false;
  for (auto& f : files)
    if (f && f->lostStatus == kStatusWritesLost) f->lostStatus = kStatusOk;
  return rollbackGroup();
}

// Repeats the call at most once, and just when f itself had nothing in the lost group. In an
// explicit transaction the loss is passed on, since the caller has to start the whole of it again.
std::int16_t PgRecordManager::Impl::operate(OpenPgFile& f, Call& c) {
  const std::int16_t st = engine::dispatchOperation(*this, f, c);
  // The group was lost to a refused write of another file, reported here
  // because this call ended the batch: that file answers 74 from now on
  // and is the one named as not stored. This call, which the server never
  // ran, is made again outside the lost group.
  if (st == kStatusWritesLost && f.lostStatus == kStatusOk && !explicitTransaction && !transactionLost && !lost)
    return engine::dispatchOperation(*this, f, c);
  return st;
}

// ---------------------------------------------------------------------------

PgEngineOptions secondSession(PgEngineOptions options, const std::string& suffix) {
  // Names the second connection after the first: the name in the connection string, else
  // PGAPPNAME, else the program's name, then the suffix. The environment is read here because
  // PQconninfoParse reports just what the string sets; on a malformed string it returns null and
  // the other two still apply.
  std::string name;
  PQconninfoOption* parsed = PQconninfoParse(options.conninfo.c_str(), nullptr);
  for (PQconninfoOption* o = parsed; o != nullptr && o->keyword != nullptr; ++o)
    if (std::string_view(o->keyword) == "application_name" && o->val != nullptr) name = o->val;
  if (parsed != nullptr) PQconninfoFree(parsed);
  if (name.empty())
    if (const char* env = std::getenv("PGAPPNAME")) name = env;
  if (name.empty()) name = program_invocation_short_name;
  options.applicationName = name + suffix;
  return options;
}

// options_ takes its copy before the original is moved into Impl. Members are initialised in the
// order of their declaration, so options_ has to be declared ahead of impl_.
PgRecordManager::PgRecordManager(PgEngineOptions options)
    : options_(options), impl_(std::make_unique<Impl>(std::move(options))) {}

// Settles the open group while the connection still exists. A destructor cannot return a status,
// so a failure here shows only in what reportFailure was given. lost is tested again for each file
// because a build may break the connection.
PgRecordManager::~PgRecordManager() {
  if (impl_->conn != nullptr && !impl_->lost) {
    if (impl_->explicitTransaction) {
      impl_->explicitTransaction = false;
      impl_->rollbackGroup();  // a transaction never ended is not committed
    } else if (impl_->commitGroup() == kStatusOk) {
      // A program that ends without closing its files builds what they lack.
      for (auto& f : impl_->files)
        if (f && !impl_->lost) impl_->buildIndexes(*f, f->missingIndexes);
    }
  }
}

// Gives a number that lets a caller reuse a record it has read while the number stays the same.
// expire raises it by one when the interval has passed, however many intervals went by. False
// means that nothing may be reused. The first call drops the buffers, so that rows read before
// counting began are not served under the number.
bool PgRecordManager::changeCounter(std::uint8_t* positionBlock, std::uint64_t& counter) {
  if (impl_->conn == nullptr || impl_->lost) return false;
  impl_->expire();
  OpenPgFile* f = impl_->lookup(positionBlock);
  if (f == nullptr || f->lostStatus != kStatusOk) return false;
  if (!f->counted) {
    f->counted = true;
    f->epochStart = Clock::now();
    for (auto& ra : f->readAhead) ra.valid = false;
  }
  counter = f->changeEpoch;
  return true;
}

// expire comes first, so the call does not read from a buffer past its interval or add to a group
// that should have been committed.
std::int16_t PgRecordManager::run(Call& c) {
  if (impl_->conn != nullptr && !impl_->lost) impl_->expire();
  return engine::dispatch(*impl_, c);
}

// Within an explicit transaction it refuses, because the commit belongs to endTransaction. Without
// a live connection there is no group to commit.
std::int16_t PgRecordManager::commitAll() {
  if (impl_->conn == nullptr || impl_->lost) return kStatusOk;
  if (impl_->explicitTransaction) return kStatusTransactionActive;
  return impl_->commitGroup();
}

// Asks for the lock without waiting. It belongs to the session and not to a transaction, so
// commits and rollbacks leave it held until the connection ends. acquired and heldElsewhere both
// come with kStatusOk; failed comes with the reason in status.
BaseLock PgRecordManager::tryLockBase(std::int16_t& status) {
  status = impl_->connect();
  if (status != kStatusOk) return BaseLock::failed;
  const std::string& s = options_.schema;
  const std::vector<const char*> v = {s.c_str()};
  const std::vector<int> n = {static_cast<int>(s.size())};
  std::vector<int> formats = {0};
  // The query below goes straight to libpq, past the rows pipe may be gathering for a joint
  // insert, so these must be sent first to keep the order.
  if (!impl_->pipe.flushRows()) {
    status = impl_->connectionLost("");
    return BaseLock::failed;
  }
  // The lock's key is the schema's: every program on this base asks for the same one.
  if (PQsendQueryParams(impl_->conn, "SELECT pg_try_advisory_lock(hashtextextended($1, 0))", 1, nullptr, v.data(),
                        n.data(), formats.data(), 0) != 1)
  {
    status = impl_->connectionLost("");
    return BaseLock::failed;
  }
  // pipe did not send this query, so it has to be told that an answer is due, or it would not
  // match the answers to their statements.
  impl_->pipe.expect(Expect::Wanted);
  Result r;
  status = impl_->runWanted(r);
  if (status != kStatusOk) return BaseLock::failed;
  if (!resultOk(r.get()) || PQntuples(r.get()) != 1) {
    status = kStatusIoError;
    return BaseLock::failed;
  }
  // Results were asked for as text, in which a boolean is t or f.
  return std::strcmp(PQgetvalue(r.get(), 0, 0), "t") == 0 ? BaseLock::acquired : BaseLock::heldElsewhere;
}

}  // namespace planets
