/*
 * Builds an SVG document as one growing string, in the order the calls are made. startTag writes
 * an indented opening tag without its final bracket, and its callers finish it as an open element,
 * an empty element or one with text. The stack of open tag names gives both the indentation and
 * the name that close writes, so an extra close ends the parent element. Text and attribute values
 * go through escapeXml, while tag and attribute names are written as they come.
 */
#include "chart/svg_document.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace planets::chart {

namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at text[i] (0 when there is none):
// no overlong forms, no surrogates, nothing past U+10FFFF.
std::size_t utf8Length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t b = byte(i);
  std::size_t n = 0;
  std::uint32_t cp = 0;
  if (b < 0x80) return 1;
  // Lead bytes C0 and C1 could begin only overlong forms, so the two-byte range starts at C2.
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    cp = b & 0x07;
  } else {
    return 0;
  }
  // Tested before the continuation bytes are read, so a sequence cut off by the end of the text
  // gives 0 instead of a read past it.
  if (i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // E0 80 80 passes the byte tests but decodes to 0, below 0x800, and is refused here as overlong.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  // Well-formed UTF-8, but XML 1.0 does not allow these two code points.
  if (cp == 0xFFFE || cp == 0xFFFF) return 0;
  return n;
}

}  // namespace

std::string escapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const std::size_t n = utf8Length(text, i);
    if (n == 0) {
      out += kReplacement;
      // One bad byte costs one replacement character; decoding resumes at the very next byte, so
      // valid text after it is kept.
      ++i;
      continue;
    }
    if (n > 1) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
          out += kReplacement;
        } else {
          out.push_back(c);
        }
    }
    ++i;
  }
  return out;
}

std::string svgNumber(double value) {
  if (!std::isfinite(value)) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", value);
  std::string s = buf;
  // A small negative value such as -0.001 rounds to "-0.00".
  if (s == "-0.00") s = "0.00";
  return s;
}

void SvgDocument::text(std::string_view tag, const Attributes& attributes, std::string_view content,
                       const Attributes& span, std::string_view more) {
  startTag(tag, attributes);
  out_ += '>';
  out_ += escapeXml(content);
  // startTag indents by the depth of open_, so the stack is set aside while the span is written
  // and put back afterwards. Without this, spaces would appear between the two texts.
  std::vector<std::string> open = std::move(open_);
  open_.clear();  // the span starts without indentation
  startTag("tspan", span);
  open_ = std::move(open);
  out_ += '>';
  out_ += escapeXml(more);
  out_ += "</tspan></";
  out_ += tag;
  out_ += ">\n";
}

SvgDocument::SvgDocument(double width, double height, const std::string& physicalWidth,
                         const std::string& physicalHeight)
    : width_(width), height_(height) {
  out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  startTag("svg", {{"xmlns", "http://www.w3.org/2000/svg"},
                   {"version", "1.1"},
                   {"width", physicalWidth.empty() ? svgNumber(width) : physicalWidth},
                   {"height", physicalHeight.empty() ? svgNumber(height) : physicalHeight},
                   {"viewBox", "0 0 " + svgNumber(width) + " " + svgNumber(height)}});
  out_ += ">\n";
  // Pushed after its tag is written, so the root stands without indentation and its children get
  // one space.
  open_.emplace_back("svg");
}

void SvgDocument::startTag(std::string_view tag, const Attributes& attributes) {
  out_ += std::string(open_.size(), ' ');
  out_ += '<';
  out_ += tag;
  for (const auto& [name, value] : attributes) {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    out_ += escapeXml(value);
    out_ += '"';
  }
}

void SvgDocument::open(std::string_view tag, const Attributes& attributes) {
  startTag(tag, attributes);
  out_ += ">\n";
  open_.emplace_back(tag);
}

void SvgDocument::close() {
  if (open_.empty()) return;
  const std::string tag = open_.back();
  // Popped before the indentation is computed, which lines the end tag up with its start tag.
  open_.pop_back();
  out_ += std::string(open_.size(), ' ') + "</" + tag + ">\n";
}

void SvgDocument::element(std::string_view tag, const Attributes& attributes) {
  startTag(tag, attributes);
  out_ += "/>\n";
}

void SvgDocument::text(std::string_view tag, const Attributes& attributes, std::string_view content) {
  startTag(tag, attributes);
  out_ += '>';
  out_ += escapeXml(content);
  out_ += "</";
  out_ += tag;
  out_ += ">\n";
}

void SvgDocument::page(const std::vector<std::string>& title, double firstSize, double size) {
  element("rect", {{"x", "0"}, {"y", "0"}, {"width", svgNumber(width_)}, {"height", svgNumber(height_)},
                   {"fill", "#ffffff"}});
  open("g", {{"id", "title"}, {"font-family", kFontFamily}});
  // The y of a text is its baseline, hence the font size added to the margin: with 18 points the
  // first line stands at 28 and the second at 28 + 23.4 = 51.4.
  double y = 10.0 + firstSize;
  for (std::size_t k = 0; k < title.size(); ++k) {
    const double points = k == 0 ? firstSize : size;
    text("text", {{"x", svgNumber(width_ / 2.0)}, {"y", svgNumber(y)}, {"text-anchor", "middle"},
                  {"font-size", svgNumber(points)}},
         title[k]);
    y += points * 1.3;
  }
  close();
}

// Leaves the stack empty, so a second call returns the same text again.
std::string SvgDocument::finish() {
  while (!open_.empty()) close();
  return out_;
}

}  // namespace planets::chart
