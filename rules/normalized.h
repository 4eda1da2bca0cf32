// Methods 4 and 5: the normalized impurity of a division (within-group sum of
// squares of the time, normalized and weighted, plus the weighted entropy of
// the indicator); smaller is better.
#pragma once

#include "data/dataset.h"
#include "rules/candidate.h"

namespace oxlan {

// The impurity of a division with nL and nR cases (both must be positive).
float impurity(const DataSet& data, const FitState& state, const FloatMatrix& sL, const FloatMatrix& sR, int nL,
               int nR);

// Best split on one covariate: the smallest impurity among the divisions
// that node.sizes admits, with the daughters' costs and classes from
// find_costs with node.root_cost and their sums as Daughter says; kNoScore
// when there is none. The ordinal search takes the node's n cases in
// ascending order of x, the nominal one walks the subsets of the categories
// in its case list; node.sums holds each continuous response's sum and sum
// of squares.
SplitCandidate ord_best_split(const DataSet& data, Workspace& work, const float* x, const int* sorted, int n,
                              const NodeTotals& node);
SplitCandidate catg_best_split(const DataSet& data, Workspace& work, const float* x, int K, const int* cases, int n,
                               const NodeTotals& node);

// Cost of cases first..last-1 taken as one group; classes per binary response.
float misrate(const DataSet& data, const Normalization& norm, int first, int last, const FloatMatrix& y,
              int* classes);
// Class counts of response r over values[first..last-1].
void prob(const DataSet& data, int first, int last, int r, const float* values, float* counts);

}  // namespace oxlan
