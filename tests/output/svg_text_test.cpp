// Width bounds, escaping and numbers of the pictures.
#include "output/svg_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace oxlan {
namespace {

TEST(TextWidthBound, CountsEachCodePointWithItsOwnBound) {
  EXPECT_EQ(text_width_bound("", 10.0), 0.0);
  // The widest glyphs of the common sans-serif fonts: W is 0.99 em in DejaVu Sans.
  EXPECT_GE(text_width_bound("W", 10.0), 9.9);
  EXPECT_GE(text_width_bound("m", 10.0), 9.7);
  EXPECT_LT(text_width_bound("i", 10.0), text_width_bound("0", 10.0));
  // ≤ is three bytes and one character of 1 em.
  EXPECT_DOUBLE_EQ(text_width_bound("\u2264", 12.0), 12.0);
  EXPECT_EQ(code_points("a\u2264\u2208b"), 4);
  // A stray byte counts as the replacement character it is written as.
  EXPECT_DOUBLE_EQ(text_width_bound("\xff", 10.0), 10.0);
  EXPECT_EQ(code_points("\xe2\x89"), 2);
  EXPECT_GT(text_width_bound("age", 10.0, true), text_width_bound("age", 10.0));
  EXPECT_DOUBLE_EQ(text_width_bound("0123", 20.0), 2.0 * text_width_bound("0123", 10.0));
}

// The bound against the real renderer: each line set from x = 2 ends its ink
// within 2 + bound (one pixel of anti-aliasing allowed), in whatever font the
// machine's sans-serif is (DejaVu Sans on Debian, the widest of the common ones).
TEST(TextWidthBound, HoldsForTheRenderedWidestGlyphs) {
  const struct {
    const char* text;
    double font;
    bool bold;
  } lines[] = {
      {"WWWWWWWWWWWW", 10, false}, {"MMMMMMMMMMMM", 12, false}, {"mmmmmmmmmmmm", 10, false},
      {"\u2264\u2264\u2264\u2264\u2264\u2264\u2264\u2264", 11, false}, {"\u2208\u2208\u2208\u2208\u2208\u2208", 14, false},
      {"0123456789 9876543210", 10, false}, {"celltype \u2208 {adeno, smallcell}", 11, false},
      {"n = 1234, deaths = 1180", 10, false}, {"median not reached", 10, false},
      {"%%%%@@@@####", 12, false}, {"Gr\u00f6\u00dfe \u2265 3 \u2014 \u00c9t\u00e9", 12, false},
      {"WWWWMMMMmmmm", 14, true}, {"wt.loss \u2264 -15 or NA", 10, true},
  };
  const std::string svg_path = ::testing::TempDir() + "/ink.svg";
  std::ofstream svg(svg_path);
  const int pitch = 30, n = static_cast<int>(std::size(lines));
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"600\" height=\"" << pitch * n
      << "\" font-family=\"sans-serif\">\n";
  std::string bands;
  for (int k = 0; k < n; ++k) {
    svg << "<text x=\"2\" y=\"" << k * pitch + 20 << "\" font-size=\"" << lines[k].font << "\""
        << (lines[k].bold ? " font-weight=\"bold\"" : "") << ">" << xml_text(lines[k].text) << "</text>\n";
    bands.append(" ").append(std::to_string(k * pitch)).append(":").append(std::to_string((k + 1) * pitch));
  }
  svg << "</svg>\n";
  svg.close();

  const std::string command = "/usr/bin/python3 " + std::string(OXLAN_SOURCE_DIR) + "/tests/output/ink_extents.py " +
                              svg_path + bands + " 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = pclose(pipe);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << output;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << output;

  std::vector<int> right;
  for (size_t at = 0; at < output.size();) {
    const size_t end = output.find('\n', at);
    right.push_back(std::stoi(output.substr(at, end - at)));
    at = end + 1;
  }
  ASSERT_EQ(static_cast<int>(right.size()), n) << output;
  for (int k = 0; k < n; ++k) {
    const double bound = text_width_bound(lines[k].text, lines[k].font, lines[k].bold);
    EXPECT_GT(right[k], 2) << lines[k].text << ": nothing rendered";
    EXPECT_LE(right[k], 2 + bound + 1) << lines[k].text << " at " << lines[k].font << " px";
  }
}

TEST(XmlText, EscapesMarkupAndReplacesWhatXmlCannotHold) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a<b & c>d", "a&lt;b &amp; c&gt;d"},
      {"\"q\" 'a'", "&quot;q&quot; &#39;a&#39;"},
      {"wt.loss \u2264 -15", "wt.loss \u2264 -15"},
      {"caf\xe9", "caf\uFFFD"},               // Latin-1 é
      {"\xe2\x89", "\uFFFD\uFFFD"},           // a cut-off sequence
      {"\xc0\xaf", "\uFFFD\uFFFD"},           // an overlong '/'
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"}, // a surrogate
      {"a\x01" "b\tc", "a\uFFFDb\tc"},        // control characters XML forbids; tab stays
  };
  for (const auto& c : cases) EXPECT_EQ(xml_text(c.in), c.out) << c.in;
}

TEST(ReportNumber, TwoDecimalsWithoutTrailingZeros) {
  const struct {
    double in;
    std::string out;
  } cases[] = {
      {40.0, "40"}, {6.5, "6.5"}, {-15.0, "-15"}, {1234.567, "1234.57"}, {0.004, "0"},
      {-0.004, "0"}, {99.999, "100"}, {static_cast<double>(0.1f), "0.1"}, {1e7, "10000000"},
      {1e22, "1" + std::string(22, '0')},
  };
  for (const auto& c : cases) EXPECT_EQ(report_number(c.in), c.out) << c.in;
  EXPECT_EQ(report_number(-1.7976931348623157e308).size(), 310u);  // every digit of the largest double
}

// Widths at 10 px: "a" 6.5, "a a" 16.4, "aa a" 22.9, "\u2264" and "\u00e9" 10, "W" 10.4.
TEST(WrapText, GreedyAtSpacesAndCutsOnlyBetweenCodePoints) {
  const struct {
    const char* text;
    double width;
    std::vector<std::string> lines;
  } cases[] = {
      {"", 50, {""}},
      {"   ", 50, {""}},
      {"  aa   aa  ", 30, {"aa aa"}},                  // runs of spaces are one, none kept at the ends
      {"aa aa aa", 30, {"aa aa", "aa"}},
      {"aa aa", 16, {"aa", "aa"}},
      {"aaaaa", 20, {"aaa", "aa"}},                   // a word wider than the line
      {"a aaaaa a", 23, {"a", "aaa", "aa a"}},        // its tail starts the next line
      {"\u2264\u2264\u2264", 25, {"\u2264\u2264", "\u2264"}},  // three bytes each, never split
      {"\u00e9\u00e9\u00e9\u00e9", 20, {"\u00e9\u00e9", "\u00e9\u00e9"}},
      {"WW", 5, {"W", "W"}},                          // a code point wider than the line stands alone
      {"\u2264\u2264", 5, {"\u2264", "\u2264"}},
      {"a\xe2\x89" "a", 17, {"a\xe2", "\x89" "a"}},      // a cut-off sequence: one per byte
      {"aa", 0, {"a", "a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "' in " + std::to_string(c.width));
    EXPECT_EQ(wrap_text(c.text, 10, c.width), c.lines);
  }
}

TEST(FixedNumber, DecimalsWithoutTrailingZeros) {
  const struct {
    double in;
    int decimals;
    std::string out;
  } cases[] = {
      {100, 0, "100"}, {2.5, 0, "2"}, {-0.4, 0, "0"}, {12.04, 1, "12"}, {12.56, 1, "12.6"},
      {-0.04, 1, "0"}, {120.5, 2, "120.5"}, {0.125, 3, "0.125"}, {HUGE_VAL, 1, "Inf"}, {NAN, 2, "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixed_number(c.in, c.decimals), c.out) << c.in << " to " << c.decimals;
}

TEST(SeriesColour, SixteenDistinctPaletteColoursThenACycle) {
  for (int k = 0; k < 16; ++k) {
    for (int j = 0; j < k; ++j) EXPECT_STRNE(series_colour(k), series_colour(j));
    EXPECT_STREQ(series_colour(k + 16), series_colour(k));
  }
  EXPECT_STREQ(series_colour(0), kOkabeIto[5]);  // blue first
  EXPECT_STREQ(series_colour(8), kTolMuted[0]);
  EXPECT_STREQ(series_colour(7), kDarkYellow);  // yellow, faint on white: last, and darkened
}

}  // namespace
}  // namespace oxlan
