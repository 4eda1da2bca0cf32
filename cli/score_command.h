// oxlan score: how well a tree file's pruned trees predict the survival of
// records with known times and statuses (Harrell's C, the integrated Brier
// score against the null model, the skill), on standard output and as JSON
// or CSV.
#pragma once

#include <string>
#include <vector>

namespace oxlan {

// `args` starts with "score". Parses, runs and shows every message; returns
// the exit status (0 success, 2 usage, 255 data or output failure).
int run_score_command(const std::vector<std::string>& args);

}  // namespace oxlan
