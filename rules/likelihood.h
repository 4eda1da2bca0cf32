// Method 1: exponential (constant hazard) negative log-likelihood of the two
// daughters, l(T, d) = d - d ln(d / T) for d > 0, else 0; smaller is better.
#pragma once

#include "data/dataset.h"
#include "rules/candidate.h"

namespace oxlan {

// l(left) + l(right); stores both through lossL, lossR when the sum is below bound.
float loss(float TL, float dL, float TR, float dR, float& lossL, float& lossR, double bound);

// Best split on one covariate: the smallest finite score among the
// divisions that node.sizes admits and that leave a positive total time on
// each side, with the daughters' losses, total times and deaths; kNoScore
// when there is none. The ordinal search takes the node's n cases in
// ascending order of x, the nominal one walks the subsets of the categories
// in its case list; node.sums holds the node's total time and deaths.
SplitCandidate ord_best_split1(const DataSet& data, Workspace& work, const float* x, const int* sorted, int n,
                               const NodeTotals& node);
SplitCandidate catg_best_split1(const DataSet& data, Workspace& work, const float* x, int K, const int* cases, int n,
                                const NodeTotals& node);

// Loss of one group, d - d ln(d / T) for d > 0, else 0.
float group_loss(float T, float d);

// Fitted hazard d / T of a node (0.5 / T without deaths).
float hazard(double T, double d);

}  // namespace oxlan
