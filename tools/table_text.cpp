#include "tools/table_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>

namespace planets::tools {

namespace {

std::string lineMessage(int line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

bool knownColumn(const std::vector<std::string>& columns, std::string_view name) {
  return std::find(columns.begin(), columns.end(), name) != columns.end();
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// ---------------------------------------------------------------------------
// CSV

struct CsvRecord {
  int line = 0;
  std::vector<std::string> fields;
};

// Splits the whole text into records. Returns false with `error` set on an
// unterminated quote or text after a closing quote.
bool splitCsv(std::string_view text, std::vector<CsvRecord>& records, std::string& error) {
  std::size_t i = 0;
  int line = 1;
  while (i < text.size()) {
    CsvRecord record;
    record.line = line;
    bool blank = true;
    for (;;) {
      std::string field;
      bool quoted = false;
      // Leading blanks before an opening quote do not count.
      std::size_t j = i;
      while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
      if (j < text.size() && text[j] == '"') {
        quoted = true;
        blank = false;
        i = j + 1;
        for (;;) {
          if (i >= text.size()) {
            error = lineMessage(record.line, "a quoted field is not closed");
            return false;
          }
          const char c = text[i++];
          if (c == '"') {
            if (i < text.size() && text[i] == '"') {
              field.push_back('"');
              ++i;
            } else {
              break;
            }
          } else {
            if (c == '\n') ++line;
            field.push_back(c);
          }
        }
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
          error = lineMessage(line, "text after the closing quote of a field");
          return false;
        }
      } else {
        const std::size_t start = i;
        while (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
          if (text[i] == '"') {
            error = lineMessage(line, "a quote inside an unquoted field (quote the whole field)");
            return false;
          }
          ++i;
        }
        const std::string_view raw = trimBlanks(text.substr(start, i - start));
        if (!raw.empty()) blank = false;
        field.assign(raw);
      }
      (void)quoted;
      record.fields.push_back(std::move(field));
      if (i < text.size() && text[i] == ',') {
        blank = false;
        ++i;
        continue;
      }
      // End of the record: CRLF, LF, a lone CR, or the end of the text.
      if (i < text.size() && text[i] == '\r') ++i;
      if (i < text.size() && text[i] == '\n') ++i;
      ++line;
      break;
    }
    if (!blank) records.push_back(std::move(record));
  }
  return true;
}

std::optional<std::vector<TableRow>> readCsv(std::string_view text, const std::vector<std::string>& columns,
                                             std::string& error) {
  std::vector<CsvRecord> records;
  if (!splitCsv(text, records, error)) return std::nullopt;
  if (records.empty()) {
    error = "line 1: the header row is missing";
    return std::nullopt;
  }
  const CsvRecord& header = records.front();
  for (std::size_t k = 0; k < header.fields.size(); ++k) {
    const std::string& name = header.fields[k];
    if (!knownColumn(columns, name)) {
      error = lineMessage(header.line, "unknown column \"" + name + "\"");
      return std::nullopt;
    }
    if (std::find(header.fields.begin(), header.fields.begin() + static_cast<std::ptrdiff_t>(k), name) !=
        header.fields.begin() + static_cast<std::ptrdiff_t>(k)) {
      error = lineMessage(header.line, "column \"" + name + "\" appears twice");
      return std::nullopt;
    }
  }
  std::vector<TableRow> rows;
  for (std::size_t r = 1; r < records.size(); ++r) {
    const CsvRecord& record = records[r];
    if (record.fields.size() != header.fields.size()) {
      error = lineMessage(record.line, std::to_string(record.fields.size()) + " fields, the header has " +
                                           std::to_string(header.fields.size()));
      return std::nullopt;
    }
    TableRow row;
    row.line = record.line;
    for (std::size_t k = 0; k < record.fields.size(); ++k) {
      if (!record.fields[k].empty()) row.fields.emplace(header.fields[k], record.fields[k]);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// ---------------------------------------------------------------------------
// JSON Lines: each line one flat object.

class JsonLineParser {
 public:
  JsonLineParser(std::string_view text, int line) : s_(text), line_(line) {}

  bool parse(const std::vector<std::string>& columns, TableRow& row, std::string& error) {
    skipBlanks();
    if (!consume('{')) return fail("a JSON object must start with {", error);
    skipBlanks();
    if (consume('}')) return finish(error);
    for (;;) {
      skipBlanks();
      std::string key;
      if (!parseString(key, error)) return false;
      if (!knownColumn(columns, key)) return fail("unknown field \"" + key + "\"", error);
      if (row.fields.count(key) != 0 || seenNull(key)) return fail("field \"" + key + "\" appears twice", error);
      skipBlanks();
      if (!consume(':')) return fail("':' expected after a field name", error);
      skipBlanks();
      std::string value;
      bool isNull = false;
      if (!parseValue(value, isNull, error)) return false;
      if (isNull) {
        nulls_.push_back(key);
      } else {
        row.fields.emplace(key, std::move(value));
      }
      skipBlanks();
      if (consume(',')) continue;
      if (consume('}')) return finish(error);
      return fail("',' or '}' expected", error);
    }
  }

 private:
  bool finish(std::string& error) {
    skipBlanks();
    if (i_ != s_.size()) return fail("text after the end of the object", error);
    return true;
  }
  bool fail(const std::string& what, std::string& error) {
    error = lineMessage(line_, what);
    return false;
  }
  bool seenNull(const std::string& key) const { return std::find(nulls_.begin(), nulls_.end(), key) != nulls_.end(); }
  void skipBlanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
  }
  bool consume(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool consumeWord(std::string_view word) {
    if (s_.substr(i_, word.size()) == word) {
      i_ += word.size();
      return true;
    }
    return false;
  }

  static void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  bool hex4(std::uint32_t& v) {
    if (s_.size() - i_ < 4) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  bool parseString(std::string& out, std::string& error) {
    if (!consume('"')) return fail("a string in double quotes expected", error);
    for (;;) {
      if (i_ >= s_.size()) return fail("a string is not closed", error);
      const char c = s_[i_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return fail("a control character inside a string", error);
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (i_ >= s_.size()) return fail("a string is not closed", error);
      const char e = s_[i_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!hex4(cp)) return fail("a \\u escape needs four hexadecimal digits", error);
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low = 0;
            if (!consumeWord("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) {
              return fail("a \\u escape of a high surrogate must be followed by a low one", error);
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return fail("a lone low surrogate in a \\u escape", error);
          }
          appendUtf8(out, cp);
          break;
        }
        default:
          return fail(std::string("unknown escape \\") + e, error);
      }
    }
  }

  bool parseValue(std::string& out, bool& isNull, std::string& error) {
    if (i_ >= s_.size()) return fail("a value expected", error);
    const char c = s_[i_];
    if (c == '"') return parseString(out, error);
    if (consumeWord("null")) {
      isNull = true;
      return true;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      // JSON number grammar: -?(0|[1-9]d*)(.d+)?([eE][+-]?d+)?; the text is
      // kept as it stands and read by the field's own parser. An exponent is
      // grammatical JSON but no field of ours takes one.
      const std::size_t start = i_;
      consume('-');
      if (consume('0')) {
      } else if (i_ < s_.size() && s_[i_] >= '1' && s_[i_] <= '9') {
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      } else {
        return fail("a malformed number", error);
      }
      if (consume('.')) {
        const std::size_t digits = i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        if (i_ == digits) return fail("a malformed number", error);
      }
      if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
        return fail("numbers with an exponent are not taken; write the value out", error);
      }
      out.assign(s_.substr(start, i_ - start));
      return true;
    }
    if (c == '{' || c == '[') return fail("nested objects and arrays are not taken", error);
    if (consumeWord("true") || consumeWord("false")) return fail("true and false are not values of any field", error);
    return fail("a value expected", error);
  }

  std::string_view s_;
  int line_;
  std::size_t i_ = 0;
  std::vector<std::string> nulls_;
};

std::optional<std::vector<TableRow>> readJsonLines(std::string_view text, const std::vector<std::string>& columns,
                                                   std::string& error) {
  std::vector<TableRow> rows;
  int line = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    ++line;
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view lineText = text.substr(start, end - start);
    start = end + 1;
    if (trimBlanks(lineText).empty() || lineText == "\r") continue;
    TableRow row;
    row.line = line;
    JsonLineParser parser(lineText, line);
    if (!parser.parse(columns, row, error)) return std::nullopt;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

std::string_view TableRow::field(std::string_view column) const {
  const auto it = fields.find(column);
  return it == fields.end() ? std::string_view{} : std::string_view(it->second);
}

std::optional<std::vector<TableRow>> readTable(std::istream& in, TextFormat format,
                                               const std::vector<std::string>& columns, std::string& error) {
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "the file cannot be read";
    return std::nullopt;
  }
  std::string_view view = text;
  if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
  if (view.find('\0') != std::string_view::npos) {
    error = "the file holds a zero byte: not a text file";
    return std::nullopt;
  }
  return format == TextFormat::Csv ? readCsv(view, columns, error) : readJsonLines(view, columns, error);
}

std::string csvField(std::string_view text) {
  const bool needsQuotes = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                           (!text.empty() && (text.front() == ' ' || text.front() == '\t' ||
                                              text.back() == ' ' || text.back() == '\t'));
  if (!needsQuotes) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", u);
          out += buf;
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

TableWriter::TableWriter(std::ostream& out, TextFormat format, std::vector<std::string> columns)
    : out_(out), format_(format), columns_(std::move(columns)) {
  if (format_ == TextFormat::Csv) {
    for (std::size_t k = 0; k < columns_.size(); ++k) {
      if (k != 0) out_ << ',';
      out_ << csvField(columns_[k]);
    }
    out_ << '\n';
  }
}

void TableWriter::write(const std::vector<OutputValue>& values) {
  if (format_ == TextFormat::Csv) {
    for (std::size_t k = 0; k < values.size(); ++k) {
      if (k != 0) out_ << ',';
      out_ << csvField(values[k].text);
    }
  } else {
    out_ << '{';
    for (std::size_t k = 0; k < values.size() && k < columns_.size(); ++k) {
      if (k != 0) out_ << ',';
      out_ << jsonString(columns_[k]) << ':';
      out_ << (values[k].number ? values[k].text : jsonString(values[k].text));
    }
    out_ << '}';
  }
  out_ << '\n';
}

}  // namespace planets::tools
