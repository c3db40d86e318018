// libpq's pipeline mode on the PostgreSQL engine's one connection
// (engine/pg_engine.h): statements are sent without waiting for their
// answers, and the answers are collected in order at the next sync. Writes
// that cannot be refused go this way, so that a run over a socket does not
// wait for each one; what a statement's answer is for is kept in order with
// it.
#pragma once

#include <libpq-fe.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace planets::engine {

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// A command or a query that the server ran.
bool resultOk(const PGresult* r);

// What the answer of a statement sent is for: nothing (Ignore), a write
// whose failure loses the group (Write), the caller (Wanted), the making of
// a prepared statement (Prepare).
enum class Expect { Ignore, Write, Wanted, Prepare };

// The element types of a gathered insert's array parameters.
inline constexpr Oid kInt8Oid = 20;
inline constexpr Oid kByteaOid = 17;

// Every statement goes to the server in the order it was asked for, but
// for inserts into different tables gathered side by side: the rows
// gathered are sent before whatever else is asked next (a read of any
// file, an update or delete, a commit), so that every read sees them and
// the group holds what it would hold had each row been sent on its own.
// (The inserts of one table keep their order; inserts into different
// tables of one transaction, which no key or rule ties together, may run
// in another order between them.)
class PgPipeline {
 public:
  // The connection is the engine's and may be replaced while it is down.
  explicit PgPipeline(PGconn*& conn) : conn_(conn) {}

  // Makes the statement `name` once a connection (again after a batch
  // that aborted before it). false when the connection refused to send.
  bool prepare(const std::string& name, const std::string& sql, int params);

  // One row of an insert whose answer is not waited for, gathered with the
  // rows of the same statement before it: `sql` inserts the rows of one
  // array parameter a column (`types`: their element types; the values
  // are in those types' binary forms). The rows go as one statement when
  // `batchRows` are gathered, or before anything other than an insert is
  // sent. false when the connection refused to send.
  bool addRow(const std::string& name, const std::string& sql, const std::vector<Oid>& types,
              const std::vector<const char*>& values, const std::vector<int>& lengths);
  // Sends the gathered rows now (nothing when there are none). Whoever
  // sends on the connection without this pipeline calls it first.
  bool flushRows();
  // Rows gathered at most before they are sent.
  int batchRows = 256;
  // Sends a prepared statement; binary parameters given as (bytes, length)
  // pairs, results in binary.
  bool send(const std::string& name, const std::vector<const char*>& values, const std::vector<int>& lengths,
            Expect expect);
  bool sendText(const char* sql, Expect expect);
  // A statement the caller sent itself, whose answer is for `expect`.
  void expect(Expect e) { pending_.push_back(e); }
  // Forgets what was sent and not collected (the batch is given up).
  void clear() {
    pending_.clear();
    preparing_.clear();
    rows_.clear();
  }

  // Ends the batch with a sync and collects every answer. The wanted
  // results come back in order; a failed deferred write is kept in
  // deferredError. false when the connection is gone.
  bool collect(std::vector<Result>& wanted);

  // Writes sent without waiting since the last collect (the caller counts them).
  int deferredWrites = 0;
  // The first failing deferred write of the batch (empty: none).
  std::string deferredError;

 private:
  // Gathered rows: for each column the array elements so far (a 4-byte
  // big-endian length, then the value's bytes).
  struct Rows {
    std::string name;
    std::string sql;
    std::vector<Oid> types;
    std::vector<std::string> columns;
    int count = 0;
  };

  bool sendPrepare(const std::string& name, const std::string& sql, int params);
  bool flush(Rows& rows);
  bool sendNow(const std::string& name, const std::vector<const char*>& values, const std::vector<int>& lengths,
               Expect expect);

  PGconn*& conn_;
  std::vector<Rows> rows_;  // one a statement, in the order of their first rows
  std::set<std::string> prepared_;
  std::deque<Expect> pending_;        // what each statement sent and not yet collected is for
  std::deque<std::string> preparing_; // the names of the Prepare entries of pending_, in order
};

}  // namespace planets::engine
