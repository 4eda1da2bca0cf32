// The parameters of a fit that every front end offers, under one neutral name
// each ("min_leaf"), with their defaults and ranges. The command line spells
// them as options (--min-leaf), R and Python as arguments (min_leaf); the
// engine's messages name a parameter through the caller's Spelling, so that
// each front end's messages use its own words.
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

namespace oxlan {

enum class Parameter {
  min_split,
  min_leaf,
  max_depth,
  max_nodes,
  prune_stat,
  nominal_order,
  threads,
  max_cuts,
  folds,
  repeats,
  seed,
  horizon,
};
inline constexpr size_t kParameterCount = static_cast<size_t>(Parameter::horizon) + 1;

struct ParameterInfo {
  Parameter parameter;
  const char* name;       // the neutral name
  double fallback;        // the default; for min_split the least default, raised to 2 x min_leaf
  double least, most;     // the range, both ends allowed
  bool whole;             // a whole number; else a real number (prune_stat) or a flag (nominal_order)
};

// The table, in the order of Parameter. threads and max_cuts 0: every
// hardware thread, every cut (or OXLAN_THREADS, OXLAN_MAX_CUTS).
inline constexpr std::array<ParameterInfo, kParameterCount> kParameters{{
    {Parameter::min_split, "min_split", 16, 2, INT_MAX, true},
    {Parameter::min_leaf, "min_leaf", 8, 1, INT_MAX / 2, true},  // two leaves fit a count
    {Parameter::max_depth, "max_depth", 10, 0, INT_MAX, true},
    {Parameter::max_nodes, "max_nodes", 39, 1, 65535, true},     // node numbers fit 16 bits
    {Parameter::prune_stat, "prune_stat", 4, 0, std::numeric_limits<double>::max(), false},
    {Parameter::nominal_order, "nominal_order", 0, 0, 1, false},
    // Far above any machine's cores, low enough that the pool's creation
    // cannot exhaust the system.
    {Parameter::threads, "threads", 0, 1, 1024, true},
    {Parameter::max_cuts, "max_cuts", 0, 1, 1 << 30, true},
    {Parameter::folds, "folds", 5, 2, INT_MAX, true},
    {Parameter::repeats, "repeats", 1, 1, INT_MAX, true},
    {Parameter::seed, "seed", 1, 0, 9007199254740992.0, true},   // 2^53: exact in a double (R, Python)
    // 0: the 75th percentile of the times; else above 0, at most the largest time.
    {Parameter::horizon, "horizon", 0, 0, std::numeric_limits<double>::max(), false},
}};

constexpr const ParameterInfo& parameter_info(Parameter p) { return kParameters[static_cast<size_t>(p)]; }
constexpr int whole_default(Parameter p) { return static_cast<int>(parameter_info(p).fallback); }
constexpr int least_whole(Parameter p) { return static_cast<int>(parameter_info(p).least); }
constexpr int most_whole(Parameter p) { return static_cast<int>(parameter_info(p).most); }

constexpr bool parameters_in_order() {
  for (size_t k = 0; k < kParameters.size(); ++k) {
    if (static_cast<size_t>(kParameters[k].parameter) != k) return false;
  }
  return true;
}
static_assert(parameters_in_order(), "kParameters lists every parameter once, in the order of Parameter");

// How a front end writes a parameter's name in a message, given its neutral
// name; empty: the neutral name itself.
using Spelling = std::function<std::string(std::string_view name)>;

inline std::string spelled(const Spelling& spelling, Parameter p) {
  const char* name = parameter_info(p).name;
  return spelling ? spelling(name) : std::string(name);
}

}  // namespace oxlan
