// The two-sample log-rank statistic and the method-2 criteria. For a division
// of a node into a left group and the rest, over the distinct event times t_k
// with d_k deaths and n_k (nL_k) cases (left cases) at risk:
//   S = O - sum_k d_k nL_k / n_k,
//   V = sum_k d_k (n_k - d_k) nL_k (n_k - nL_k) / (n_k^2 (n_k - 1)),
// and the statistic is S^2 / V. Terms are double, running sums float.
#include "rules/log_rank.h"

#include <cstdio>

#include "rules/node_prep.h"
#include "rules/primitives.h"

namespace oxlan {

float logrank(int O, const int* nk, const int* nLk, const int* start, int m, int D) {
  float S = static_cast<float>(O);
  float V = 0.0f;
  for (int k = 0; k < m; ++k) {
    const double d = k < m - 1 ? start[k + 1] - start[k] : D - start[m - 1];
    const double n = nk[k];
    const double nl = nLk[k];
    if (nk[k] > 0) S = static_cast<float>(S - d * nl / n);
    if (nk[k] > 1) V = static_cast<float>(V + d * (n - d) * nl * (n - nl) / (n * n * (n - 1.0)));
  }
  if (V > 0.0f) return S * S / V;
  if (V < -0.000001) std::printf("warning: negative variace %f\n", V);
  return 0.0f;
}

namespace {

constexpr const char* kOrdinalExit = "exit from ord_best_split2";
constexpr const char* kNominalExit = "exit from catg_best_split2";

// Moves the cases of ranks first..last-1 into the left group: every event time
// not after a case's time gains one left case at risk. Returns the deaths moved.
int move_run_left(Workspace& work, int first, int last, int m) {
  int deaths = 0;
  for (int r = first; r < last; ++r) {
    const float t_case = work.ty[0][r];
    for (int k = 0; k < m && work.unceny[work.bin[k]] <= t_case; ++k) ++work.tl[k];
    if (work.ty[1][r] == 0.0f) ++deaths;
  }
  return deaths;
}

// The left group of a Gray-code walk: observed deaths O (events), its size and
// the rest's, and the death counts handed back for the daughters.
struct LeftGroup {
  int O = 0;
  int nL = 0;
  int nR = 0;
  float DL = 0.0f;
  float DR = 0.0f;
};

// Moves the category at a position into or out of the left group; the at-risk
// counts of the left group, tl, follow.
void move_category(const NominalNode& node, const Workspace& work, const FloatVec& deaths, int position, bool joins,
                   LeftGroup& left, int* tl) {
  const int slot = work.xcat[position];
  const int sign = joins ? 1 : -1;
  for (int k = 0; k < node.m; ++k) tl[k] += sign * node.at_risk[position][k];
  left.O += sign * node.events[slot];
  left.nL += sign * work.xdist[slot];
  left.nR -= sign * work.xdist[slot];
  if (joins) {
    left.DL += deaths[slot];
    left.DR -= deaths[slot];
  } else {
    left.DL -= deaths[slot];
    left.DR += deaths[slot];
  }
}

// Deaths (the sum of 1 - indicator) per slot of the node's cases.
FloatVec deaths_per_slot(const NominalNode& node, const Workspace& work, int K, int n) {
  FloatVec deaths(K + 1, 0.0f);
  for (int i = 0; i < n; ++i) deaths[work.xcat[node.position_of_case[i]]] += 1.0f - work.ty[1][i];
  return deaths;
}

}  // namespace

float log_rank_ord(const DataSet& data, Workspace& work, const float* x, const int* sorted, int n,
                   float cut) {
  const OrdinalNode node = prepare_ordinal_node(data, work, x, sorted, n, kOrdinalExit);
  if (!node.usable()) return 0.0f;
  int O = 0;
  for (int l = 1; l < node.g; ++l) {
    O += move_run_left(work, work.disx[l - 1], work.disx[l], node.m);
    if (cut == work.tmpx[work.disx[l] - 1]) {
      return logrank(O, work.tr.data(), work.tl.data(), work.bin.data(), node.m, node.D);
    }
  }
  return 0.0f;
}

float ord_best_split2(const DataSet& data, Workspace& work, const float* x, const int* sorted, int n,
                      float&, float&, float& cut, const float* node_sums) {
  const OrdinalNode node = prepare_ordinal_node(data, work, x, sorted, n, kOrdinalExit);
  if (node.g < 2) {
    cut = work.tmpx[0];
    return 0.0f;
  }
  if (!node.usable()) return 0.0f;

  float DL = 0.0f;
  float DR = node_sums[1];
  int O = 0;
  float best = 0.0f;
  int b = 0;
  for (int l = 1; l < node.g; ++l) {
    const int first = work.disx[l - 1];
    const int last = work.disx[l];
    O += move_run_left(work, first, last, node.m);
    for (int r = first; r < last; ++r) {
      DL += 1.0f - work.ty[1][r];
      DR -= 1.0f - work.ty[1][r];
    }
    const int nL = last;
    const int nR = n - nL;
    if (2 * nL <= 15 || 2 * nR <= 15) continue;
    const float v = logrank(O, work.tr.data(), work.tl.data(), work.bin.data(), node.m, node.D);
    if (v > best) {
      best = v;
      b = last - 1;
      work.sums[0][1] = DL;
      work.sums[0][3] = DR;
    }
  }
  cut = work.tmpx[b];
  return best;
}

float log_rank_catg(const DataSet& data, Workspace& work, const float* x, int K, const int* cases, int n,
                    float subset) {
  const NominalNode node = prepare_nominal_node(data, work, x, K, cases, n, false, kNominalExit);
  if (!node.usable()) return 0.0f;
  const long long k = static_cast<long long>(subset);
  if (k >= (1LL << (node.p - 1))) return 0.0f;  // not a subset of these categories
  const FloatVec deaths = deaths_per_slot(node, work, K, n);
  LeftGroup left;
  left.nR = n;
  for (long long s = 1; s <= k; ++s) {
    const GrayStep step = gray_step(s);
    move_category(node, work, deaths, step.position, step.joins, left, work.tl.data());
  }
  return logrank(left.O, work.tr.data(), work.tl.data(), work.bin.data(), node.m, node.D);
}

float catg_best_split2(const DataSet& data, Workspace& work, const float* x, int K, const int* cases, int n,
                       float&, float&, float& subset, const float* node_sums) {
  const NominalNode node = prepare_nominal_node(data, work, x, K, cases, n, false, kNominalExit);
  if (!node.usable()) return 0.0f;
  const FloatVec deaths = deaths_per_slot(node, work, K, n);
  float best = 0.0f;
  long long best_number = 1;
  LeftGroup left;
  left.nR = n;
  left.DR = node_sums[1];
  const long long steps = (1LL << (node.p - 1)) - 1;
  for (long long s = 1; s <= steps; ++s) {
    const GrayStep step = gray_step(s);
    move_category(node, work, deaths, step.position, step.joins, left, work.tl.data());
    if (2 * left.nL > 15 && 2 * left.nR > 15) {
      const float v = logrank(left.O, work.tr.data(), work.tl.data(), work.bin.data(), node.m, node.D);
      if (v > best) {
        best = v;
        best_number = s;
        work.sums[0][1] = left.DL;
        work.sums[0][3] = left.DR;
      }
    }
  }
  subset = static_cast<float>(best_number);
  return best;
}

}  // namespace oxlan
