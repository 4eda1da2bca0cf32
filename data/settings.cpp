// Engine settings read from the environment by the front ends.
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "data/dataset.h"

namespace oxlan {

namespace {

// A positive whole number, or 0 when the variable is unset or anything else.
int positive_from_environment(const char* variable) {
  const char* text = std::getenv(variable);
  if (text == nullptr) return 0;
  int value = 0;
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || ptr != end || value < 1) return 0;
  return value;
}

}  // namespace

RunSettings settings_from_environment() {
  RunSettings settings;
  settings.threads = positive_from_environment("OXLAN_THREADS");
  settings.max_cuts = positive_from_environment("OXLAN_MAX_CUTS");
  return settings;
}

const FitState& default_fit_state() {
  static const FitState state;
  return state;
}

}  // namespace oxlan
