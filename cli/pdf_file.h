// A picture as PDF, for a paper: the SVG converted by rsvg-convert (Debian's
// librsvg2-bin, cairo underneath), run directly, without a shell, the SVG on
// its standard input and the PDF read from its standard output. The pictures
// refer to no file or address, so nothing is fetched.
#pragma once

#include <cstdio>
#include <string>

namespace oxlan {

// Writes the PDF of `svg` (one page of the picture's size) to `out`; returns
// what went wrong, empty on success: the program is not installed, it failed
// (its own message goes to standard error), or it wrote no PDF.
std::string svg_to_pdf(const std::string& svg, std::FILE* out, const char* program = "rsvg-convert");

}  // namespace oxlan
