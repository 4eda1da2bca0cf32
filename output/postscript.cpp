// The PostScript document frame. The header comments follow the Document
// Structuring Conventions 3.0 with the page count deferred to the trailer; the
// prolog defines the short procedures that every page's drawing commands use.
#include "output/postscript.h"

namespace oxlan {

namespace {

// Header comments and prolog, written once when the drawing file is created.
// The spacing inside the definitions is part of the format.
constexpr const char* kHeaderAndProlog =
    "%!PS-Adobe-3.0\n"
    "%%DocumentFonts: Helvetica Helvetica-Bold Helvetica-Oblique\n"
    "%%+ Helvetica-BoldOblique Symbol\n"
    "%%DocumentMedia: letter 595 841 0 ()\n"
    "%%Title: Tree output\n"
    "%%Creator: Oxlan\n"
    "%%Pages: (atend)\n"
    "%%Orientation: Portrait\n"
    "%%BoundingBox: 18 18 577 824\n"
    "%%EndComments\n"
    "%%BeginProlog\n"
    "/gs  { gsave } def\n"
    "/gr  { grestore } def\n"
    "/bp  { gs 595.00 0} def\n"
    "/ep  { showpage gr } def\n"
    "/m   { moveto } def\n"
    "/l   { lineto } def\n"
    "/s {stroke} bind def\n"
    "/n {newpath} bind def\n"
    "/clp {closepath} bind def\n"
    "/inch {72 mul} def\n"
    "/cm {28.35 mul} def\n"
    "/treetext {/Times-Roman findfont 8 scalefont setfont} def\n"
    "/Tree-Drawing-dict  200 dict def\n"
    "%%EndProlog\n";

}  // namespace

void ps_format(std::FILE* out) { std::fputs(kHeaderAndProlog, out); }

// Opens a page: its label and ordinal are the same number; the drawing's origin
// is 60 points from the left edge and 750 points from the bottom.
void head(std::FILE* out, int page) {
  std::fprintf(out, "%%%%Page: %d %d\n", page, page);
  std::fputs("bp\nTree-Drawing-dict begin\n60 750 translate\n", out);
}

void tail(std::FILE* out) { std::fputs("end\nep\n", out); }

void end_ps(std::FILE* out, int pages) {
  std::fprintf(out, "%%%%Trailer\n%%%%Pages: %d\n%%%%EOF\n", pages);
}

}  // namespace oxlan
