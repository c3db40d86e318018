// Connection URIs of bases on a PostgreSQL server, and their schemas.
#pragma once

#include <string>

namespace planets {

// A base's PostgreSQL target, read from a libpq URI.
struct PgTarget {
  std::string conninfo;  // the URI without our `schema` parameter
  std::string schema;    // named by the URI, else derived from the base directory
  bool schemaNamed = false;  // the URI names it
};

// Reads a postgresql:// (or postgres://) URI. A `schema=NAME` query
// parameter names the schema; without it the schema is derived from the
// absolute base directory (pgSchemaForBase). A URI that holds a password is
// refused: the password belongs in ~/.pgpass, PGPASSWORD or a service file.
// Returns false with `error` set when the URI cannot be used.
bool parsePgUri(const std::string& uri, const std::string& absoluteBaseDirectory, PgTarget& target,
                std::string& error);

// The schema of a base that names none: "planets_" + the directory's last
// name in lower-case letters, digits and '_' (at most 24) + '_' + 16 hex
// digits of a hash of the whole absolute path. Two bases never share one
// by accident; the same base reached by the same path always finds its own.
std::string pgSchemaForBase(const std::string& absoluteBaseDirectory);

}  // namespace planets
