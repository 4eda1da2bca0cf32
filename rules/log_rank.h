// The two-sample log-rank statistic of a division of a node, the node's lrank
// for a chosen split, and the method-2 criterion (largest statistic wins).
#pragma once

#include "data/dataset.h"
#include "data/fatal.h"
#include "rules/candidate.h"

namespace oxlan {

// Chi-square (O - E)^2 / V of the left group from per-time counts: O observed
// left deaths, nk / nLk cases at risk (all / left), start the starts of the m
// distinct event times, D events in all.
float logrank(int O, const int* nk, const int* nLk, const int* start, int m, int D);

// logrank with the left group's cases at risk at event time k given by
// left_at_risk(k) instead of read from an array: the same operations, so the
// same float.
template <typename LeftAtRisk>
float log_rank_of(int O, const int* nk, const int* start, int m, int D, const LeftAtRisk& left_at_risk) {
  float S = static_cast<float>(O);
  float V = 0.0f;
  for (int k = 0; k < m; ++k) {
    const double d = k < m - 1 ? start[k + 1] - start[k] : D - start[m - 1];
    const double n = nk[k];
    const double nl = left_at_risk(k);
    if (nk[k] > 0) S = static_cast<float>(S - d * nl / n);
    if (nk[k] > 1) V = static_cast<float>(V + d * (n - d) * nl * (n - nl) / (n * n * (n - 1.0)));
  }
  if (V > 0.0f) return S * S / V;
  if (V < -0.000001) diagnostic("warning: negative variace %f\n", V);
  return 0.0f;
}

// Statistic of the split x <= cut against x > cut of the node, or 0. The
// ordinal functions take the node's n cases in ascending order of x (`sorted`);
// the nominal ones take its case list.
float log_rank_ord(const DataSet& data, Workspace& work, const float* x, const int* sorted, int n, float cut);
// Statistic of the nominal split with the given subset number, or 0. K: codes 0..K-1.
float log_rank_catg(const DataSet& data, Workspace& work, const float* x, int K, const int* cases, int n,
                    float subset);

// Method-2 criteria: the largest positive statistic among the divisions
// that node.sizes admits, with the daughters' deaths counted from the node's
// deaths node.sums[1]; kNoScore when there is none. The nominal criterion
// walks the subsets of the categories.
SplitCandidate ord_best_split2(const DataSet& data, Workspace& work, const float* x, const int* sorted, int n,
                               const NodeTotals& node);
SplitCandidate catg_best_split2(const DataSet& data, Workspace& work, const float* x, int K, const int* cases, int n,
                                const NodeTotals& node);

}  // namespace oxlan
