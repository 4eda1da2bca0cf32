// Method 3: the area between the daughters' Kaplan-Meier curves over the node's
// event times; larger is better.
#pragma once

#include "data/dataset.h"
#include "rules/candidate.h"

namespace oxlan {

// Distance from per-time counts: nk / nLk at risk (all / left), start the
// starts of the m distinct event times, dLk left deaths per time, times t_k.
float km_dist(const int* nk, const int* nLk, const int* start, const int* dLk, int m, const float* times,
              int min_leaf = GrowthRules{}.min_leaf);

// Method-3 criteria: the largest distance, admissible when positive; the
// daughters' deaths as the method-2 criteria give them.
SplitCandidate ord_best_split3(const DataSet& data, Workspace& work, const float* x, const int* sorted, int n,
                               const NodeTotals& node);
SplitCandidate catg_best_split3(const DataSet& data, Workspace& work, const float* x, int K, const int* cases, int n,
                                const NodeTotals& node);

}  // namespace oxlan
