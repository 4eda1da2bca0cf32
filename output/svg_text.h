// Text and numbers of the SVG pictures: a font-independent bound on the width
// of a line of text, so that boxes can be sized without font files; XML
// escaping; the numbers as the report prints them; the Okabe-Ito colours.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace oxlan {

// No text of a picture is set smaller than this, in CSS pixels at 100% zoom.
inline constexpr double kMinFontPx = 10.0;

// The generic family every picture sets its text in.
inline constexpr const char* kFontFamily = "sans-serif";

// An upper bound on the advance width of `utf8` set in a generic sans-serif
// font at `font_px`: each code point counts its own fixed bound, taken as the
// widest of DejaVu Sans (Debian's default), Bitstream Vera (Verdana's metrics)
// and Liberation Sans (Arial's and Helvetica's) plus 5%; ASCII from a table,
// any other code point 1 em (1.25 em above U+1F000, the emoji). Bold text
// needs `bold`: its glyphs are up to 26% wider. Bytes that are not UTF-8 count
// as the U+FFFD that xml_text writes for them.
double text_width_bound(std::string_view utf8, double font_px, bool bold = false);

// The code points of `utf8`, an invalid byte counting as one.
int code_points(std::string_view utf8);

// Text for XML character data and attribute values: &, <, >, " and ' as
// entities; bytes that are not UTF-8 and control characters that XML 1.0
// forbids as U+FFFD, so that any label of a data file gives a well-formed file.
std::string xml_text(std::string_view utf8);

// Splits `text` into lines at most `width` wide at `font_px`: greedily at
// spaces (runs of spaces count as one, none at the ends), and a word wider
// than a line after the longest head of whole code points that fits, at least
// one. Empty text gives one empty line.
std::vector<std::string> wrap_text(std::string_view text, double font_px, double width);

// `value` with `decimals` decimals (0 to 17), without the trailing zeros or a
// bare point, and 0 for a negative zero: 12.5 and 12 rather than 12.50 and
// 12.00. NaN, Inf and -Inf for the values that are not finite.
std::string fixed_number(double value, int decimals);

// A time, a cut or a median as the report prints it (two decimals), without
// the trailing zeros: 40 for 40.00, 6.5 for 6.50, -15 for -15.00; 0 for -0.00.
inline std::string report_number(double value) { return fixed_number(value, 2); }

// Okabe and Ito's colour-blind-safe palette, in their order: black, orange,
// sky blue, bluish green, yellow, blue, vermillion, reddish purple.
inline constexpr std::array<const char*, 8> kOkabeIto = {"#000000", "#E69F00", "#56B4E9", "#009E73",
                                                         "#F0E442", "#0072B2", "#D55E00", "#CC79A7"};

// Okabe and Ito's yellow darkened to 3.3:1 against white (theirs is 1.3:1),
// so that a thin yellow curve stays visible.
inline constexpr const char* kDarkYellow = "#9C8E00";

// Eight more colours that keep apart from those and from each other for
// colour-blind readers: Paul Tol's "muted" scheme without its two faintest,
// and his dark brown.
inline constexpr std::array<const char*, 8> kTolMuted = {"#882255", "#44AA99", "#332288", "#CC6677",
                                                         "#117733", "#AA4499", "#999933", "#661100"};

// The colour of the k-th curve of a figure on white (k from 0; 16 distinct,
// then a cycle): Okabe and Ito's palette with yellow, the faintest on white,
// last and darkened, then kTolMuted. Figures draw curves past the eighth
// dashed, so that they differ in two ways.
const char* series_colour(int k);

}  // namespace oxlan
