// Method 3: the area between the daughters' Kaplan-Meier curves over the node's
// event times; larger is better.
#pragma once

#include "data/dataset.h"

namespace oxlan {

// Distance from per-time counts: nk / nLk at risk (all / left), start the
// starts of the m distinct event times, dLk left deaths per time, times t_k.
float km_dist(const int* nk, const int* nLk, const int* start, const int* dLk, int m, const float* times,
              int min_leaf = GrowthRules{}.min_leaf);

// Method-3 criteria, argument lists as the method-2 ones.
float ord_best_split3(const DataSet& data, Workspace& work, const float* x, const int* sorted, int n,
                      float& left, float& right, float& cut, const float* node_sums);
float catg_best_split3(const DataSet& data, Workspace& work, const float* x, int K, const int* cases, int n,
                       float& left, float& right, float& subset, const float* node_sums);

}  // namespace oxlan
