// STEM-cv.html: the page of a cross-validation run, self-contained and
// well-formed XML like the page of a growing run. Its summary, the held-out
// scores of each method as two pictures, the score against the size of the
// pruned tree per method when several thresholds were scored, and the table
// of every method at every threshold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oxlan {

// One method at one pruning threshold, or the null model (method 0).
struct CvPageRow {
  int method = 0;
  std::string name;                   // "null model", "2 logrank"
  std::optional<double> threshold;    // empty for the null model
  int fits = 0;
  double leaves_mean = 0, c_mean = 0, c_sd = 0, ibs_mean = 0, ibs_sd = 0, skill_mean = 0, skill_sd = 0;
  int c_missing = 0;                  // fits without a C
  bool best = false, one_se = false;  // the method's choices among its thresholds
  std::vector<double> c_folds, ibs_folds;  // the held-out values, NaN where a fold had no C
};

struct CvPage {
  std::string data_file;              // as given; any bytes
  int records = 0, events = 0, folds = 0, repeats = 0;
  std::uint64_t seed = 0;
  double horizon = 0;
  bool horizon_default = false;
  bool several_thresholds = false;
  bool by_c = false;                  // the choices went by C (entry times: no IBS)
  std::vector<CvPageRow> rows;        // the null model first, then each method's thresholds in order
};

std::string cv_page_html(const CvPage& page);

}  // namespace oxlan
