/*
 * Queues statements on a libpq connection in pipeline mode and matches their answers to them
 * later. Insert rows gather by statement name and go out as one array-parameter insert when a
 * batch fills or another kind of statement is asked for. What is sent through here adds an entry
 * to pending_, and collect takes those entries from the front as the answers arrive, so both must
 * stay in the same order. The public senders flush gathered rows first; sendPrepare and sendNow do
 * not, which lets flush use them without coming back to itself.
 */
#include "engine/pg_pipeline.h"

#include <cstdint>

namespace planets::engine {

bool resultOk(const PGresult* r) {
  const ExecStatusType t = r != nullptr ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  return t == PGRES_COMMAND_OK || t == PGRES_TUPLES_OK;
}

namespace {

// Most significant byte first, whatever the host's order: 258 is appended as 00 00 01 02.
void appendBigEndian32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

}  // namespace

bool PgPipeline::prepare(const std::string& name, const std::string& sql, int params) {
  return flushRows() && sendPrepare(name, sql, params);
}

bool PgPipeline::sendPrepare(const std::string& name, const std::string& sql, int params) {
  if (prepared_.count(name) != 0) return true;
  if (PQsendPrepare(conn_, name.c_str(), sql.c_str(), params, nullptr) != 1) return false;
  pending_.push_back(Expect::Prepare);
  preparing_.push_back(name);
  // Counted as made before the server answers, so later statements of the same batch can use it;
  // collect takes the name out again if the making failed.
  prepared_.insert(name);
  return true;
}

bool PgPipeline::addRow(const std::string& name, const std::string& sql, const std::vector<Oid>& types,
                        const std::vector<const char*>& values, const std::vector<int>& lengths) {
  Rows* rows = nullptr;
  for (Rows& r : rows_)
    if (r.name == name) rows = &r;
  if (rows == nullptr) {
    rows = &rows_.emplace_back();
    rows->name = name;
  }
  // The first row of a batch fixes the SQL and types; those passed with later rows are not looked
  // at until the batch has gone.
  if (rows->count == 0) {
    rows->sql = sql;
    rows->types = types;
    rows->columns.assign(types.size(), {});
  }
  for (std::size_t c = 0; c < rows->columns.size(); ++c) {
    appendBigEndian32(rows->columns[c], static_cast<std::uint32_t>(lengths[c]));
    rows->columns[c].append(values[c], static_cast<std::size_t>(lengths[c]));
  }
  ++rows->count;
  // With batchRows at 256, rows 1 to 255 only gather and the 256th sends them all.
  return rows->count < batchRows || flush(*rows);
}

bool PgPipeline::flushRows() {
  for (Rows& r : rows_)
    if (!flush(r)) return false;
  return true;
}

bool PgPipeline::flush(Rows& gathered) {
  if (gathered.count == 0) return true;
  Rows rows = std::move(gathered);
  gathered = Rows{};
  // The emptied entry keeps its name, so addRow finds it again and its place in rows_ stays.
  gathered.name = rows.name;
  if (!sendPrepare(rows.name, rows.sql, static_cast<int>(rows.columns.size()))) return false;
  // Each column as a one-dimensional array in the server's binary form:
  // dimensions, no nulls, element type, length and lower bound, elements.
  std::vector<std::string> arrays(rows.columns.size());
  std::vector<const char*> values;
  std::vector<int> lengths;
  for (std::size_t c = 0; c < arrays.size(); ++c) {
    std::string& a = arrays[c];
    // Five 4-byte words come before the elements: three 8-byte values give 20 + 3 * (4 + 8) = 56
    // bytes.
    a.reserve(20 + rows.columns[c].size());
    appendBigEndian32(a, 1);
    appendBigEndian32(a, 0);
    appendBigEndian32(a, rows.types[c]);
    appendBigEndian32(a, static_cast<std::uint32_t>(rows.count));
    appendBigEndian32(a, 1);
    a += rows.columns[c];
    values.push_back(a.data());
    lengths.push_back(static_cast<int>(a.size()));
  }
  if (!sendNow(rows.name, values, lengths, Expect::Write)) return false;
  // Counts statements, not rows: a full batch adds one.
  ++deferredWrites;
  return true;
}

bool PgPipeline::send(const std::string& name, const std::vector<const char*>& values,
                      const std::vector<int>& lengths, Expect expect) {
  return flushRows() && sendNow(name, values, lengths, expect);
}

bool PgPipeline::sendNow(const std::string& name, const std::vector<const char*>& values,
                         const std::vector<int>& lengths, Expect expect) {
  std::vector<int> formats(values.size(), 1);
  if (PQsendQueryPrepared(conn_, name.c_str(), static_cast<int>(values.size()), values.data(), lengths.data(),
                          formats.data(), 1) != 1)
    return false;
  pending_.push_back(expect);
  return true;
}

bool PgPipeline::sendText(const char* sql, Expect expect) {
  if (!flushRows()) return false;
  if (PQsendQueryParams(conn_, sql, 0, nullptr, nullptr, nullptr, nullptr, 0) != 1) return false;
  pending_.push_back(expect);
  return true;
}

bool PgPipeline::collect(std::vector<Result>& wanted) {
  if (!flushRows()) return false;
  // After an error the server skips everything up to the sync, which is where the next batch can
  // start afresh.
  if (PQpipelineSync(conn_) != 1) return false;
  while (!pending_.empty()) {
    const Expect e = pending_.front();
    pending_.pop_front();
    PGresult* raw = PQgetResult(conn_);
    if (raw == nullptr) return false;
    Result r(raw);
    // Each statement's result is followed by a null.
    while (PGresult* extra = PQgetResult(conn_)) PQclear(extra);
    if (e == Expect::Prepare) {
      // A statement the server did not make (a batch aborted before it)
      // is made again when it is next used.
      if (!resultOk(r.get()) && !preparing_.empty()) prepared_.erase(preparing_.front());
      if (!preparing_.empty()) preparing_.pop_front();
    }
    // A wanted result is handed over even when it failed, so the caller must check it.
    if (e == Expect::Wanted) {
      wanted.push_back(std::move(r));
    } else if (!resultOk(r.get()) && deferredError.empty()) {
      deferredError = PQresultStatus(r.get()) == PGRES_PIPELINE_ABORTED ? "a write was refused"
                                                                         : PQresultErrorMessage(r.get());
      if (deferredError.empty()) deferredError = "a write was refused";
    }
  }
  // The sync has a result of its own, with no null after it.
  Result sync(PQgetResult(conn_));
  if (sync == nullptr || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC) return false;
  deferredWrites = 0;
  return PQstatus(conn_) == CONNECTION_OK;
}

}  // namespace planets::engine
