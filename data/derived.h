// Derived arrays: classification of the covariates (unusable, ordinal,
// nominal), the codes of nominal covariates, missing ordinal values and their
// appended copies, and the sizing of the summary and work arrays.
#pragma once

#include "data/dataset.h"

namespace oxlan {

// Minimum and maximum of x[0..n-1]; for n < 1 both results are left alone.
void find_min_max(const float* x, int n, float& min, float& max);

// The distinct values of row[0..n_obs-1] in ascending order, each truncated
// toward zero (the missing code -9 stays -9); their number goes to count.
IntVec find_ori_catg(const DataSet& data, const float* row, int& count);

// Groups of the ascending x[0..n-1]: entry g of the result (n entries) is one
// past the last index of group g, a group being a run equal to its first entry.
IntVec idistinct_x(const float* x, int n, int& groups);

// Classifies every covariate read from the file (catg, maxcatg, ori_catg,
// var_to_var) and appends, for each non-constant ordinal covariate with a
// missing value, a copy in which the missing cases lie above all observed
// values (in the covariate itself they are put below). Sets n_meas.
void classify_covariates(DataSet& data);

}  // namespace oxlan
