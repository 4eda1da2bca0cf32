// Numbers given as option values, read as a user types them: a decimal
// number with an optional sign, point and exponent; never an empty text, a
// hexadecimal one ("0x10" is not 16), an infinity or a NaN.
#pragma once

#include <optional>
#include <string>

namespace oxlan {

// The value of `text`, or nothing when it is not such a number.
std::optional<double> decimal_number(const std::string& text);

}  // namespace oxlan
