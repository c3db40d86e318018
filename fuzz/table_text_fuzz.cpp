// Arbitrary bytes as a CSV or JSON Lines table through readTable. Input: byte
// 0 chooses the form (bit 0: CSV or JSON Lines) and the columns (bit 1: four
// columns or a single one, where an empty CSV row is a blank line); the rest
// is the text. Nothing may crash. A refused text names what is wrong; an
// accepted one gives rows in rising line order with known columns only, and
// those rows, written out again with TableWriter in either form, read back to
// the same fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/record_checks.h"
#include "tools/table_text.h"

namespace {

using planets::fuzz::require;
using namespace planets::tools;

const std::vector<std::string> kFourColumns = {"town", "name", "latitude", "longitude"};
const std::vector<std::string> kOneColumn = {"object"};

std::optional<std::vector<TableRow>> read(std::string_view text, TextFormat format,
                                          const std::vector<std::string>& columns, std::string& error) {
  std::istringstream in{std::string(text)};
  return readTable(in, format, columns, error);
}

// The JSON number grammar without an exponent, as the reader takes numbers:
// such a text may be written bare.
bool isJsonNumber(std::string_view s) {
  std::size_t i = 0;
  auto digit = [&](std::size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
  if (i < s.size() && s[i] == '-') ++i;
  if (!digit(i)) return false;
  if (s[i] == '0') {
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  return i == s.size();
}

// A row with no field: CSV writes it as an empty line when there is one
// column, and reading skips blank lines, so such rows are left out of the
// comparison.
bool isEmpty(const TableRow& row, const std::vector<std::string>& columns) {
  for (const std::string& c : columns) {
    if (!row.field(c).empty()) return false;
  }
  return true;
}

std::vector<std::vector<std::string>> fieldsOf(const std::vector<TableRow>& rows,
                                               const std::vector<std::string>& columns) {
  std::vector<std::vector<std::string>> out;
  for (const TableRow& row : rows) {
    if (isEmpty(row, columns)) continue;
    std::vector<std::string> fields;
    for (const std::string& c : columns) fields.emplace_back(row.field(c));
    out.push_back(std::move(fields));
  }
  return out;
}

bool holdsZeroByte(const std::vector<std::vector<std::string>>& rows) {
  for (const auto& row : rows) {
    for (const std::string& f : row) {
      if (f.find('\0') != std::string::npos) return true;
    }
  }
  return false;
}

void checkRoundTrip(const std::vector<std::vector<std::string>>& rows, const std::vector<std::string>& columns,
                    TextFormat format) {
  // A JSON \u0000 escape can put a zero byte into a field; written raw it
  // makes a file that is no text file, which the reader rightly refuses.
  if (holdsZeroByte(rows)) return;
  std::ostringstream out;
  TableWriter writer(out, format, columns);
  for (const auto& row : rows) {
    std::vector<OutputValue> values;
    for (const std::string& f : row) values.push_back({f, isJsonNumber(f)});
    writer.write(values);
  }
  std::string error;
  const auto back = read(out.str(), format, columns, error);
  require(back.has_value(), "written table is refused on reading");
  const auto got = fieldsOf(*back, columns);
  require(got.size() == rows.size(), "written table reads back with other rows");
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const std::string& written = rows[r][c];
      const std::string& read = got[r][c];
      // A number written bare into JSON comes back as the same number, not
      // always in the same digits: the reader writes a whole number with a
      // fraction of zeros without it ("47.0" is "47"), so that an integer
      // field takes it.
      if (format == TextFormat::JsonLines && isJsonNumber(written) && isJsonNumber(read)) {
        require(std::strtod(written.c_str(), nullptr) == std::strtod(read.c_str(), nullptr),
                "a number written to JSON reads back as another number");
      } else {
        require(read == written, "written table reads back with other fields");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const TextFormat format = (data[0] & 1) != 0 ? TextFormat::JsonLines : TextFormat::Csv;
  const std::vector<std::string>& columns = (data[0] & 2) != 0 ? kOneColumn : kFourColumns;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  std::string error;
  const auto rows = read(text, format, columns, error);
  if (!rows) {
    require(!error.empty(), "refused table without a message");
    return 0;
  }
  int previousLine = 0;
  for (const TableRow& row : *rows) {
    require(row.line > previousLine, "row lines do not rise");
    previousLine = row.line;
    for (const auto& [name, value] : row.fields) {
      bool known = false;
      for (const std::string& c : columns) known = known || c == name;
      require(known, "a field of a column that was not asked for");
      // CSV leaves empty fields out; JSON may give an empty string.
      if (format == TextFormat::Csv) require(!value.empty(), "empty CSV field kept");
    }
  }
  const auto fields = fieldsOf(*rows, columns);
  checkRoundTrip(fields, columns, TextFormat::Csv);
  checkRoundTrip(fields, columns, TextFormat::JsonLines);
  return 0;
}
