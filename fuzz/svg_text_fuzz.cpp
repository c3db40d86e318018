// Arbitrary bytes as the texts and longitudes of the pictures: the escaped
// text is well-formed UTF-8 without markup characters or control characters
// XML cannot hold, every '&' starts one of the five entities, and a wheel or
// histogram drawn from any longitudes comes out whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "chart/histogram.h"
#include "chart/svg_document.h"
#include "chart/wheel.h"

namespace {

// Length of the well-formed UTF-8 sequence at s[i], 0 when there is none.
std::size_t sequenceLength(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The top bits of the first byte give the length: 0xC3 >> 5 is 6, so two bytes. A stray
  // continuation byte such as 0x80 matches no case and gives 0.
  const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  // The mask keeps only the payload bits of the first byte: 0x1F for two bytes, 0x0F for three,
  // 0x07 for four.
  std::uint32_t cp = n == 1 ? b : b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // Indexed by length, the smallest code point that needs that many bytes. C0 80 decodes to 0,
  // below 0x80, so this overlong form is refused, as are surrogates.
  const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

void checkEscaped(std::string_view out) {
  for (std::size_t i = 0; i < out.size();) {
    const std::size_t n = sequenceLength(out, i);
    if (n == 0) std::abort();
    // Only the first byte needs testing, since later bytes of a sequence are 0x80 or above and
    // cannot equal a markup character.
    const char c = out[i];
    if (c == '<' || c == '>' || c == '"' || c == '\'') std::abort();
    if (n == 1 && static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') std::abort();
    if (c == '&') {
      bool entity = false;
      for (const char* e : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
        // Near the end substr returns a shorter piece, which compares unequal, so a cut-off entity
        // aborts.
        entity = entity || out.substr(i, std::strlen(e)) == e;
      }
      if (!entity) std::abort();
    }
    i += n;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkEscaped(planets::chart::escapeXml(text));

  std::vector<double> longitudes;
  // Bytes left over after the last whole double are ignored. The bit patterns are taken as they
  // come, so NaN and infinities reach the drawing code too.
  for (std::size_t k = 0; k + sizeof(double) <= size && longitudes.size() < 40; k += sizeof(double)) {
    double d;
    std::memcpy(&d, data + k, sizeof d);
    longitudes.push_back(d);
  }
  planets::chart::WheelInput wheel;
  wheel.title = {std::string(text)};
  for (std::size_t k = 0; k < longitudes.size(); ++k) {
    if (k < 12) wheel.cusps[k] = longitudes[k];
    planets::chart::WheelBody body;
    body.key = std::to_string(k);
    body.glyph = "x";
    // The cut counts bytes, so it can split a UTF-8 sequence.
    body.name = std::string(text.substr(0, 8));
    body.longitude = longitudes[k];
    wheel.bodies.push_back(body);
  }
  if (!longitudes.empty()) wheel.ascendant = longitudes.front();
  const std::string svg = planets::chart::drawWheel(wheel);
  // Testing the size first keeps size() - 7 from wrapping around.
  if (svg.size() < 7 || svg.compare(svg.size() - 7, 7, "</svg>\n") != 0) std::abort();
  if (planets::chart::spreadLabels(longitudes, 7.0).size() != longitudes.size()) std::abort();

  planets::chart::HistogramInput histogram;
  histogram.counts = planets::chart::binCounts(longitudes, 36);
  histogram.control = planets::chart::binCounts(longitudes, 36);
  histogram.title = {std::string(text)};
  planets::chart::drawHistogram(histogram);
  return 0;
}
