// The pictures as PDF through rsvg-convert: a PDF of the picture's size, and
// the messages when the program is missing or fails.
#include "cli/pdf_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace oxlan {
namespace {

std::string converted(const std::string& svg, const char* program, std::string& failure) {
  std::FILE* out = std::tmpfile();
  failure = svg_to_pdf(svg, out, program);
  std::string bytes;
  std::rewind(out);
  for (int c; (c = std::fgetc(out)) != EOF;) bytes += static_cast<char>(c);
  std::fclose(out);
  return bytes;
}

TEST(PdfFile, APageOfThePicturesSize) {
  if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "rsvg-convert is not installed";
  // 144 x 72 px: 2 x 1 inches, 108 x 54 pt. Large enough to fill the pipes both ways.
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"144\" height=\"72\" viewBox=\"0 0 144 72\">";
  for (int k = 0; k < 20000; ++k) svg += "<circle cx=\"" + std::to_string(k % 144) + "\" cy=\"36\" r=\"1\"/>";
  svg += "</svg>\n";
  std::string failure;
  const std::string pdf = converted(svg, "rsvg-convert", failure);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
  EXPECT_NE(pdf.find("/MediaBox [ 0 0 108 54 ]"), std::string::npos);
}

TEST(PdfFile, AMissingOrFailingProgramIsSaid) {
  std::string failure;
  EXPECT_EQ(converted("<svg/>", "oxlan-no-such-converter", failure), "");
  EXPECT_EQ(failure, "oxlan-no-such-converter is not installed (Debian package librsvg2-bin)");
  EXPECT_EQ(converted("<svg/>", "false", failure), "");
  EXPECT_EQ(failure, "false failed with status 1");
}

}  // namespace
}  // namespace oxlan
