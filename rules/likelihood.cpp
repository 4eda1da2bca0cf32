// Method 1: a node's survival times are exponential with one constant hazard,
// fitted by maximum likelihood. A group with total time T and d deaths has the
// negative log-likelihood l(T, d) = d - d ln(d / T) (0 without deaths); a split
// scores l(left) + l(right), and the smallest score wins.
#include "rules/likelihood.h"

#include <cmath>
#include <cstdio>

#include "data/fatal.h"
#include "rules/node_prep.h"
#include "rules/primitives.h"

namespace oxlan {

namespace {

// Both daughters need a positive total time: a side without deaths would
// score 0, but its hazard cannot be taken, which would end the run.
bool positive_times(float TL, float TR) { return TL > 0.0f && TR > 0.0f; }

// The loss of a division with the daughters' summaries (T, d), handed to
// the running best: the first finite score is always taken, later ones only
// when strictly smaller. Until one is taken, the bound handed to loss lets it
// store the daughters' losses. True when the division is taken.
bool score_division(SplitCandidate& best, float TL, float dL, float TR, float dR) {
  const double bound = best.admissible() ? static_cast<double>(best.value) : HUGE_VAL;
  const float v = loss(TL, dL, TR, dR, best.left.stat, best.right.stat, bound);
  if (!std::isfinite(v) || (best.admissible() && !(v < best.value))) return false;
  best.value = v;
  best.left.time = TL;
  best.left.deaths = dL;
  best.right.time = TR;
  best.right.deaths = dR;
  return true;
}

}  // namespace

// l(T, d): the rate d / T is a float division, the logarithm and the rest are
// double, and the value is stored as a float. Without positive total time a
// group with deaths has no finite value (infinity or NaN).
float group_loss(float T, float d) {
  if (static_cast<double>(d) <= 0.0) return 0.0f;
  const float rate = d / T;
  const double deaths = d;
  return static_cast<float>(deaths - deaths * std::log(static_cast<double>(rate)));
}

float loss(float TL, float dL, float TR, float dR, float& lossL, float& lossR, double bound) {
  const float left = group_loss(TL, dL);
  const float right = group_loss(TR, dR);
  const float total = left + right;
  // A score without a finite value is never stored.
  if (std::isfinite(total) && total < static_cast<float>(bound)) {
    lossL = left;
    lossR = right;
  }
  return total;
}

SplitCandidate ord_best_split1(const DataSet& data, Workspace& work, const float* x, const int* sorted, int n,
                               const NodeTotals& node) {
  SplitCandidate best;

  // Take the node's values, times and indicators in ascending order of x.
  const int bad = gather_by_rank(work.pool, sorted, n, data.n_obs, x, work.tmpx.data(), data.y, 2, work.ty);
  if (bad >= 0) {
    diagnostic("case %d out of bound\n", sorted[bad]);
    nrerror("exit from ord_best_split");
  }
  int g = 0;
  distinct_runs(work.pool, work.tmpx.data(), n, g, work.disx.data());
  limit_cuts(work.state().settings.max_cuts, n, g, work.disx.data());
  if (g < 2) {
    best.cut = work.tmpx[0];
    return best;
  }

  // Sweep the cut upward, moving one run of equal values to the left at a
  // time, and score the admissible cuts.
  const CutRange cuts = node.sizes.cuts(work.disx.data(), g, n);
  float TL = 0.0f, dL = 0.0f;
  float TR = node.sums[0], dR = node.sums[1];
  int b = 0;
  for (int l = 1; l <= cuts.last; ++l) {
    for (int r = work.disx[l - 1]; r < work.disx[l]; ++r) {
      const float t = work.ty[0][r];
      const float death = 1 - work.ty[1][r];
      TL += t;
      TR -= t;
      dL += death;
      dR -= death;
    }
    if (l < cuts.first || !positive_times(TL, TR)) continue;
    if (score_division(best, TL, dL, TR, dR)) b = work.disx[l] - 1;
  }
  best.cut = work.tmpx[b];
  return best;
}

SplitCandidate catg_best_split1(const DataSet& data, Workspace& work, const float* x, int K, const int* cases, int n,
                                const NodeTotals& node) {
  SplitCandidate best;
  const int slots = K + 1;
  const float* time = data.y[0].data();
  const float* status = data.y[1].data();
  FloatVec& time_sum = work.category_sums[0];
  FloatVec& deaths = work.category_sums[1];

  // Per category: presence, cases, total time and deaths.
  for (int slot = 0; slot < slots; ++slot) {
    work.xu[slot] = 0;
    work.xdist[slot] = 0;
    time_sum[slot] = 0.0f;
    deaths[slot] = 0.0f;
  }
  int counted = 0;
  for (int i = 0; i < n; ++i) {
    const int c = cases[i];
    if (c < 0 || c >= data.n_obs) {
      // A case list never holds such an index; the case takes no part.
      diagnostic("error obs ind\n");
      continue;
    }
    const int slot = category_slot(x[c]);
    if (slot < 0 || slot >= slots) nrerror("category code out of range");
    work.xu[slot] = 1;
    work.xdist[slot] += 1;
    time_sum[slot] += time[c];
    deaths[slot] += 1 - status[c];
    ++counted;
  }
  int p = 0;
  for (int slot = 0; slot < slots; ++slot)
    if (work.xu[slot] != 0) work.xcat[p++] = slot;
  if (p <= 1) return best;

  // Walk the subsets in Gray-code order; each step moves one category's totals.
  float TL = 0.0f, dL = 0.0f;
  float TR = node.sums[0], dR = node.sums[1];
  int nL = 0, nR = counted;
  long long best_number = 1;
  const long long last = (1LL << (p - 1)) - 1;
  const WalkMeter meter(work, p, last, 1);
  for (long long s = 1; s <= last; ++s) {
    meter.step(s);
    const GrayStep step = gray_step(s);
    const int slot = work.xcat[step.position];
    if (step.joins) {
      nL += work.xdist[slot];
      nR -= work.xdist[slot];
      TL += time_sum[slot];
      TR -= time_sum[slot];
      dL += deaths[slot];
      dR -= deaths[slot];
    } else {
      nL -= work.xdist[slot];
      nR += work.xdist[slot];
      TL -= time_sum[slot];
      TR += time_sum[slot];
      dL -= deaths[slot];
      dR += deaths[slot];
    }
    if (!node.sizes.admits(nL, nR) || !positive_times(TL, TR)) continue;
    if (score_division(best, TL, dL, TR, dR)) best_number = s;
  }
  best.cut = static_cast<float>(best_number);
  return best;
}

float hazard(double T, double d) {
  if (T <= 0.0) nrerror("yt must be positive in hazard");
  if (d <= 0.0) return static_cast<float>(0.5 / T);
  return static_cast<float>(d) / static_cast<float>(T);
}

}  // namespace oxlan
