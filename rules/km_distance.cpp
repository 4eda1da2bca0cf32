// Method 3: a candidate split scores the area between the Kaplan-Meier curves
// of its two daughters over the node's event times, the curves held constant
// between event times; the largest area wins. The searches hand the
// candidates' counts to the sweeps of km_sweep.h, which score them all.
#include "rules/km_distance.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "data/fatal.h"
#include "rules/km_sweep.h"
#include "rules/node_prep.h"
#include "rules/primitives.h"

namespace oxlan {

float km_dist(const int* nk, const int* nLk, const int* start, const int* dLk, int m, const float* times,
              int min_leaf) {
  return km_distance(nk, start, m, times, min_leaf, [&](int k, int& nL, int& dL) {
    nL = nLk[k];
    dL = dLk[k];
  });
}

SplitCandidate ord_best_split3(const DataSet& data, Workspace& work, const float* x, const int* sorted, int n,
                               const NodeTotals& totals) {
  SplitCandidate result;
  IntVec& times_at_risk = work.case_times;  // per rank: the number of event times the case is at risk at
  const OrdinalNode node =
      prepare_ordinal_node(data, work, x, sorted, n, "exit from ord_best_split3", &times_at_risk);
  if (node.g < 2) {
    result.cut = work.tmpx[0];
    return result;
  }
  if (!node.usable()) return result;

  const int m = node.m;
  // The admissible cuts, by the size of their left group.
  const CutRange range = totals.sizes.cuts(work.disx.data(), node.g, n);
  IntVec left_size;
  for (int l = range.first; l <= range.last; ++l) left_size.push_back(work.disx[l]);

  const float* const case_status = work.ty[1].data();
  IntVec left_at_first;
  const KmCutSweep sweep = km_cut_sweep(n, times_at_risk.data(), case_status, left_size, m, work.unceny.data(),
                                        work.bin.data(), work.tr.data(), work.leave_start(), work.leave(),
                                        left_at_first, totals.sizes.min_leaf, work.pool);
  const int scored = sweep.cuts;
  FloatVec score(std::max(scored, 1));
  km_score_cuts(sweep, score.data(), work.pool);

  // The first strictly largest distance, in cut order.
  float best = 0.0f;
  int best_cut = -1;
  for (int c = 0; c < scored; ++c) {
    if (score[c] > best) {
      best = score[c];
      best_cut = c;
    }
  }
  int b = 0;
  if (best_cut >= 0) {
    // The daughters' deaths, summed over the ranks as the sweep of the cut
    // moves them left.
    b = left_size[best_cut] - 1;
    float DL = 0.0f, DR = totals.sums[1];
    for (int r = 0; r <= b; ++r) {
      DL += 1 - case_status[r];
      DR -= 1 - case_status[r];
    }
    result.value = best;
    result.left.deaths = DL;
    result.right.deaths = DR;
  }
  result.cut = work.tmpx[b];
  return result;
}

SplitCandidate catg_best_split3(const DataSet& data, Workspace& work, const float* x, int K, const int* cases, int n,
                                const NodeTotals& totals) {
  SplitCandidate result;
  const NominalNode node = prepare_nominal_node(data, work, x, K, cases, n, true, "exit from catg_best_split2");
  if (!node.usable()) return result;

  std::vector<const int*> at_risk(node.p), deaths(node.p);
  IntVec position_cases(node.p);
  for (int l = 0; l < node.p; ++l) {
    at_risk[l] = node.at_risk[l].data();
    deaths[l] = node.deaths_at[l].data();
    position_cases[l] = work.xdist[work.xcat[l]];
  }
  KmSubsetWalk walk;
  walk.n = n;
  walk.p = node.p;
  walk.m = node.m;
  walk.at_risk = work.tr.data();
  walk.start = work.bin.data();
  walk.times = work.unceny.data();
  walk.position_at_risk = at_risk.data();
  walk.position_deaths = deaths.data();
  walk.position_cases = position_cases.data();
  walk.sizes = totals.sizes;
  const WalkMeter meter(work, node.p, (1LL << (node.p - 1)) - 1, node.m);
  walk.meter = &meter;
  const KmSubsetBest best = km_best_subset(walk, work.pool);

  if (best.value > 0.0f) {
    // The daughters' deaths, moved between the sides along the walk.
    float DL = 0.0f, DR = totals.sums[1];
    for (long long s = 1; s <= best.number; ++s) {
      const GrayStep step = gray_step(s);
      const float moved = static_cast<float>(node.events[work.xcat[step.position]]);
      if (step.joins) {
        DL += moved;
        DR -= moved;
      } else {
        DL -= moved;
        DR += moved;
      }
    }
    result.value = best.value;
    result.left.deaths = DL;
    result.right.deaths = DR;
  }
  result.cut = static_cast<float>(best.number);
  return result;
}

}  // namespace oxlan
