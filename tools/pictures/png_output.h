// Pictures as PNG: an SVG document drawn by librsvg's rsvg-convert, run as
// a program of its own (found on PATH, started without a shell, the
// document handed over in a private temporary file).
#pragma once

#include <string>

namespace planets::tools {

// Whether `path` names a PNG to write (it ends in .png, any case).
bool wantsPng(const std::string& path);

// The PNG of the SVG document. Fails (CommandError, exit code 2) when
// rsvg-convert is not there or refuses the document, saying which.
std::string svgToPng(const std::string& svg);

}  // namespace planets::tools
