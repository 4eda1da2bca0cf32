// The document frame: header and prolog byte for byte, the page frame, and the
// trailer with the page count.
#include "output/postscript.h"

#include <gtest/gtest.h>

#include "support/capture.h"

namespace oxlan {
namespace {

using testing::written_by;


constexpr const char* kProlog =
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

TEST(PostScriptFrame, DocumentOfTwoPagesIsExact) {
  const std::string document = written_by([](std::FILE* out) {
    ps_format(out);
    for (int page : {1, 2}) {
      head(out, page);
      tail(out);
    }
    end_ps(out, 2);
  });
  const std::string expected = std::string(kProlog) +
                               "%%Page: 1 1\nbp\nTree-Drawing-dict begin\n60 750 translate\nend\nep\n"
                               "%%Page: 2 2\nbp\nTree-Drawing-dict begin\n60 750 translate\nend\nep\n"
                               "%%Trailer\n%%Pages: 2\n%%EOF\n";
  EXPECT_EQ(document, expected);
}

TEST(PostScriptFrame, TrailerCountsThePages) {
  for (int pages : {1, 5}) {
    EXPECT_EQ(written_by([&](std::FILE* out) { end_ps(out, pages); }),
              "%%Trailer\n%%Pages: " + std::to_string(pages) + "\n%%EOF\n");
  }
}

}  // namespace
}  // namespace oxlan
