// Tables of text rows as planets-db reads and writes them: CSV with a header
// row, or JSON Lines with one flat object a line. Both read into the same
// rows of named fields, so the importers do not care which form came in.
#pragma once

#include <cstddef>
#include <istream>
#include <map>
#include <memory>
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

// The longest line a table may have. A longer one is refused with its line
// number rather than read into memory whole (a file of zero bytes or a
// runaway quoted field would otherwise take all there is).
inline constexpr std::size_t kMaxLineBytes = 64 * 1024;

// Rows one at a time, from a file or from a generator. next() gives false at
// the end and when the text is refused; error() is then empty or says why.
class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual bool next(TableRow& row) = 0;
  virtual const std::string& error() const = 0;
};

// Reads the rows of a text one at a time, holding one row (at most
// kMaxLineBytes a line) in memory. Column names outside `columns` are refused
// (a misspelt header must not silently drop a field). CSV: RFC 4180 quoting
// (quoted fields may hold commas, doubled quotes and line breaks), unquoted
// fields trimmed of blanks, blank lines skipped, CRLF and a leading
// byte-order mark accepted. JSON Lines: an object of strings, numbers and
// nulls a line, blank lines skipped. On failure error() names the line and
// what is wrong; a zero byte anywhere is refused (not a text file).
class TableReader : public RowSource {
 public:
  TableReader(std::istream& in, TextFormat format, std::vector<std::string> columns);
  ~TableReader() override;
  TableReader(const TableReader&) = delete;
  TableReader& operator=(const TableReader&) = delete;

  bool next(TableRow& row) override;
  const std::string& error() const override { return error_; }

 private:
  class Lines;
  bool nextCsv(TableRow& row);
  bool nextJson(TableRow& row);
  bool readCsvRecord(std::vector<std::string>& fields, int& firstLine);
  bool readCsvHeader();
  bool refuse(int line, const std::string& what);

  std::unique_ptr<Lines> lines_;
  TextFormat format_;
  std::vector<std::string> columns_;
  std::vector<std::string> header_;
  bool headerRead_ = false;
  bool done_ = false;
  std::string error_;
};

// Reads every row at once (for small tables and tests); nothing when the text
// is refused, with `error` set as TableReader gives it.
std::optional<std::vector<TableRow>> readTable(std::istream& in, TextFormat format,
                                               const std::vector<std::string>& columns, std::string& error);

// A text as a message shows it: in double quotes, cut to a readable length
// with its full size named ("\"abc...\" (1048576 bytes)").
std::string quotedForMessage(std::string_view text);

// A value for output: a number is written bare in JSON, a text quoted.
struct OutputValue {
  std::string text;
  bool number = false;
  bool missing = false;  // nothing there: an empty CSV field, a JSON null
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
