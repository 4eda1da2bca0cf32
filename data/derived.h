// Derived arrays: classification of the covariates, nominal codes, missing
// ordinal values and their appended copies.
#pragma once

#include "data/dataset.h"

namespace oxlan {

void find_min_max(const float* x, int n, float& min, float& max);
IntVec find_ori_catg(const DataSet& data, const float* row, int& count);
IntVec idistinct_x(const float* x, int n, int& groups);

// Classifies every covariate read from the file and appends the missing-value copies.
void classify_covariates(DataSet& data);

}  // namespace oxlan
