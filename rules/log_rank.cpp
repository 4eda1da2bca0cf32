// The two-sample log-rank statistic and the method-2 criteria. For a division
// of a node into a left group and the rest, over the distinct event times t_k
// with d_k deaths and n_k (nL_k) cases (left cases) at risk:
//   S = O - sum_k d_k nL_k / n_k,
//   V = sum_k d_k (n_k - d_k) nL_k (n_k - nL_k) / (n_k^2 (n_k - 1)),
// and the statistic is S^2 / V. Terms are double, running sums float.
#include "rules/log_rank.h"

#include <algorithm>
#include <atomic>

#include "data/fatal.h"
#include "parallel/thread_pool.h"
#include "rules/log_rank_cuts.h"
#include "rules/node_prep.h"
#include "rules/primitives.h"

namespace oxlan {

float logrank(int O, const int* nk, const int* nLk, const int* start, int m, int D) {
  return log_rank_of(O, nk, start, m, D, [&](int k) { return nLk[k]; });
}

namespace {

constexpr const char* kOrdinalExit = "exit from ord_best_split2";
constexpr const char* kNominalExit = "exit from catg_best_split2";

// Below this many (subset, event time) pairs a Gray walk runs in one piece.
constexpr long long kParallelSubsetTimes = 1LL << 18;
// The counts that the stretches running side by side hold at most, in bytes,
// and the fewest steps of a stretch, which builds its first subset from up to
// p categories.
constexpr long long kWalkScratch = 16LL << 20;
constexpr long long kMinStretchSteps = 32;

// Left cases at risk per event time, tl[k] = cases among ranks 0..left-1 at
// risk at event time k, from the counts of event times each case is at risk at.
void left_at_risk(const IntVec& times_at_risk, int left, int m, int* tl) {
  for (int k = 0; k <= m; ++k) tl[k] = 0;
  for (int r = 0; r < left; ++r) ++tl[times_at_risk[r]];
  // tl[u] counts the cases at risk at exactly u event times; make it a suffix sum shifted by one.
  int at_risk = 0;
  for (int k = m - 1; k >= 0; --k) {
    at_risk += tl[k + 1];
    tl[k + 1] = at_risk;
  }
  for (int k = 0; k < m; ++k) tl[k] = tl[k + 1];
}

// Deaths (indicator 0) among ranks 0..left-1.
int deaths_before(const Workspace& work, int left) {
  int deaths = 0;
  for (int r = 0; r < left; ++r) deaths += work.ty[1][r] == 0.0f;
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
  const int* at_risk = node.at_risk[position].data();
  for (int k = 0; k < node.m; ++k) tl[k] += sign * at_risk[k];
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

// The left group of subset number k: the categories whose bit of the Gray
// code of k is set, with their at-risk counts in tl. The death sums are whole
// numbers, so they equal those the walk reaches step by step.
LeftGroup left_group_of(const NominalNode& node, const Workspace& work, const FloatVec& deaths, long long k, int n,
                        float node_deaths, int* tl) {
  LeftGroup left;
  left.nR = n;
  left.DR = node_deaths;
  for (int j = 0; j < node.m; ++j) tl[j] = 0;
  const long long gray = k ^ (k >> 1);
  for (int l = 0; l < node.p; ++l) {
    if ((gray >> l) & 1) move_category(node, work, deaths, l, true, left, tl);
  }
  return left;
}

// Deaths (the sum of 1 - indicator) per slot of the node's cases.
FloatVec deaths_per_slot(const NominalNode& node, const Workspace& work, int K, int n) {
  FloatVec deaths(K + 1, 0.0f);
  for (int i = 0; i < n; ++i) deaths[work.xcat[node.position_of_case[i]]] += 1.0f - work.ty[1][i];
  return deaths;
}

// The best subset number of a stretch of the Gray walk, with the daughters' deaths.
struct SubsetBest {
  float value = 0.0f;
  long long number = 0;  // 0: none better than 0
  float DL = 0.0f;
  float DR = 0.0f;
};

// Walks subset numbers first..last, starting from the left group of first - 1.
SubsetBest walk_subsets(const NominalNode& node, const Workspace& work, const FloatVec& deaths, int n,
                        float node_deaths, const DaughterSizes& sizes, long long first, long long last,
                        const WalkMeter& meter) {
  IntVec tl(node.m + 1);
  LeftGroup left = left_group_of(node, work, deaths, first - 1, n, node_deaths, tl.data());
  SubsetBest best;
  for (long long s = first; s <= last; ++s) {
    meter.step(s);
    const GrayStep step = gray_step(s);
    move_category(node, work, deaths, step.position, step.joins, left, tl.data());
    if (sizes.admits(left.nL, left.nR)) {
      const float v = logrank(left.O, work.tr.data(), tl.data(), work.bin.data(), node.m, node.D);
      if (v > best.value) best = {v, s, left.DL, left.DR};
    }
  }
  return best;
}

// The candidate of a walk's best subset: its number, statistic and the
// daughters' deaths; none (subset number 1) when no subset scored above 0.
SplitCandidate subset_candidate(const SubsetBest& best) {
  SplitCandidate result;
  result.cut = 1.0f;
  if (best.number == 0) return result;
  result.value = best.value;
  result.cut = static_cast<float>(best.number);
  result.left.deaths = best.DL;
  result.right.deaths = best.DR;
  return result;
}

// Up to this many categories (15 subsets) a long walk scores each subset on
// its own, side by side, instead of walking stretches of them.
constexpr int kDirectCategories = 5;

// The candidate of the subsets 1..steps scored side by side, each with its
// left group's counts summed at each event time from its categories: the
// integers the walk reaches, so the walk's floats, and the first largest in
// walk order. Needs no scratch.
SplitCandidate best_subset_directly(const NominalNode& node, Workspace& work, const FloatVec& deaths, int n,
                                    float node_deaths, const DaughterSizes& sizes, long long steps,
                                    const WalkMeter& meter) {
  std::vector<SubsetBest> found(steps + 1);
  std::vector<HeldOutput> held(steps + 1);  // diagnostics of each subset, passed on in walk order
  work.pool->parallel_for(static_cast<int>(steps), [&](int i) {
    const long long s = i + 1;
    const HoldOutput hold(held[s]);
    meter.step(s);
    const long long gray = s ^ (s >> 1);
    const int* in_left[kDirectCategories];
    int count = 0;
    LeftGroup left;
    left.nR = n;
    left.DR = node_deaths;
    for (int l = 0; l < node.p; ++l) {
      if (((gray >> l) & 1) == 0) continue;
      const int slot = work.xcat[l];
      in_left[count++] = node.at_risk[l].data();
      left.O += node.events[slot];
      left.nL += work.xdist[slot];
      left.nR -= work.xdist[slot];
      left.DL += deaths[slot];
      left.DR -= deaths[slot];
    }
    if (!sizes.admits(left.nL, left.nR)) return;
    const float v = log_rank_of(left.O, work.tr.data(), work.bin.data(), node.m, node.D, [&](int k) {
      int at_risk = 0;
      for (int j = 0; j < count; ++j) at_risk += in_left[j][k];
      return at_risk;
    });
    found[s] = {v, s, left.DL, left.DR};
  });
  SubsetBest best;
  for (long long s = 1; s <= steps; ++s) {
    held[s].replay();
    if (found[s].value > best.value) best = found[s];
  }
  return subset_candidate(best);
}

}  // namespace

float log_rank_ord(const DataSet& data, Workspace& work, const float* x, const int* sorted, int n,
                   float cut) {
  IntVec& times_at_risk = work.case_times;
  const OrdinalNode node = prepare_ordinal_node(data, work, x, sorted, n, kOrdinalExit, &times_at_risk);
  if (!node.usable()) return 0.0f;
  for (int l = 1; l < node.g; ++l) {
    const int left = work.disx[l];
    if (cut == work.tmpx[left - 1]) {
      left_at_risk(times_at_risk, left, node.m, work.tl.data());
      return logrank(deaths_before(work, left), work.tr.data(), work.tl.data(), work.bin.data(), node.m, node.D);
    }
  }
  return 0.0f;
}

SplitCandidate ord_best_split2(const DataSet& data, Workspace& work, const float* x, const int* sorted, int n,
                               const NodeTotals& totals) {
  SplitCandidate result;
  IntVec& times_at_risk = work.case_times;
  const OrdinalNode node = prepare_ordinal_node(data, work, x, sorted, n, kOrdinalExit, &times_at_risk);
  if (node.g < 2) {
    result.cut = work.tmpx[0];
    return result;
  }
  if (!node.usable()) return result;

  // The admissible cuts, with their left deaths.
  const CutRange range = totals.sizes.cuts(work.disx.data(), node.g, n);
  IntVec left_size;
  IntVec left_deaths;
  const int admissible = std::max(0, range.last - range.first + 1);
  left_size.reserve(admissible);
  left_deaths.reserve(admissible);
  int deaths = 0;
  for (int l = 1; l <= range.last; ++l) {
    for (int r = work.disx[l - 1]; r < work.disx[l]; ++r) deaths += work.ty[1][r] == 0.0f;
    if (l < range.first) continue;
    left_size.push_back(work.disx[l]);
    left_deaths.push_back(deaths);
  }
  const int cuts = static_cast<int>(left_size.size());
  IntVec left_at_first(cuts + 1);
  cut_leaving_lists(n, times_at_risk.data(), work.ty[1].data(), left_size.data(), cuts, node.m, work.leave_start(),
                    work.leave(), left_at_first.data(), work.pool);
  CutProblem problem;
  problem.m = node.m;
  problem.D = node.D;
  problem.at_risk = work.tr.data();
  problem.start = work.bin.data();
  problem.cuts = cuts;
  problem.left_deaths = left_deaths.data();
  problem.left_at_first = left_at_first.data();
  problem.leave_start = work.leave_start();
  problem.leave = work.leave();
  FloatVec stat(cuts);
  FloatVec variance(cuts);
  score_cuts(problem, stat.data(), variance.data(), work.pool);

  float best = 0.0f;
  int best_left = 0;
  for (size_t c = 0; c < left_size.size(); ++c) {
    if (!(variance[c] > 0.0f) && variance[c] < -0.000001) {
      diagnostic("warning: negative variace %f\n", static_cast<double>(variance[c]));
    }
    if (stat[c] > best) {
      best = stat[c];
      best_left = left_size[c];
    }
  }
  if (best_left == 0) {
    result.cut = work.tmpx[0];
    return result;
  }
  result.value = best;
  // The daughters' deaths, summed in rank order as the sweep sums them.
  float DL = 0.0f;
  float DR = totals.sums[1];
  for (int r = 0; r < best_left; ++r) {
    DL += 1.0f - work.ty[1][r];
    DR -= 1.0f - work.ty[1][r];
  }
  result.left.deaths = DL;
  result.right.deaths = DR;
  result.cut = work.tmpx[best_left - 1];
  return result;
}

float log_rank_catg(const DataSet& data, Workspace& work, const float* x, int K, const int* cases, int n,
                    float subset) {
  const NominalNode node = prepare_nominal_node(data, work, x, K, cases, n, false, kNominalExit);
  if (!node.usable()) return 0.0f;
  const long long k = static_cast<long long>(subset);
  if (k >= (1LL << (node.p - 1))) return 0.0f;  // not a subset of these categories
  const FloatVec deaths = deaths_per_slot(node, work, K, n);
  const LeftGroup left = left_group_of(node, work, deaths, k, n, 0.0f, work.tl.data());
  return logrank(left.O, work.tr.data(), work.tl.data(), work.bin.data(), node.m, node.D);
}

SplitCandidate catg_best_split2(const DataSet& data, Workspace& work, const float* x, int K, const int* cases, int n,
                                const NodeTotals& totals) {
  SplitCandidate result;
  const NominalNode node = prepare_nominal_node(data, work, x, K, cases, n, false, kNominalExit);
  if (!node.usable()) return result;
  const FloatVec deaths = deaths_per_slot(node, work, K, n);
  const long long steps = (1LL << (node.p - 1)) - 1;
  const WalkMeter meter(work, node.p, steps, node.m);

  // The walk's state is integers (the death sums are whole numbers below
  // 2^24), so stretches of it can start anywhere and run side by side.
  // Each stretch holds its left group's counts at risk while it runs: as many
  // stretches as fit the scratch budget, each at least a few steps long.
  // A walk of a few categories scores its subsets side by side instead.
  int stretches = 1;
  if (work.pool != nullptr && work.pool->size() > 1 && steps * node.m >= kParallelSubsetTimes) {
    if (steps >= 2 && node.p <= kDirectCategories && n < (1 << 24)) {
      return best_subset_directly(node, work, deaths, n, totals.sums[1], totals.sizes, steps, meter);
    }
    if (n < (1 << 23)) {
      const long long fit = std::max<long long>(1, kWalkScratch / (sizeof(int) * (node.m + 1LL)));
      stretches =
          static_cast<int>(std::max(1LL, std::min({steps / kMinStretchSteps, 4LL * work.pool->size(), fit})));
    }
  }
  std::vector<SubsetBest> found(stretches);
  std::vector<HeldOutput> held(stretches);  // diagnostics of each stretch, passed on in walk order
  const auto walk = [&](int i) {
    const long long first = 1 + steps * i / stretches;
    const long long last = steps * (i + 1) / stretches;
    if (first <= last) {
      found[i] = walk_subsets(node, work, deaths, n, totals.sums[1], totals.sizes, first, last, meter);
    }
  };
  if (stretches == 1) {
    walk(0);
  } else {
    work.pool->parallel_for(stretches, [&](int i) {
      const HoldOutput hold(held[i]);
      walk(i);
    });
  }

  SubsetBest best;
  for (int i = 0; i < stretches; ++i) {
    held[i].replay();
    if (found[i].value > best.value) best = found[i];
  }
  return subset_candidate(best);
}

}  // namespace oxlan
