// Method 3: a candidate split scores the area between the Kaplan-Meier curves
// of its two daughters over the node's event times, the curves held constant
// between event times; the largest area wins.
#include "rules/km_distance.h"

#include <cmath>
#include <cstdio>

#include "data/fatal.h"
#include "rules/node_prep.h"
#include "rules/primitives.h"

namespace oxlan {

float km_dist(const int* nk, const int* nLk, const int* start, const int* dLk, int m, const float* times) {
  // Too few right cases at risk at the first event time.
  if (2 * (nk[0] - nLk[0]) <= 15) return 0.0f;

  float SL = 1.0f, SR = 1.0f;
  float area = 0.0f;
  // The last event time opens no interval.
  for (int i = 0; i + 1 < m; ++i) {
    const int d = start[i + 1] - start[i];
    const int nL = nLk[i];
    const int nR = nk[i] - nLk[i];
    const int dL = dLk[i];
    // Only while both groups have someone at risk do the curves and the area move.
    if (d <= 0 || nL <= 0 || nR <= 0) continue;
    if (d < dL) {
      diagnostic("%d %d %f\n", d, dL, static_cast<double>(times[start[i]]));
      nrerror("error1 in km\n");
    }
    if (d - dL > nR) nrerror("error2 in km\n");
    if (dL > nL) nrerror("error3 in km\n");

    SL = static_cast<float>(static_cast<double>(SL) * (1.0 - static_cast<double>(dL) / nL));
    SR = static_cast<float>(static_cast<double>(SR) * (1.0 - static_cast<double>(d - dL) / nR));
    const float a = (times[start[i + 1]] - times[start[i]]) * (SL - SR);
    area += std::fabs(a);
  }
  return area;
}

float ord_best_split3(const DataSet& data, Workspace& work, const float* x, const int* sorted, int n,
                      float&, float&, float& cut, const float* node_sums) {
  const OrdinalNode node = prepare_ordinal_node(data, work, x, sorted, n, "exit from ord_best_split3");
  if (node.g < 2) {
    cut = work.tmpx[0];
    return 0.0f;
  }
  if (!node.usable()) return 0.0f;

  const int m = node.m;
  const float* times = work.unceny.data();
  const int* start = work.bin.data();
  int* nLk = work.tl.data();  // left cases at risk per event time; zero after the preparation
  int* dLk = work.indc.data();  // left deaths per event time
  for (int k = 0; k < m; ++k) dLk[k] = 0;

  // Sweep the cut upward, moving one run of equal values to the left at a time.
  float DL = 0.0f, DR = node_sums[1];
  float best = 0.0f;
  int b = 0;
  for (int l = 1; l < node.g; ++l) {
    for (int r = work.disx[l - 1]; r < work.disx[l]; ++r) {
      const float t = work.ty[0][r];
      const float indicator = work.ty[1][r];
      // The case is at risk at every event time up to its own time, and a
      // death there when that time is an event time and it died.
      int k = 0;
      for (; k < m && times[start[k]] <= t; ++k) nLk[k] += 1;
      if (indicator == 0.0f && k > 0 && times[start[k - 1]] == t) dLk[k - 1] += 1;
      DL += 1 - indicator;
      DR -= 1 - indicator;
    }
    const int nL = work.disx[l];
    const int nR = n - nL;
    if (2 * nL <= 15 || 2 * nR <= 15) continue;
    const float v = km_dist(work.tr.data(), nLk, start, dLk, m, times);
    if (v > best) {
      best = v;
      b = work.disx[l] - 1;
      work.sums[0][1] = DL;
      work.sums[0][3] = DR;
    }
  }
  cut = work.tmpx[b];
  return best;
}

float catg_best_split3(const DataSet& data, Workspace& work, const float* x, int K, const int* cases, int n,
                       float&, float&, float& subset, const float* node_sums) {
  const NominalNode node = prepare_nominal_node(data, work, x, K, cases, n, true, "exit from catg_best_split2");
  if (!node.usable()) return 0.0f;

  const int m = node.m;
  const float* times = work.unceny.data();
  const int* start = work.bin.data();
  int* nLk = work.tl.data();
  int* dLk = work.indc.data();
  for (int k = 0; k < m; ++k) dLk[k] = 0;

  // Walk the subsets in Gray-code order; each step moves one category's
  // at-risk and death counts per event time.
  int nL = 0, nR = n;
  float DL = 0.0f, DR = node_sums[1];
  float best = 0.0f;
  long long best_number = 1;
  const long long last = (1LL << (node.p - 1)) - 1;
  for (long long s = 1; s <= last; ++s) {
    const GrayStep step = gray_step(s);
    const int l = step.position;
    const int slot = work.xcat[l];
    const int sign = step.joins ? 1 : -1;
    const IntVec& at_risk = node.at_risk[l];
    const IntVec& deaths_at = node.deaths_at[l];
    for (int k = 0; k < m; ++k) {
      nLk[k] += sign * at_risk[k];
      dLk[k] += sign * deaths_at[k];
    }
    nL += sign * work.xdist[slot];
    nR -= sign * work.xdist[slot];
    const float deaths = static_cast<float>(node.events[slot]);
    if (step.joins) {
      DL += deaths;
      DR -= deaths;
    } else {
      DL -= deaths;
      DR += deaths;
    }
    if (2 * nL <= 15 || 2 * nR <= 15) continue;
    const float v = km_dist(work.tr.data(), nLk, start, dLk, m, times);
    if (v > best) {
      work.sums[0][1] = DL;
      work.sums[0][3] = DR;
      best_number = s;
      best = v;
    }
  }
  subset = static_cast<float>(best_number);
  return best;
}

}  // namespace oxlan
