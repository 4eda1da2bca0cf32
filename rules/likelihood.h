// Method 1: exponential (constant hazard) negative log-likelihood of the two
// daughters, l(T, d) = d - d ln(d / T) for d > 0, else 0; smaller is better.
#pragma once

#include "data/dataset.h"

namespace oxlan {

// l(left) + l(right); stores both through lossL, lossR when the sum is below bound.
float loss(float TL, float dL, float TR, float dR, float& lossL, float& lossR, double bound);

// Best split on one covariate. Result: the smallest admissible score, or the
// sentinel 1e10 (none) / 100000 (fewer than two categories). `found` is set to
// whether an admissible candidate with a finite score was offered. The ordinal
// search takes the node's n cases in ascending order of x, the nominal one its
// case list.
float ord_best_split1(const DataSet& data, Workspace& work, const float* x, const int* sorted, int n,
                      float& lossL, float& lossR, float& cut, const float* node_sums, bool& found);
float catg_best_split1(const DataSet& data, Workspace& work, const float* x, int K, const int* cases, int n,
                       float& lossL, float& lossR, float& subset, const float* node_sums, bool& found);

// Loss of one group, d - d ln(d / T) for d > 0, else 0.
float group_loss(float T, float d);

// Fitted hazard d / T of a node (0.5 / T without deaths).
float hazard(double T, double d);

}  // namespace oxlan
