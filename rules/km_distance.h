// Method 3: the area between the daughters' Kaplan-Meier curves over the node's
// event times; larger is better.
#pragma once

#include <cmath>

#include "data/dataset.h"
#include "data/fatal.h"
#include "rules/candidate.h"

namespace oxlan {

// Distance from per-time counts: nk / nLk at risk (all / left), start the
// starts of the m distinct event times, dLk left deaths per time, times t_k;
// 0 when fewer than min_leaf right cases are at risk at the first event time.
float km_dist(const int* nk, const int* nLk, const int* start, const int* dLk, int m, const float* times,
              int min_leaf = GrowthRules{}.min_leaf);

// km_dist with the left group's counts at event time k given by left(k, nL, dL)
// instead of read from arrays: the same operations, so the same float.
template <typename LeftCounts>
float km_distance(const int* nk, const int* start, int m, const float* times, int min_leaf,
                  const LeftCounts& left) {
  int nL0 = 0;
  int dL0 = 0;
  left(0, nL0, dL0);
  // Too few right cases at risk at the first event time.
  if (nk[0] - nL0 < min_leaf) return 0.0f;

  float SL = 1.0f, SR = 1.0f;
  float area = 0.0f;
  // The last event time opens no interval.
  for (int i = 0; i + 1 < m; ++i) {
    const int d = start[i + 1] - start[i];
    int nL = 0;
    int dL = 0;
    left(i, nL, dL);
    const int nR = nk[i] - nL;
    // Only while both groups have someone at risk do the curves and the area move.
    if (d <= 0 || nL <= 0 || nR <= 0) continue;
    if (d < dL) {
      diagnostic("%d %d %f\n", d, dL, static_cast<double>(times[start[i]]));
      nrerror("error1 in km\n");
    }
    if (d - dL > nR) nrerror("error2 in km\n");
    if (dL > nL) nrerror("error3 in km\n");

    // A side without deaths here would multiply its curve by exactly 1.
    if (dL != 0) SL = static_cast<float>(static_cast<double>(SL) * (1.0 - static_cast<double>(dL) / nL));
    if (d != dL) SR = static_cast<float>(static_cast<double>(SR) * (1.0 - static_cast<double>(d - dL) / nR));
    const float a = (times[start[i + 1]] - times[start[i]]) * (SL - SR);
    area += std::fabs(a);
  }
  return area;
}

// Method-3 criteria: the largest positive distance among the divisions that
// node.sizes admits, with the daughters' deaths as the method-2 criteria
// give them; kNoScore when there is none.
SplitCandidate ord_best_split3(const DataSet& data, Workspace& work, const float* x, const int* sorted, int n,
                               const NodeTotals& node);
SplitCandidate catg_best_split3(const DataSet& data, Workspace& work, const float* x, int K, const int* cases, int n,
                                const NodeTotals& node);

}  // namespace oxlan
