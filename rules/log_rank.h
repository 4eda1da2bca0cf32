// The two-sample log-rank statistic of a division of a node, the node's lrank
// for a chosen split, and the method-2 criterion (largest statistic wins).
#pragma once

#include "data/dataset.h"

namespace oxlan {

// Chi-square (O - E)^2 / V of the left group from per-time counts: O observed
// left deaths, nk / nLk cases at risk (all / left), start the starts of the m
// distinct event times, D events in all.
float logrank(int O, const int* nk, const int* nLk, const int* start, int m, int D);

// Statistic of the split x <= cut against x > cut of the node, or 0. The
// ordinal functions take the node's n cases in ascending order of x (`sorted`);
// the nominal ones take its case list.
float log_rank_ord(const DataSet& data, Workspace& work, const float* x, const int* sorted, int n, float cut);
// Statistic of the nominal split with the given subset number, or 0. K: codes 0..K-1.
float log_rank_catg(const DataSet& data, Workspace& work, const float* x, int K, const int* cases, int n,
                    float subset);

// Method-2 criteria: the largest admissible statistic (0 if none); the cut or
// subset number through `cut`; daughters' deaths in work.sums[0][1], [0][3].
// `left` and `right` are not used (they are the loss slots of method 1).
float ord_best_split2(const DataSet& data, Workspace& work, const float* x, const int* sorted, int n,
                      float& left, float& right, float& cut, const float* node_sums);
float catg_best_split2(const DataSet& data, Workspace& work, const float* x, int K, const int* cases, int n,
                       float& left, float& right, float& subset, const float* node_sums);

}  // namespace oxlan
