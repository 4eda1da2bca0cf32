// Width bounds, escaping and number text of the SVG pictures.
#include "output/svg_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace oxlan {

namespace {

// Advance widths of the printable ASCII characters, U+0020 to U+007E, in
// hundredths of an em: the widest of DejaVu Sans, Bitstream Vera Sans and
// Liberation Sans, plus 5%, rounded up.
constexpr unsigned char kAsciiWidth[95] = {
    34, 43, 49, 88, 67, 100, 82, 29, 41, 41, 53, 88, 34, 38, 34, 36,   //  !"#$%&'()*+,-./
    67, 67, 67, 67, 67, 67, 67, 67, 67, 67, 36, 36, 88, 88, 88, 59,    // 0123456789:;<=>?
    107, 72, 73, 76, 81, 71, 65, 82, 79, 31, 53, 71, 59, 91, 79, 83,   // @ABCDEFGHIJKLMNO
    71, 83, 76, 71, 65, 77, 72, 104, 72, 71, 72, 41, 36, 41, 88, 59,   // PQRSTUVWXYZ[\]^_
    53, 65, 67, 58, 67, 65, 37, 67, 67, 30, 30, 61, 30, 103, 67, 65,   // `abcdefghijklmno
    67, 67, 44, 55, 42, 67, 63, 86, 63, 63, 56, 67, 36, 67, 88,        // pqrstuvwxyz{|}~
};
constexpr double kBoldFactor = 1.27;

constexpr char32_t kInvalid = 0xFFFFFFFF;

// The code point that starts at `at`, and its length in bytes; kInvalid
// (length 1) for a byte that does not start a well-formed UTF-8 sequence.
char32_t decode(std::string_view s, size_t at, size_t& length) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(at);
  length = 1;
  if (b0 < 0x80) return b0;
  size_t n = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return kInvalid;
  }
  if (at + n > s.size()) return kInvalid;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return kInvalid;
    cp = (cp << 6) | (byte(at + k) & 0x3F);
  }
  // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
  if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return kInvalid;
  length = n;
  return cp;
}

// Characters XML 1.0 does not allow in a document.
bool forbidden_in_xml(char32_t cp) {
  return (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || cp == 0xFFFE || cp == 0xFFFF;
}

double width_em(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return kAsciiWidth[cp - 0x20] / 100.0;
  if (cp < 0x20 || cp == 0x7F) return 1.0;  // written as U+FFFD
  return cp >= 0x1F000 ? 1.25 : 1.0;
}

}  // namespace

double text_width_bound(std::string_view utf8, double font_px, bool bold) {
  double em = 0.0;
  for (size_t at = 0, length = 0; at < utf8.size(); at += length) {
    const char32_t cp = decode(utf8, at, length);
    em += cp == kInvalid ? 1.0 : width_em(cp);
  }
  return em * font_px * (bold ? kBoldFactor : 1.0);
}

int code_points(std::string_view utf8) {
  int count = 0;
  for (size_t at = 0, length = 0; at < utf8.size(); at += length, ++count) decode(utf8, at, length);
  return count;
}

std::string xml_text(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t at = 0, length = 0; at < utf8.size(); at += length) {
    const char32_t cp = decode(utf8, at, length);
    if (cp == kInvalid || forbidden_in_xml(cp)) {
      out += "\xEF\xBF\xBD";
      continue;
    }
    switch (cp) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.append(utf8.substr(at, length));
    }
  }
  return out;
}

std::vector<std::string> wrap_text(std::string_view text, double font_px, double width) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t at = 0; at <= text.size();) {
    const size_t space = std::min(text.find(' ', at), text.size());
    std::string_view word = text.substr(at, space - at);
    at = space + 1;
    if (word.empty()) continue;
    if (!line.empty()) {
      std::string joined = line + ' ';
      joined.append(word);
      if (text_width_bound(joined, font_px) <= width) {
        line = std::move(joined);
        continue;
      }
      lines.push_back(std::move(line));
    }
    while (!word.empty() && text_width_bound(word, font_px) > width) {
      // The head's width summed as text_width_bound sums it, so that the
      // head that fits here fits there too.
      size_t cut = 0;
      double em = 0.0;
      for (size_t length = 0; cut < word.size(); cut += length) {
        const char32_t cp = decode(word, cut, length);
        em += cp == kInvalid ? 1.0 : width_em(cp);
        if (cut > 0 && em * font_px > width) break;
      }
      lines.emplace_back(word.substr(0, cut));
      word.remove_prefix(cut);
    }
    line = std::string(word);
  }
  if (!line.empty() || lines.empty()) lines.push_back(std::move(line));
  return lines;
}

std::string fixed_number(double value, int decimals) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : value > 0 ? "Inf" : "-Inf";
  decimals = std::clamp(decimals, 0, 17);
  char text[400];  // the widest double in %.17f has 309 digits before the point
  size_t length = static_cast<size_t>(std::snprintf(text, sizeof text, "%.*f", decimals, value));
  if (decimals > 0) {
    while (text[length - 1] == '0') --length;  // stops at the point at the latest
    if (text[length - 1] == '.') --length;
  }
  if (length == 2 && text[0] == '-' && text[1] == '0') return std::string(1, '0');
  return std::string(text, length);
}

const char* series_colour(int k) {
  static constexpr int kOrder[8] = {5, 1, 2, 6, 3, 7, 0, 4};
  const int at = ((k % 16) + 16) % 16;
  if (at >= 8) return kTolMuted[static_cast<size_t>(at - 8)];
  const int colour = kOrder[at];
  return colour == 4 ? kDarkYellow : kOkabeIto[colour];
}

}  // namespace oxlan
