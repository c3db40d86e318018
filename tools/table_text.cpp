/*
 * Turns a stream of bytes into rows of named text fields, from CSV or JSON Lines, and writes rows
 * in either form. Both readers pull physical lines from Lines, which buffers the stream, counts
 * lines and limits their length. The CSV side joins lines into a record and pairs its fields by
 * position with the header, read on the first call; the JSON side gives each line to a new
 * JsonLineParser. The end of the text and the first refusal both set done_, after which next()
 * stays false, and only error() tells them apart.
 */
#include "tools/table_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>

namespace planets::tools {

namespace {

std::string lineMessage(int line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

bool knownColumn(const std::vector<std::string>& columns, std::string_view name) {
  return std::find(columns.begin(), columns.end(), name) != columns.end();
}

// Only spaces and tabs go; a CR stays. The result is a view into the argument, so a caller that
// keeps it must copy it.
std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// ---------------------------------------------------------------------------
// JSON Lines: each line one flat object.

// Numbers written out longer than this are no value of any field.
constexpr std::size_t kMaxNumberLength = 64;

// The number whose decimal digits are `digits` with the decimal point after
// the first `point` of them (before them when negative, after trailing zeros
// when beyond them), without leading zeros of the whole part, trailing zeros
// of the fraction, or a point with nothing after it.
std::string plainDecimal(bool negative, const std::string& digits, long long point) {
  std::string whole;
  std::string fraction;
  const auto size = static_cast<long long>(digits.size());
  // Digits "123" with point -2 become "0.00123", and "5" with point 3 becomes "500". Only an
  // exponent can bring the point to these two branches; "1.0" has digits "10" and point 1 and
  // takes the last one.
  if (point <= 0) {
    whole = "0";
    // A result of 65 zeros is a marker, not a value: it is one character over the limit, so
    // parseValue refuses the number without the long run of zeros being built.
    if (-point > static_cast<long long>(kMaxNumberLength)) return std::string(kMaxNumberLength + 1, '0');
    fraction = std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (point >= size) {
    if (point > static_cast<long long>(kMaxNumberLength)) return std::string(kMaxNumberLength + 1, '0');
    whole = digits + std::string(static_cast<std::size_t>(point - size), '0');
  } else {
    whole = digits.substr(0, static_cast<std::size_t>(point));
    fraction = digits.substr(static_cast<std::size_t>(point));
  }
  // Moving the point can leave zeros in front: "0.5e1" has digits "05" and point 2, and must give
  // "5". A whole part of nothing but zeros becomes a single "0".
  const std::size_t lead = whole.find_first_not_of('0');
  whole = lead == std::string::npos ? "0" : whole.substr(lead);
  const std::size_t trail = fraction.find_last_not_of('0');
  fraction = trail == std::string::npos ? "" : fraction.substr(0, trail + 1);
  return (negative ? "-" : "") + whole + (fraction.empty() ? "" : "." + fraction);
}

// Reads one line in a single pass, with i_ as the cursor that every helper moves forward. A parser
// serves one parse() call, and the text behind s_ must outlive it. The row must arrive without
// fields, since repeated names are looked for in it; after a failure it may hold the fields read
// so far.
class JsonLineParser {
 public:
  JsonLineParser(std::string_view text, int line) : s_(text), line_(line) {}

  bool parse(const std::vector<std::string>& columns, TableRow& row, std::string& error) {
    skipBlanks();
    if (!consume('{')) return fail("a JSON object must start with {", error);
    skipBlanks();
    // An empty object is accepted only here. After a comma the loop demands another name, so
    // {"a":1,} is refused.
    if (consume('}')) return finish(error);
    for (;;) {
      skipBlanks();
      std::string key;
      if (!parseString(key, error)) return false;
      if (!knownColumn(columns, key)) return fail("unknown field " + quotedForMessage(key), error);
      // A null leaves nothing in row.fields, so its name is remembered in nulls_; otherwise
      // {"a":null,"a":1} would pass as a single field.
      if (row.fields.count(key) != 0 || seenNull(key)) return fail("field " + quotedForMessage(key) + " appears twice", error);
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
    // substr stops at the end of the text, so a shorter remainder simply does not match. What
    // follows the word is not looked at: in "nullx" the x is refused by parse(), which expects a
    // comma or a brace.
    if (s_.substr(i_, word.size()) == word) {
      i_ += word.size();
      return true;
    }
    return false;
  }

  // Writes a code point as one to four bytes, six bits in each byte after the first: 0x20AC
  // becomes E2 82 AC. Surrogates must not get here; parseString joins or refuses them first.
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

  // Reads exactly four digits, highest first, so "00e9" gives 0xE9. On a wrong digit the cursor
  // has already moved, which does no harm because the callers then give up the line.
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

  // Appends to `out`, so callers pass an empty string. The cursor ends just after the closing
  // quote.
  bool parseString(std::string& out, std::string& error) {
    if (!consume('"')) return fail("a string in double quotes expected", error);
    for (;;) {
      if (i_ >= s_.size()) return fail("a string is not closed", error);
      const char c = s_[i_++];
      if (c == '"') return true;
      // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would be
      // negative and be taken for control characters. They are copied unchanged.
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
            // The order of the tests counts: `low` has its value only once hex4 has succeeded.
            if (!consumeWord("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) {
              return fail("a \\u escape of a high surrogate must be followed by a low one", error);
            }
            // Each half carries ten bits above 0x10000: D83D and DE00 give 0x10000 + 0xF400 +
            // 0x200 = 0x1F600.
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
      // JSON number grammar: -?(0|[1-9]d*)(.d+)?([eE][+-]?d+)?. Every form
      // is taken; one with an exponent is written out as plain decimal
      // digits ("1e1" is "10", "2.5E-1" is "0.25"), exactly, for the field's
      // own parser to read, and so is a whole number with a fraction of
      // zeros ("1.0" is "1": JSON writers put a whole number held as a
      // floating-point value so, and an integer field must take it). Any
      // other is kept as it stands.
      const std::size_t start = i_;
      const bool negative = consume('-');
      const std::size_t wholeStart = i_;
      // Nothing more is read after a leading zero. In "01" the value ends at 0, and parse() then
      // refuses the 1 because it expects a comma or a brace.
      if (consume('0')) {
      } else if (i_ < s_.size() && s_[i_] >= '1' && s_[i_] <= '9') {
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      } else {
        return fail("a malformed number", error);
      }
      // The number is held as its digits without the point, plus the place of the point. "12.50e1"
      // gives digits "1250" and point 2, which the exponent moves to 3, so plainDecimal returns
      // "125".
      std::string digits(s_.substr(wholeStart, i_ - wholeStart));
      long long point = static_cast<long long>(digits.size());
      if (consume('.')) {
        const std::size_t fraction = i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        if (i_ == fraction) return fail("a malformed number", error);
        digits.append(s_.substr(fraction, i_ - fraction));
      }
      // The sizes differ only when a fraction was read. "1.0" and "1.00" qualify; "1.50" does not
      // and keeps its text, final zero included.
      const bool zeroFraction = static_cast<long long>(digits.size()) != point &&
                                digits.find_first_not_of('0', static_cast<std::size_t>(point)) == std::string::npos;
      if (!zeroFraction && !(i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E'))) {
        out.assign(s_.substr(start, i_ - start));
        return true;
      }
      const bool exponentGiven = consume('e') || consume('E');
      if (exponentGiven) {
        const bool down = consume('-');
        if (!down) consume('+');
        const std::size_t exponent = i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        if (i_ == exponent) return fail("a malformed number", error);
        const std::string_view e = s_.substr(exponent, i_ - exponent);
        const std::size_t firstNonZero = e.find_first_not_of('0');
        // Leading zeros do not count towards the length, so e0005 is read as 5 and e000 as 0.
        const std::string_view significant = firstNonZero == std::string_view::npos ? "0" : e.substr(firstNonZero);
        // With three digits at most, the shift stays within 999 and neither stoll nor the sum
        // below can overflow.
        if (significant.size() > 3) return fail("\"" + std::string(s_.substr(start, i_ - start)) +
                                                    "\": too many digits to be a value of any field", error);
        const long long shift = std::stoll(std::string(significant));
        point += down ? -shift : shift;
      }
      out = plainDecimal(negative, digits, point);
      // Only an exponent can make the plain digits longer than the text
      // (1e60): a whole number with a fraction of zeros comes out shorter,
      // and is taken at any length, as the same number without them is.
      if (exponentGiven && out.size() > kMaxNumberLength) {
        return fail("\"" + std::string(s_.substr(start, i_ - start)) +
                        "\": too many digits to be a value of any field", error);
      }
      return true;
    }
    if (c == '{' || c == '[') return fail("nested objects and arrays are not taken", error);
    // These words are recognised only to give a clearer message than the general one below.
    if (consumeWord("true") || consumeWord("false")) return fail("true and false are not values of any field", error);
    return fail("a value expected", error);
  }

  std::string_view s_;
  int line_;
  std::size_t i_ = 0;
  std::vector<std::string> nulls_;
};

}  // namespace

std::string_view TableRow::field(std::string_view column) const {
  // The map's transparent comparison lets a string_view be looked up without building a string.
  // The view returned points into the row and is lost when the row is cleared or filled again.
  const auto it = fields.find(column);
  return it == fields.end() ? std::string_view{} : std::string_view(it->second);
}

// ---------------------------------------------------------------------------
// Lines: the text split into physical lines, each at most kMaxLineBytes,
// read through a buffer of the stream's own.

class TableReader::Lines {
 public:
  // TooLong and ZeroByte stop in the middle of a line with its rest unread, so reading must not go
  // on after them; TableReader refuses the text for good.
  enum class Result { Line, End, TooLong, ZeroByte, ReadError };

  // `crEndsLine`: a lone CR ends a line as LF and CRLF do (CSV); otherwise
  // only LF does and a CR stays in the line (JSON Lines skips it as a blank).
  Lines(std::istream& in, bool crEndsLine) : in_(in), crEndsLine_(crEndsLine), buffer_(kChunk) {}

  // The next line without its ending into `line`, the ending into `ending`
  // (empty at the end of the text). A byte-order mark before the first line
  // is dropped.
  Result next(std::string& line, std::string& ending) {
    line.clear();
    ending.clear();
    // A byte must be waiting before a line is counted. Text that ends in a line break therefore
    // has no extra empty line after it, and at the end number() still names the last line read.
    if (!fill()) return in_.bad() ? Result::ReadError : Result::End;
    ++number_;
    for (;;) {
      // Text that stops without a line break still gives its last line, with an empty ending.
      if (!fill()) return in_.bad() ? Result::ReadError : Result::Line;
      const char c = buffer_[pos_++];
      if (c == '\n') {
        ending = "\n";
        // Once a line has ended, a byte-order mark can no longer be at the start of the text, even
        // if that line had fewer than three bytes.
        markChecked_ = true;
        return Result::Line;
      }
      if (c == '\r' && crEndsLine_) {
        ending = "\r";
        markChecked_ = true;
        // The LF of a CRLF may be the first byte of the next chunk, so the buffer is refilled
        // before looking.
        if (fill() && buffer_[pos_] == '\n') {
          ++pos_;
          ending = "\r\n";
        }
        return Result::Line;
      }
      if (c == '\0') return Result::ZeroByte;
      // Tested before the byte is added: a line of exactly kMaxLineBytes passes if its ending or
      // the end of the text comes next.
      if (line.size() == kMaxLineBytes) return Result::TooLong;
      line.push_back(c);
      if (!markChecked_ && line.size() == 3) {
        markChecked_ = true;
        if (line == "\xEF\xBB\xBF") line.clear();
      }
    }
  }

  // The number of the line last read, counted from 1.
  int number() const { return number_; }

 private:
  static constexpr std::size_t kChunk = 64 * 1024;

  // True when a byte is waiting in the buffer.
  bool fill() {
    if (pos_ < end_) return true;
    // The last read usually returns a part of a chunk and sets eof at once. Waiting bytes are
    // handed out first, so this test ends the text only when they are used up, and an error also
    // surfaces after the bytes read before it.
    if (in_.bad() || in_.eof()) return false;
    in_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    pos_ = 0;
    end_ = static_cast<std::size_t>(in_.gcount());
    return end_ != 0;
  }

  std::istream& in_;
  bool crEndsLine_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  int number_ = 0;
  bool markChecked_ = false;
};

// Lines keeps a reference to the stream, so the stream must outlive the reader.
TableReader::TableReader(std::istream& in, TextFormat format, std::vector<std::string> columns)
    : lines_(std::make_unique<Lines>(in, format == TextFormat::Csv)), format_(format), columns_(std::move(columns)) {}

// Defined here because unique_ptr can destroy Lines only where the class is complete.
TableReader::~TableReader() = default;

// Returns false so that a caller can set the error, end the reading and leave in one statement.
bool TableReader::refuse(int line, const std::string& what) {
  error_ = lineMessage(line, what);
  done_ = true;
  return false;
}

bool TableReader::next(TableRow& row) {
  if (done_) return false;
  // Cleared for both formats: they add with emplace, which would keep an old value, and the JSON
  // parser would take a leftover field for a repeated one.
  row.fields.clear();
  return format_ == TextFormat::Csv ? nextCsv(row) : nextJson(row);
}

// ---------------------------------------------------------------------------
// CSV

// One record, which spans several lines when a quoted field holds line
// breaks; blank records are skipped. False at the end of the text or on a
// refusal (error_ set).
bool TableReader::readCsvRecord(std::vector<std::string>& fields, int& firstLine) {
  // QuoteSeen is the moment after a quote inside a quoted field, when it may be half of a doubled
  // quote or the closing one. Closed means a blank has settled that it was the closing one; then
  // only blanks, a comma or the end of the line may follow.
  enum class State { FieldStart, Unquoted, Quoted, QuoteSeen, Closed };
  std::string line;
  std::string ending;
  for (;;) {
    fields.clear();
    State state = State::FieldStart;
    bool blank = true;
    std::string field;
    std::size_t recordBytes = 0;
    firstLine = 0;
    for (;;) {
      const Lines::Result got = lines_->next(line, ending);
      const int number = lines_->number();
      switch (got) {
        case Lines::Result::Line: break;
        case Lines::Result::End:
          // The end is a normal one only between records. With a first line already read, the loop
          // can only have come back here for a quoted field still open.
          if (firstLine == 0) {
            done_ = true;
            return false;
          }
          return refuse(firstLine, "a quoted field is not closed");
        case Lines::Result::TooLong:
          return refuse(number, "longer than " + std::to_string(kMaxLineBytes) + " bytes");
        case Lines::Result::ZeroByte: return refuse(number, "a zero byte: not a text file");
        case Lines::Result::ReadError: return refuse(number, "the file cannot be read");
      }
      if (firstLine == 0) firstLine = number;
      // Line breaks are counted too, and the sum covers the whole record. The limit on each line
      // alone would let an unclosed quote gather line after line.
      recordBytes += line.size() + ending.size();
      if (recordBytes > kMaxLineBytes) {
        return refuse(firstLine, "a row longer than " + std::to_string(kMaxLineBytes) + " bytes");
      }
      for (const char c : line) {
        switch (state) {
          case State::FieldStart:
            // Blanks before a field are dropped without marking the record as used, so a line of
            // blanks is skipped. A comma or a quote does mark it: "," is a record of two empty
            // fields.
            if (c == ' ' || c == '\t') break;
            blank = false;
            if (c == '"') {
              state = State::Quoted;
            } else if (c == ',') {
              fields.emplace_back();
            } else {
              state = State::Unquoted;
              field.push_back(c);
            }
            break;
          case State::Unquoted:
            if (c == '"') return refuse(number, "a quote inside an unquoted field (quote the whole field)");
            if (c == ',') {
              fields.emplace_back(trimBlanks(field));
              field.clear();
              state = State::FieldStart;
            } else {
              field.push_back(c);
            }
            break;
          case State::Quoted:
            if (c == '"') {
              state = State::QuoteSeen;
            } else {
              field.push_back(c);
            }
            break;
          case State::QuoteSeen:
          case State::Closed:
            // Only a quote directly after another is a doubled one: "a""b" in quotes gives a"b. In
            // "a" "b" the blank has closed the field, and the second opening quote is refused.
            if (c == '"' && state == State::QuoteSeen) {
              field.push_back('"');
              state = State::Quoted;
            } else if (c == ' ' || c == '\t') {
              state = State::Closed;
            } else if (c == ',') {
              // Quoted text is stored untrimmed; quoting is how a field keeps blanks at its ends.
              fields.push_back(std::move(field));
              field.clear();
              state = State::FieldStart;
            } else {
              return refuse(number, "text after the closing quote of a field");
            }
            break;
        }
      }
      if (state == State::Quoted) {
        field += ending;  // a line break inside the field, kept as written
        continue;
      }
      // The end of the line closes the last field, even an empty one: "a," has two fields.
      fields.emplace_back(state == State::Unquoted ? std::string(trimBlanks(field)) : std::move(field));
      break;
    }
    if (!blank) return true;
  }
}

bool TableReader::readCsvHeader() {
  headerRead_ = true;
  int line = 0;
  if (!readCsvRecord(header_, line)) {
    // No error yet means the text ended before any record, which is the normal end for rows but
    // not for a header.
    if (error_.empty()) refuse(1, "the header row is missing");
    return false;
  }
  for (std::size_t k = 0; k < header_.size(); ++k) {
    const std::string& name = header_[k];
    if (!knownColumn(columns_, name)) return refuse(line, "unknown column " + quotedForMessage(name));
    // Each name is compared with those before it, so the second of two equal names is reported.
    if (std::find(header_.begin(), header_.begin() + static_cast<std::ptrdiff_t>(k), name) !=
        header_.begin() + static_cast<std::ptrdiff_t>(k)) {
      return refuse(line, "column " + quotedForMessage(name) + " appears twice");
    }
  }
  return true;
}

bool TableReader::nextCsv(TableRow& row) {
  if (!headerRead_ && !readCsvHeader()) return false;
  std::vector<std::string> fields;
  if (!readCsvRecord(fields, row.line)) return false;
  if (fields.size() != header_.size()) {
    return refuse(row.line, std::to_string(fields.size()) + " fields, the header has " +
                                std::to_string(header_.size()));
  }
  for (std::size_t k = 0; k < fields.size(); ++k) {
    // An empty field is left out of the row, quoted or not, as a JSON null is. An empty JSON
    // string is stored instead, but TableRow::field gives empty text for both.
    if (!fields[k].empty()) row.fields.emplace(header_[k], std::move(fields[k]));
  }
  return true;
}

// ---------------------------------------------------------------------------
// JSON Lines

bool TableReader::nextJson(TableRow& row) {
  std::string line;
  std::string ending;
  for (;;) {
    const Lines::Result got = lines_->next(line, ending);
    const int number = lines_->number();
    switch (got) {
      case Lines::Result::Line: break;
      case Lines::Result::End: done_ = true; return false;
      case Lines::Result::TooLong: return refuse(number, "longer than " + std::to_string(kMaxLineBytes) + " bytes");
      case Lines::Result::ZeroByte: return refuse(number, "a zero byte: not a text file");
      case Lines::Result::ReadError: return refuse(number, "the file cannot be read");
    }
    // In this format a CR stays in the line, so a blank line of a CRLF file arrives as "\r", which
    // trimBlanks does not remove.
    if (trimBlanks(line).empty() || line == "\r") continue;
    row.line = number;
    JsonLineParser parser(line, number);
    // The parser writes error_ itself, line number included, so only done_ is left to set.
    if (!parser.parse(columns_, row, error_)) {
      done_ = true;
      return false;
    }
    return true;
  }
}

std::optional<std::vector<TableRow>> readTable(std::istream& in, TextFormat format,
                                               const std::vector<std::string>& columns, std::string& error) {
  TableReader reader(in, format, columns);
  std::vector<TableRow> rows;
  TableRow row;
  while (reader.next(row)) rows.push_back(std::move(row));
  // All or nothing: rows read before a refusal are dropped with the vector.
  if (!reader.error().empty()) {
    error = reader.error();
    return std::nullopt;
  }
  return rows;
}

std::string quotedForMessage(std::string_view text) {
  constexpr std::size_t kShown = 60;
  // Up to 80 bytes are shown whole; from 81 on, the text is cut to 60 or a little less.
  if (text.size() <= kShown + 20) return "\"" + std::string(text) + "\"";
  std::size_t cut = kShown;
  // Not inside a UTF-8 sequence: back up over continuation bytes.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return "\"" + std::string(text.substr(0, cut)) + "...\" (" + std::to_string(text.size()) + " bytes)";
}

std::string csvField(std::string_view text) {
  // Blanks at either end need quotes because the reader trims unquoted fields, and a quote inside
  // needs them because the reader refuses it otherwise.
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
  // The header is written on construction, so a CSV table without rows still has one. The writer
  // keeps a reference to the stream, which must outlive it.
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
      // A missing value and an empty text look the same in CSV; JSON tells them apart as null and
      // "".
      out_ << (values[k].missing ? "" : csvField(values[k].text));
    }
  } else {
    out_ << '{';
    for (std::size_t k = 0; k < values.size() && k < columns_.size(); ++k) {
      if (k != 0) out_ << ',';
      out_ << jsonString(columns_[k]) << ':';
      // Missing wins over number. A number's text goes out unchecked, so the caller must supply a
      // valid JSON number.
      out_ << (values[k].missing ? "null" : values[k].number ? values[k].text : jsonString(values[k].text));
    }
    out_ << '}';
  }
  out_ << '\n';
}

}  // namespace planets::tools
