// Methods 4 and 5: the normalized impurity of a division (within-group sum of
// squares of the time, normalized and weighted, plus the weighted entropy of
// the indicator); smaller is better.
#pragma once

#include "data/dataset.h"
#include "rules/candidate.h"

namespace oxlan {

// A side with fewer than state.rules.min_leaf cases scores kNoSplitScore.
float impurity(const DataSet& data, const FitState& state, const FloatMatrix& sL, const FloatMatrix& sR, int nL,
               int nR);

// Best split on one covariate: the smallest impurity, admissible when both
// sides hold min_leaf cases or more (else kNoSplitScore, or 1e10 when there is
// no division at all); the daughters' costs and classes from find_costs with
// node.root_cost, their sums as SplitCandidate says. The ordinal search takes
// the node's n cases in ascending order of x, the nominal one its case list;
// node.sums holds each continuous response's sum and sum of squares.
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
