// oxlan cv: K-fold cross-validation of the splitting methods on one data file
// or table (engine/cross_validation.h), with a summary on standard output,
// the fits fold by fold as JSON, a page with figures, and each record's
// out-of-fold predictions as CSV.
#pragma once

#include <string>
#include <vector>

namespace oxlan {

// `args` starts with "cv". Parses, runs and shows every message; returns the
// exit status (0 success, 2 usage, 255 data or output failure).
int run_cv_command(const std::vector<std::string>& args);

}  // namespace oxlan
