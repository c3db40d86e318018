// A small writer of SVG 1.1 documents: nested elements with attributes and
// text, every attribute value and text escaped, numbers written with a fixed
// number of decimals so that the same picture gives the same bytes.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace planets::chart {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// The text with &, <, >, " and ' escaped, and every character that XML 1.0
// cannot hold (control characters other than tab, line feed and carriage
// return, and bytes that are not UTF-8) replaced by U+FFFD.
std::string escapeXml(std::string_view text);

// A coordinate or length with two decimals, never "-0.00".
std::string svgNumber(double value);

class SvgDocument {
 public:
  // An <svg> root of the given size in user units (pixels); with a
  // physical size ("200mm"), the user units are its viewBox.
  SvgDocument(double width, double height, const std::string& physicalWidth = "",
              const std::string& physicalHeight = "");

  // <tag attributes...> ... the matching close() ends it.
  void open(std::string_view tag, const Attributes& attributes = {});
  void close();
  // <tag attributes.../>
  void element(std::string_view tag, const Attributes& attributes);
  // <tag attributes...>text</tag>
  void text(std::string_view tag, const Attributes& attributes, std::string_view content);
  // <tag attributes...>text<tspan span...>more</tspan></tag>, on one line so
  // that no white space comes between the two.
  void text(std::string_view tag, const Attributes& attributes, std::string_view content, const Attributes& span,
            std::string_view more);

  // The document with every open element closed.
  std::string finish();

  // A white page under everything, then the title lines centred at the top:
  // the first in `firstSize` points, the others in `size`.
  void page(const std::vector<std::string>& title, double firstSize, double size);

  // The fonts every picture names: one with the zodiac and planet glyphs
  // first, then fallbacks for other scripts (a name in Chinese or Hebrew).
  static constexpr const char* kFontFamily =
      "DejaVu Sans, WenQuanYi Micro Hei, Symbola, Noto Sans Symbols, Noto Sans CJK SC, sans-serif";

 private:
  void startTag(std::string_view tag, const Attributes& attributes);

  double width_;
  double height_;
  std::string out_;
  std::vector<std::string> open_;
};

}  // namespace planets::chart
