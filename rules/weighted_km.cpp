// The Kaplan-Meier distance over weighted (entry, exit] risk sets.
#include "rules/weighted_km.h"

#include <algorithm>
#include <cmath>

#include "parallel/thread_pool.h"
#include "rules/nominal_order.h"

namespace oxlan {

namespace {

// A side of a risk set holds nobody when its weight is what rounding leaves
// of sums and differences of the weights.
bool nobody(double side, double all) { return side <= 1e-9 * all; }

// The daughters' weighted deaths of the best division, for the growing loop.
void set_deaths(SplitCandidate& c, double left, double all) {
  c.left.deaths = static_cast<float>(left);
  c.right.deaths = static_cast<float>(all - left);
}

double deaths_of(const DataSet& data, const int* cases, int n) {
  double d = 0.0;
  for (int r = 0; r < n; ++r)
    if (case_died(data, cases[r])) d += case_weight(data, cases[r]);
  return d;
}

}  // namespace

RiskSets km_risk_sets(const DataSet& data, const Workspace& work, const int* cases, int n) {
  RiskSets all = listed_risk_sets(data, work, cases, n);
  // Event times whose deaths all weigh 0 are no event times of the copies the
  // weights stand for: renumber the others, and each case's range with them.
  const size_t m = all.time.size();
  std::vector<int> kept_before(m + 1, 0);
  for (size_t j = 0; j < m; ++j) kept_before[j + 1] = kept_before[j] + (all.deaths[j] > 0.0 ? 1 : 0);
  if (kept_before[m] == static_cast<int>(m)) return all;
  RiskSets sets;
  for (size_t j = 0; j < m; ++j) {
    if (!(all.deaths[j] > 0.0)) continue;
    sets.time.push_back(all.time[j]);
    sets.at_risk.push_back(all.at_risk[j]);
    sets.deaths.push_back(all.deaths[j]);
  }
  sets.first.resize(all.first.size());
  sets.end.resize(all.end.size());
  for (size_t r = 0; r < all.first.size(); ++r) {
    sets.first[r] = kept_before[static_cast<size_t>(all.first[r])];
    sets.end[r] = kept_before[static_cast<size_t>(all.end[r])];
  }
  return sets;
}

double weighted_km_distance(const RiskSets& sets, const std::vector<double>& left,
                            const std::vector<double>& left_deaths, double min_leaf) {
  const size_t m = sets.time.size();
  double SL = 1.0, SR = 1.0, area = 0.0, most_right = 0.0;
  for (size_t j = 0; j < m; ++j) {
    const double N = sets.at_risk[j], L = left[j], R = N - L;
    most_right = std::max(most_right, R);
    // The last event time opens no interval.
    if (j + 1 == m) break;
    // Each curve steps wherever its side has someone at risk; with delayed
    // entry a side may have nobody at one time and cases again later.
    const bool left_at_risk = !nobody(L, N), right_at_risk = !nobody(R, N);
    if (left_at_risk) SL *= std::max(0.0, 1.0 - left_deaths[j] / L);
    if (right_at_risk) SR *= std::max(0.0, 1.0 - (sets.deaths[j] - left_deaths[j]) / R);
    if (left_at_risk && right_at_risk)
      area += (static_cast<double>(sets.time[j + 1]) - sets.time[j]) * std::fabs(SL - SR);
  }
  return most_right < min_leaf ? 0.0 : area;
}

namespace {

// Cuts per block of the all-cuts sweep: their curves, areas and weights stay
// in the cache while the block sees every event time. Blocks side by side are
// smaller, down to kMinBlockCuts, so that a few cuts (a cut limit) still fill
// the pool; each block walks the node's lists of changes once.
constexpr int kBlockCuts = 1024;
constexpr int kMinBlockCuts = 64;
// Cut-times below which the sweep stays on the calling thread.
constexpr long long kParallelWork = 1LL << 21;

// The all-cuts sweep of an ordinal node: cuts c = 0..cuts-1 by growing left
// group, and per event time k the weight changes of the left groups and the
// deaths, each as (first cut holding the case, weight), first cuts ascending.
// The left group of cut c holds a case exactly when c >= its first cut.
struct CutSweep {
  const RiskSets* sets = nullptr;
  int cuts = 0;
  double min_leaf = 0.0;
  std::vector<int> change_start, death_start;  // [m + 1]
  std::vector<int> change_cut, death_cut;
  std::vector<double> change_weight, death_weight;
};

// One event time for the cuts a..b-1 of a block, which all have dl left and
// dr right deaths there; last: the time opens no interval. Left weights grow
// with the cut and right ones shrink, so the cuts with someone at risk on
// both sides are one range, where the curves and areas move; a side without
// deaths here would multiply its curve by exactly 1. The other cuts' curves
// step only where a side with someone at risk has deaths: with delayed entry
// a side may have nobody at one time and cases again later.
[[gnu::always_inline]] inline void advance_cuts(int a, int b, double N, double dl, double dr, double dt, bool last,
                                                const double* __restrict L, double* __restrict SL,
                                                double* __restrict SR, double* __restrict area,
                                                double* __restrict most_right) {
  for (int c = a; c < b; ++c) most_right[c] = std::max(most_right[c], N - L[c]);
  if (last) return;
  int lo = a, hi = b;
  while (lo < hi && nobody(L[lo], N)) ++lo;
  while (hi > lo && nobody(N - L[hi - 1], N)) --hi;
  // Outside the range one side has nobody at risk: only the other's curve steps.
  if (dl > 0.0)
    for (int c = hi; c < b; ++c)
      if (!nobody(L[c], N)) SL[c] *= std::max(0.0, 1.0 - dl / L[c]);
  if (dr > 0.0)
    for (int c = a; c < lo; ++c)
      if (!nobody(N - L[c], N)) SR[c] *= std::max(0.0, 1.0 - dr / (N - L[c]));
  if (dr == 0.0) {
    for (int c = lo; c < hi; ++c) {
      SL[c] *= std::max(0.0, 1.0 - dl / L[c]);
      area[c] += dt * std::fabs(SL[c] - SR[c]);
    }
  } else if (dl == 0.0) {
    for (int c = lo; c < hi; ++c) {
      SR[c] *= std::max(0.0, 1.0 - dr / (N - L[c]));
      area[c] += dt * std::fabs(SL[c] - SR[c]);
    }
  } else {
    for (int c = lo; c < hi; ++c) {
      SL[c] *= std::max(0.0, 1.0 - dl / L[c]);
      SR[c] *= std::max(0.0, 1.0 - dr / (N - L[c]));
      area[c] += dt * std::fabs(SL[c] - SR[c]);
    }
  }
}

// score[c] = the distance of cut c, for the cuts c0..c1-1.
[[gnu::always_inline]] inline void score_cut_block(const CutSweep& s, int c0, int c1, double* score) {
  const RiskSets& sets = *s.sets;
  const int B = c1 - c0;
  const int m = static_cast<int>(sets.time.size());
  std::vector<double> L(B, 0.0), SL(B, 1.0), SR(B, 1.0), area(B, 0.0), most_right(B, 0.0);
  for (int k = 0; k < m; ++k) {
    // The left groups gain the cases entering at t_k and lose those last at
    // risk before it: a change from first cut f on holds for the cuts >= f.
    double acc = 0.0;
    int a = 0;
    for (int q = s.change_start[k]; q < s.change_start[k + 1]; ++q) {
      const int f = std::clamp(s.change_cut[q] - c0, 0, B);
      for (int c = a; c < f; ++c) L[c] += acc;
      a = f;
      acc += s.change_weight[q];
    }
    if (acc != 0.0)
      for (int c = a; c < B; ++c) L[c] += acc;
    // The left deaths at t_k are constant between the first cuts of successive deaths.
    const double N = sets.at_risk[k], D = sets.deaths[k];
    const double dt = k + 1 < m ? static_cast<double>(sets.time[k + 1]) - sets.time[k] : 0.0;
    double dl = 0.0;
    a = 0;
    for (int q = s.death_start[k]; q < s.death_start[k + 1]; ++q) {
      const int f = std::clamp(s.death_cut[q] - c0, 0, B);
      if (f > a)
        advance_cuts(a, f, N, dl, D - dl, dt, k + 1 == m, L.data(), SL.data(), SR.data(), area.data(),
                     most_right.data());
      a = std::max(a, f);
      dl += s.death_weight[q];
    }
    if (a < B)
      advance_cuts(a, B, N, dl, D - dl, dt, k + 1 == m, L.data(), SL.data(), SR.data(), area.data(), most_right.data());
  }
  for (int c = 0; c < B; ++c) score[c0 + c] = most_right[c] < s.min_leaf ? 0.0 : area[c];
}

// The same loops compiled twice, chosen at run time, as the plain sweep's
// (rules/km_sweep.cpp): with AVX2 where the processor has it (no FMA, so the
// rounding is the portable build's), and for the baseline instruction set.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void score_cut_block_avx2(const CutSweep& s, int c0, int c1, double* score) {
  score_cut_block(s, c0, c1, score);
}
#endif

void score_cut_block_portable(const CutSweep& s, int c0, int c1, double* score) { score_cut_block(s, c0, c1, score); }

void score_cuts(const CutSweep& s, int c0, int c1, double* score) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    score_cut_block_avx2(s, c0, c1, score);
    return;
  }
#endif
  score_cut_block_portable(s, c0, c1, score);
}

}  // namespace

SplitCandidate ord_best_split3_weighted(const DataSet& data, Workspace& work, const float* x, const int* sorted, int n,
                                        const NodeTotals& node) {
  SplitCandidate result;
  const RiskSets sets = km_risk_sets(data, work, sorted, n);
  const int m = static_cast<int>(sets.time.size());
  if (m < 2) return result;
  double total = 0.0;
  CutSweep sweep;
  sweep.sets = &sets;
  sweep.min_leaf = node.sizes.min_leaf;
  const std::vector<WeightedCut> cuts =
      weighted_cuts(data, x, sorted, n, work.state().settings.max_cuts, sweep.min_leaf, total);
  sweep.cuts = static_cast<int>(cuts.size());
  if (sweep.cuts == 0) return result;
  // Each case's first cut, and the lists of changes and deaths by event time
  // (counted, then filled in rank order, so that first cuts ascend in each).
  sweep.change_start.assign(m + 2, 0);
  sweep.death_start.assign(m + 2, 0);
  std::vector<int> first_cut(n, sweep.cuts);
  for (int r = 0, c = 0; r < n; ++r) {
    while (c < sweep.cuts && cuts[c].end <= r) ++c;
    first_cut[r] = c;
    if (c == sweep.cuts || sets.first[r] >= sets.end[r]) continue;
    ++sweep.change_start[sets.first[r] + 1];
    if (sets.end[r] < m) ++sweep.change_start[sets.end[r] + 1];
    if (case_died(data, sorted[r]) && case_weight(data, sorted[r]) > 0.0) ++sweep.death_start[sets.end[r]];
  }
  for (int k = 0; k <= m; ++k) {
    sweep.change_start[k + 1] += sweep.change_start[k];
    sweep.death_start[k + 1] += sweep.death_start[k];
  }
  sweep.change_cut.resize(sweep.change_start[m + 1]);
  sweep.change_weight.resize(sweep.change_cut.size());
  sweep.death_cut.resize(sweep.death_start[m + 1]);
  sweep.death_weight.resize(sweep.death_cut.size());
  {
    std::vector<int> next_change(sweep.change_start.begin(), sweep.change_start.end() - 1);
    std::vector<int> next_death(sweep.death_start.begin(), sweep.death_start.end() - 1);
    for (int r = 0; r < n; ++r) {
      if (first_cut[r] == sweep.cuts || sets.first[r] >= sets.end[r]) continue;
      const double w = case_weight(data, sorted[r]);
      const auto change = [&](int k, double dw) {
        const int q = next_change[k]++;
        sweep.change_cut[q] = first_cut[r];
        sweep.change_weight[q] = dw;
      };
      change(sets.first[r], w);
      if (sets.end[r] < m) change(sets.end[r], -w);
      if (case_died(data, sorted[r]) && w > 0.0) {
        const int q = next_death[sets.end[r] - 1]++;
        sweep.death_cut[q] = first_cut[r];
        sweep.death_weight[q] = w;
      }
    }
  }
  sweep.death_start.pop_back();
  sweep.change_start.pop_back();

  std::vector<double> score(cuts.size());
  // Blocks of cuts score the same floats however they are cut and threaded:
  // each cut sums its own changes in list order.
  ThreadPool* pool = work.pool;
  const bool side_by_side =
      pool != nullptr && pool->size() > 1 && static_cast<long long>(sweep.cuts) * m >= kParallelWork;
  const int per_block =
      side_by_side ? std::clamp((sweep.cuts + 4 * pool->size() - 1) / (4 * pool->size()), kMinBlockCuts, kBlockCuts)
                   : kBlockCuts;
  const int blocks = (sweep.cuts + per_block - 1) / per_block;
  const auto block = [&](int b) {
    score_cuts(sweep, b * per_block, std::min(sweep.cuts, (b + 1) * per_block), score.data());
  };
  if (side_by_side && blocks > 1) {
    pool->parallel_for(blocks, block);
  } else {
    for (int b = 0; b < blocks; ++b) {
      if (pool != nullptr) pool->check_cancel();
      block(b);
    }
  }

  // The first strictly largest distance, in cut order.
  int best = -1;
  for (int c = 0; c < sweep.cuts; ++c)
    if (score[c] > (best < 0 ? 0.0 : score[best])) best = c;
  if (best < 0) return result;
  double left_deaths = 0.0;
  for (int r = 0; r < cuts[best].end; ++r)
    if (case_died(data, sorted[r])) left_deaths += case_weight(data, sorted[r]);
  result.value = static_cast<float>(score[best]);
  result.cut = x[sorted[cuts[best].end - 1]];
  set_deaths(result, left_deaths, deaths_of(data, sorted, n));
  return result;
}

SplitCandidate catg_best_split3_weighted(const DataSet& data, Workspace& work, const float* x, int, const int* cases,
                                         int n, const NodeTotals& node) {
  SplitCandidate result;
  const RiskSets sets = km_risk_sets(data, work, cases, n);
  const size_t m = sets.time.size();
  if (m < 2) return result;
  // Per category: its weight at risk and its weighted deaths at each event
  // time, its deaths and its weight.
  const CategoryRisks c = category_risks(data, sets, x, cases, n, true);
  const PresentCategories& present = c.present;
  const int p = present.count();
  if (p < 2) return result;
  const std::vector<std::vector<double>>& at_risk = c.at_risk;
  const std::vector<std::vector<double>>& deaths = c.deaths_at;
  const std::vector<double>& weight = c.weight;
  const std::vector<double>& died = c.died;
  const double total = c.total, all_deaths = c.all_deaths;
  const double min_leaf = node.sizes.min_leaf;
  std::vector<double> left = at_risk[0], left_deaths = deaths[0];
  double O = died[0], w_left = weight[0], best = 0.0, best_deaths = 0.0;
  walk_divisions(
      p,
      [&](int k, double sign) {
        for (size_t j = 0; j < m; ++j) {
          left[j] += sign * at_risk[k][j];
          left_deaths[j] += sign * deaths[k][j];
        }
        O += sign * died[k];
        w_left += sign * weight[k];
      },
      [&](const std::vector<bool>& in_left) {
        if (w_left < min_leaf || total - w_left < min_leaf) return;
        const double v = weighted_km_distance(sets, left, left_deaths, min_leaf);
        if (v > best) {
          best = v;
          best_deaths = O;
          result.value = static_cast<float>(v);
          result.cut = kCategorySetSplit;
          result.right_categories = present.right_of(in_left);
        }
      });
  if (result.admissible()) set_deaths(result, best_deaths, all_deaths);
  return result;
}

}  // namespace oxlan
