// Engine settings read from the environment by the front ends.
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "data/dataset.h"

namespace oxlan {

namespace {

// A whole number within the parameter's range, or 0 when the variable is
// unset or anything else (a count of threads no machine could start ends no
// run of the console dialogue, which has no word for it).
int positive_from_environment(const char* variable, Parameter p) {
  const char* text = std::getenv(variable);
  if (text == nullptr) return 0;
  int value = 0;
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || ptr != end || value < least_whole(p) || value > most_whole(p)) return 0;
  return value;
}

}  // namespace

RunSettings settings_from_environment() {
  RunSettings settings;
  settings.threads = positive_from_environment("OXLAN_THREADS", Parameter::threads);
  settings.max_cuts = positive_from_environment("OXLAN_MAX_CUTS", Parameter::max_cuts);
  return settings;
}

const FitState& default_fit_state() {
  static const FitState state;
  return state;
}

}  // namespace oxlan
