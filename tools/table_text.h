// Tables of text rows as planets-db reads and writes them: CSV with a header
// row, or JSON Lines with one flat object a line. Both read into the same
// rows of named fields, so the importers do not care which form came in.
#pragma once

#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace planets::tools {

enum class TextFormat { Csv, JsonLines };

// One input row: the line it starts on (counted from 1) and its fields by
// column name. A column that the row leaves out, or gives as JSON null, is
// absent.
struct TableRow {
  int line = 0;
  std::map<std::string, std::string, std::less<>> fields;

  // The field's text, or an empty text when the row does not have it.
  std::string_view field(std::string_view column) const;
};

// Reads every row. Column names outside `columns` are refused (a misspelt
// header must not silently drop a field). CSV: RFC 4180 quoting (quoted
// fields may hold commas, doubled quotes and line breaks), unquoted fields
// trimmed of blanks, blank lines skipped, CRLF and a leading byte-order mark
// accepted. JSON Lines: an object of strings, numbers and nulls a line,
// blank lines skipped. On failure `error` names the line and what is wrong.
std::optional<std::vector<TableRow>> readTable(std::istream& in, TextFormat format,
                                               const std::vector<std::string>& columns, std::string& error);

// A value for output: a number is written bare in JSON, a text quoted.
struct OutputValue {
  std::string text;
  bool number = false;
};

// Writes rows in one of the two forms; CSV gets a header row first.
class TableWriter {
 public:
  TableWriter(std::ostream& out, TextFormat format, std::vector<std::string> columns);
  // REQUIRES: values.size() == the number of columns.
  void write(const std::vector<OutputValue>& values);

 private:
  std::ostream& out_;
  TextFormat format_;
  std::vector<std::string> columns_;
};

// One field of CSV output, quoted when it needs to be.
std::string csvField(std::string_view text);
// A JSON string literal.
std::string jsonString(std::string_view text);

}  // namespace planets::tools
