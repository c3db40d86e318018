/*
 * Turns a connection URI into two things: the URI without its schema parameter, and the schema
 * name, taken from the query or computed from the base directory by name and hash. Query
 * parameters are recognised by their decoded name but passed on exactly as written. The target is
 * filled in only after every check has passed, so a refused URI leaves it untouched and sets the
 * error alone.
 */
#include "engine/pg_uri.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace planets {

namespace {

// Lower-case letters, digits and '_' of a name, for a schema name.
std::string identifierPart(std::string_view text, std::size_t limit) {
  std::string out;
  for (const char c : text) {
    // The limit counts characters kept, not characters read: other characters are dropped without
    // using it up.
    if (out.size() >= limit) break;
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
      out += c;
    }
  }
  return out;
}

// A query parameter's name as libpq reads it: libpq decodes %XX in names
// as in values, so "pass%77ord" names the password as well.
std::string decodedName(std::string_view text) {
  const auto hexValue = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' without two hex digits after it is kept as it stands, so "a%4" stays "a%4".
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string pgSchemaForBase(const std::string& absoluteBaseDirectory) {
  std::string path = absoluteBaseDirectory;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a, 64 bits
  // Trailing slashes are gone by now, so "/srv/base/" and "/srv/base" hash alike. The cast keeps
  // the result independent of whether char is signed.
  for (const char c : path) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 1099511628211ull;
  }
  const auto slash = path.rfind('/');
  // The readable part may be empty, as for "/"; the hash tells such bases apart. The whole name
  // has at most 8 + 24 + 1 + 16 = 49 characters, within the 63 allowed below.
  const std::string last = identifierPart(slash == std::string::npos ? path : path.substr(slash + 1), 24);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return "planets_" + last + "_" + hex;
}

bool parsePgUri(const std::string& uri, const std::string& absoluteBaseDirectory, PgTarget& target,
                std::string& error) {
  const bool isUri = uri.rfind("postgresql://", 0) == 0 || uri.rfind("postgres://", 0) == 0;
  if (!isUri) {
    error = "not a postgresql:// connection URI";
    return false;
  }
  // Without the cast, bytes from 0x80 up would be negative where char is signed and be refused
  // too.
  for (const char c : uri)
    if (static_cast<unsigned char>(c) < 0x20) {
      error = "the connection URI holds a control character";
      return false;
    }
  const std::size_t schemeEnd = uri.find("://") + 3;
  const std::size_t authorityEnd = uri.find_first_of("/?", schemeEnd);
  const std::string authority = uri.substr(schemeEnd, authorityEnd == std::string::npos ? std::string::npos
                                                                                        : authorityEnd - schemeEnd);
  const std::size_t at = authority.rfind('@');
  // Only a colon before the last '@' counts: "user@host:5432" passes, "user:x@host" is refused.
  if (at != std::string::npos && authority.substr(0, at).find(':') != std::string::npos) {
    error = "the connection URI holds a password; give it in ~/.pgpass, PGPASSWORD or a service file instead";
    return false;
  }
  std::string base = uri;
  std::string query;
  if (const std::size_t q = uri.find('?'); q != std::string::npos) {
    base = uri.substr(0, q);
    query = uri.substr(q + 1);
  }
  std::string kept;
  std::string schema;
  std::size_t from = 0;
  while (from <= query.size() && !query.empty()) {
    const std::size_t amp = query.find('&', from);
    const std::string param = query.substr(from, amp == std::string::npos ? std::string::npos : amp - from);
    const std::string rawName = param.substr(0, param.find('='));
    const std::string name = decodedName(rawName);
    if (name == "password") {
      error = "the connection URI holds a password; give it in ~/.pgpass, PGPASSWORD or a service file instead";
      return false;
    }
    if (name == "schema") {
      // A bare "schema" and "schema=" both give an empty name, which is refused rather than
      // replaced by the derived one. If the parameter is repeated, the last one wins.
      schema = param.size() > rawName.size() ? param.substr(rawName.size() + 1) : "";
      if (schema.empty() || schema.size() > 63 || schema.find('%') != std::string::npos) {
        error = "the schema named by the connection URI must be 1 to 63 characters, not percent-encoded";
        return false;
      }
    } else if (!param.empty()) {
      kept += (kept.empty() ? "" : "&") + param;
    }
    if (amp == std::string::npos) break;
    from = amp + 1;
  }
  target.conninfo = kept.empty() ? base : base + "?" + kept;
  target.schema = schema.empty() ? pgSchemaForBase(absoluteBaseDirectory) : schema;
  target.schemaNamed = !schema.empty();
  return true;
}

}  // namespace planets
