#include "engine/pg_pipeline.h"

namespace planets::engine {

bool resultOk(const PGresult* r) {
  const ExecStatusType t = r != nullptr ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  return t == PGRES_COMMAND_OK || t == PGRES_TUPLES_OK;
}

bool PgPipeline::prepare(const std::string& name, const std::string& sql, int params) {
  if (prepared_.count(name) != 0) return true;
  if (PQsendPrepare(conn_, name.c_str(), sql.c_str(), params, nullptr) != 1) return false;
  pending_.push_back(Expect::Prepare);
  preparing_.push_back(name);
  prepared_.insert(name);
  return true;
}

bool PgPipeline::send(const std::string& name, const std::vector<const char*>& values,
                      const std::vector<int>& lengths, Expect expect) {
  std::vector<int> formats(values.size(), 1);
  if (PQsendQueryPrepared(conn_, name.c_str(), static_cast<int>(values.size()), values.data(), lengths.data(),
                          formats.data(), 1) != 1)
    return false;
  pending_.push_back(expect);
  return true;
}

bool PgPipeline::sendText(const char* sql, Expect expect) {
  if (PQsendQueryParams(conn_, sql, 0, nullptr, nullptr, nullptr, nullptr, 0) != 1) return false;
  pending_.push_back(expect);
  return true;
}

bool PgPipeline::collect(std::vector<Result>& wanted) {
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
    if (e == Expect::Wanted) {
      wanted.push_back(std::move(r));
    } else if (!resultOk(r.get()) && deferredError.empty()) {
      deferredError = PQresultStatus(r.get()) == PGRES_PIPELINE_ABORTED ? "a write was refused"
                                                                         : PQresultErrorMessage(r.get());
      if (deferredError.empty()) deferredError = "a write was refused";
    }
  }
  Result sync(PQgetResult(conn_));
  if (sync == nullptr || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC) return false;
  deferredWrites = 0;
  return PQstatus(conn_) == CONNECTION_OK;
}

}  // namespace planets::engine
