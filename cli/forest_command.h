// oxlan forest: grows a survival forest on a data file or table, prints its
// out-of-bag C, IBS and permutation importance, and writes STEM-forest.json;
// and the forest's side of oxlan predict and oxlan score.
#pragma once

#include <string>
#include <vector>

#include "cli/predict.h"
#include "evaluate/scores.h"
#include "forest/forest.h"

namespace oxlan {

// `args` starts with "forest". Parses, runs and shows every message; returns
// the exit status (0 success, 2 usage, 255 data or output failure).
int run_forest_command(const std::vector<std::string>& args);

// oxlan predict with a forest file: one CSV row per record, its risk and
// the ensemble's survival exp(-H), cumulative hazard H and mean Kaplan-Meier
// curve at the --at times.
int run_forest_predict(const PredictRequest& request);

// The scores of a forest file's predictions of a data file's records (the
// kept ones, `kept` per record of the file): Harrell's C of the risk and the
// IBS of exp(-H), with the censoring curve G, up to tau.
struct ForestScore {
  std::optional<double> c;
  Concordance pairs;
  double ibs = 0;
};
// With entry times or case weights (either non-empty) C compares the
// weighted pairs at risk together and the IBS is not available (NaN), as for
// a tree.
ForestScore score_forest_file(const std::string& forest_file, const std::string& data_file, char separator,
                              const std::vector<bool>& kept, const std::vector<double>& time,
                              const std::vector<int>& event, const std::vector<double>& entry,
                              const std::vector<double>& weight, const StepCurve& censoring, double tau);

}  // namespace oxlan
