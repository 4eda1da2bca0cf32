#include "cli/option_values.h"

#include <charconv>
#include <cmath>

namespace oxlan {

std::optional<double> decimal_number(const std::string& text) {
  // from_chars takes no '+' and no hexadecimal in its general format.
  const bool plus = !text.empty() && text[0] == '+';
  const char* begin = text.data() + (plus ? 1 : 0);
  const char* end = text.data() + text.size();
  if (begin == end || (plus && *begin == '-')) return std::nullopt;
  double value = 0;
  const auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace oxlan
