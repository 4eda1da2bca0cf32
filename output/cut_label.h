// Numbers of the engine's float values as people read them: a float's
// shortest round-trip decimal, and the number a split's label states, chosen
// so that the label sends every value the way the split does.
#pragma once

#include <span>
#include <string>

namespace oxlan {

// The shortest decimal that reads back as `value` (std::to_chars): 4.3039 for
// the float nearest 4.3039, 1e-05, 12; 0 for a negative zero; NaN, Inf, -Inf
// for the values that are not finite.
std::string shortest_decimal(float value);

// The same for a double (a Kaplan-Meier median between two death times).
std::string shortest_decimal(double value);

// A time computed in double from single-precision times (a horizon: the 75th
// percentile, interpolated): the shortest decimal that reads back as the same
// single-precision number, as the program reads times. 771.0925, not the
// double's 771.0925140380859.
std::string shortest_time(double value);

// The double that `shortest_decimal(value)` names: 4.3039 rather than
// 4.303899765014648, for outputs that carry doubles (JSON, R). NaN and the
// infinities as they are.
double shown_value(float value);

// The number of a label "x ≤ c" / "x > c" for the split x <= cut, where x is a
// float value as the engine compares it: the cut's shortest decimal, which
// reads back as the cut itself, so the label states the rule for every value,
// training or new.
std::string cut_label(float cut);

// The shortest number, at most as long as cut_label(cut), that sends every
// value of `training` to the side the split sends it: a number c whose float
// lies in [cut, v), v the smallest training value above the cut. For plots
// that trade the rule on new values between the cut and v for brevity.
std::string cut_label(float cut, std::span<const float> training);

// The split point in double for a tool that compares double values x with
// "x <= point" (partykit) where the engine compares float(x) <= cut, with
// float(x) rounded to nearest: the largest double that rounds to the cut or
// below, so that both send every double the same way. +Inf for the largest
// float and for +Inf; NaN for NaN.
double double_split_point(float cut);

}  // namespace oxlan
