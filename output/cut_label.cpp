// Shortest decimals of floats and the numbers of split labels.
#include "output/cut_label.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace oxlan {

std::string shortest_decimal(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
  if (value == 0.0f) return "0";
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

std::string shortest_decimal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
  if (value == 0.0) return "0";
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

std::string shortest_time(double value) {
  if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) return shortest_decimal(value);
  return shortest_decimal(static_cast<float>(value));
}

double shown_value(float value) {
  if (!std::isfinite(value)) return static_cast<double>(value);
  return std::strtod(shortest_decimal(value).c_str(), nullptr);
}

std::string cut_label(float cut) { return shortest_decimal(cut); }

std::string cut_label(float cut, std::span<const float> training) {
  const std::string exact = cut_label(cut);
  if (!std::isfinite(cut) || cut == 0.0f) return exact;
  // The smallest training value above the cut bounds the numbers that route alike.
  float above = std::numeric_limits<float>::infinity();
  for (const float x : training) {
    if (x > cut && x < above) above = x;
  }
  const auto routes_alike = [&](const char* text) {
    const float f = std::strtof(text, nullptr);
    return f >= cut && f < above;
  };
  // At p significant digits, the nearest p-digit number and the next one up;
  // the first that routes alike is the shortest.
  for (int digits = 1; digits < 9; ++digits) {
    char nearest[48];
    std::snprintf(nearest, sizeof nearest, "%.*g", digits, static_cast<double>(cut));
    if (routes_alike(nearest)) {
      const std::string text = shortest_decimal(std::strtof(nearest, nullptr));
      if (text.size() <= exact.size()) return text;
    }
    const double step = std::pow(10.0, std::floor(std::log10(std::fabs(static_cast<double>(cut)))) - digits + 1);
    char up[48];
    std::snprintf(up, sizeof up, "%.*g", digits, std::strtod(nearest, nullptr) + step);
    if (routes_alike(up)) {
      const std::string text = shortest_decimal(std::strtof(up, nullptr));
      if (text.size() <= exact.size()) return text;
    }
  }
  return exact;
}

double double_split_point(float cut) {
  if (std::isnan(cut)) return static_cast<double>(cut);
  const float next = std::nextafter(cut, std::numeric_limits<float>::infinity());
  if (std::isinf(next)) return std::numeric_limits<double>::infinity();
  // The midpoint of two adjacent floats is a double (25 significant bits of
  // 53); it rounds to the one of the two whose last significand bit is 0.
  const double middle = (static_cast<double>(cut) + static_cast<double>(next)) / 2.0;
  if (static_cast<float>(middle) == cut) return middle;
  return std::nextafter(middle, -std::numeric_limits<double>::infinity());
}

}  // namespace oxlan
