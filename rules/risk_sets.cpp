// Weighted log-rank statistics over (entry, exit] risk sets.
#include "rules/risk_sets.h"

#include <algorithm>
#include <cmath>

#include "parallel/thread_pool.h"
#include "rules/nominal_order.h"

namespace oxlan {

namespace {

// Whether the ranks serve a node of n cases.
bool by_ranks(const DataSet& data, const TimeRanks* ranks, int n) {
  return grid_from_ranks(ranks, data.n_obs, n) &&
         ranks->entry_rank.size() == (data.delayed_entry() ? static_cast<size_t>(data.n_obs) : 0);
}

// Calls position(r) for every r in [0, n): in blocks on the pool for a large
// node, each r written by one task only.
template <typename Position>
void for_each_position(ThreadPool* pool, int n, const Position& position) {
  constexpr int kBlock = 1 << 14;
  if (pool == nullptr || pool->size() == 1 || n < 2 * kBlock) {
    for (int r = 0; r < n; ++r) position(r);
    return;
  }
  pool->parallel_for((n + kBlock - 1) / kBlock, [&](int b) {
    for (int r = b * kBlock; r < std::min(n, (b + 1) * kBlock); ++r) position(r);
  });
}

// The node's distinct event times, and each case's event times at risk
// (first..end-1), from the ranks: per distinct time of the data set, the
// node's event times at or below it.
void positions_by_ranks(const DataSet& data, const int* cases, int n, const TimeRanks& ranks, ThreadPool* pool,
                        RiskSets& sets) {
  const size_t M = ranks.value.size();
  std::vector<int> below(M + 1, 0);  // first marks, then the marks of ranks 0..u-1 at below[u]
  for (int r = 0; r < n; ++r)
    if (case_died(data, cases[r])) below[static_cast<size_t>(ranks.rank[cases[r]]) + 1] = 1;
  for (size_t u = 0; u < M; ++u) {
    if (below[u + 1] != 0) sets.time.push_back(ranks.value[u]);
    below[u + 1] += below[u];
  }
  for_each_position(pool, n, [&](int r) {
    const int i = cases[r];
    sets.first[r] = data.delayed_entry() ? below[static_cast<size_t>(ranks.entry_rank[i])] : 0;
    sets.end[r] = below[static_cast<size_t>(ranks.rank[i]) + 1];
  });
}

}  // namespace

RiskSets risk_sets(const DataSet& data, const int* cases, int n, const TimeRanks* ranks, ThreadPool* pool) {
  RiskSets sets;
  const FloatVec& exit = data.y[0];
  sets.first.resize(n);
  sets.end.resize(n);
  if (by_ranks(data, ranks, n)) {
    positions_by_ranks(data, cases, n, *ranks, pool, sets);
  } else {
    for (int r = 0; r < n; ++r) {
      if (case_died(data, cases[r])) sets.time.push_back(exit[cases[r]]);
    }
    std::sort(sets.time.begin(), sets.time.end());
    sets.time.erase(std::unique(sets.time.begin(), sets.time.end()), sets.time.end());
    for_each_position(pool, n, [&](int r) {
      const int i = cases[r];
      const auto begin = std::upper_bound(sets.time.begin(), sets.time.end(), case_entry(data, i));
      const auto end = std::upper_bound(begin, sets.time.end(), exit[i]);
      sets.first[r] = static_cast<int>(begin - sets.time.begin());
      sets.end[r] = static_cast<int>(end - sets.time.begin());
    });
  }
  const size_t m = sets.time.size();
  // Weights are added at the first event time of each case's interval and
  // taken off after its last, then summed.
  std::vector<double> change(m + 1, 0.0);
  sets.deaths.assign(m, 0.0);
  for (int r = 0; r < n; ++r) {
    const int i = cases[r];
    const double w = case_weight(data, i);
    change[sets.first[r]] += w;
    change[sets.end[r]] -= w;
    if (case_died(data, i)) sets.deaths[sets.end[r] - 1] += w;
  }
  sets.at_risk.resize(m);
  double sum = 0.0;
  for (size_t j = 0; j < m; ++j) sets.at_risk[j] = sum += change[j];
  return sets;
}

std::vector<WeightedCut> weighted_cuts(const DataSet& data, const float* x, const int* sorted, int n, int max_cuts,
                                       double min_leaf, double& total) {
  std::vector<WeightedCut> cuts;
  total = 0.0;
  for (int r = 0; r < n;) {
    const float value = x[sorted[r]];
    for (; r < n && x[sorted[r]] == value; ++r) total += case_weight(data, sorted[r]);
    if (r < n) cuts.push_back({r, total});
  }
  if (max_cuts > 0 && cuts.size() > static_cast<size_t>(max_cuts)) {
    std::vector<WeightedCut> kept;
    size_t l = 0;
    for (int j = 1; j <= max_cuts; ++j) {
      const double target = j * total / (max_cuts + 1.0);
      // The targets ascend, so the nearest cut never moves left.
      while (l + 1 < cuts.size() && std::abs(cuts[l + 1].left - target) < std::abs(cuts[l].left - target)) ++l;
      if (kept.empty() || kept.back().end != cuts[l].end) kept.push_back(cuts[l]);
    }
    cuts.swap(kept);
  }
  std::erase_if(cuts, [&](const WeightedCut& c) { return c.left < min_leaf || total - c.left < min_leaf; });
  return cuts;
}

RiskSets node_risk_sets(const DataSet& data, const int* cases, int n, const TimeRanks* ranks, ThreadPool* pool) {
  RiskSets listed = risk_sets(data, cases, n, ranks, pool);
  RiskSets sets;
  sets.time = std::move(listed.time);
  sets.at_risk = std::move(listed.at_risk);
  sets.deaths = std::move(listed.deaths);
  sets.first.assign(static_cast<size_t>(data.n_obs), 0);
  sets.end.assign(static_cast<size_t>(data.n_obs), 0);
  for (int r = 0; r < n; ++r) {
    sets.first[static_cast<size_t>(cases[r])] = listed.first[static_cast<size_t>(r)];
    sets.end[static_cast<size_t>(cases[r])] = listed.end[static_cast<size_t>(r)];
  }
  return sets;
}

RiskSets listed_risk_sets(const DataSet& data, const Workspace& work, const int* cases, int n) {
  if (work.risk == nullptr) return risk_sets(data, cases, n);
  const RiskSets& node = *work.risk;
  RiskSets sets{node.time, node.at_risk, node.deaths, std::vector<int>(static_cast<size_t>(n)),
                std::vector<int>(static_cast<size_t>(n))};
  for (int r = 0; r < n; ++r) {
    sets.first[static_cast<size_t>(r)] = node.first[static_cast<size_t>(cases[r])];
    sets.end[static_cast<size_t>(r)] = node.end[static_cast<size_t>(cases[r])];
  }
  return sets;
}

CategoryRisks category_risks(const DataSet& data, const RiskSets& sets, const float* x, const int* cases, int n,
                             bool deaths_by_time) {
  CategoryRisks c;
  c.present = present_categories(x, cases, n);
  const size_t p = static_cast<size_t>(c.present.count());
  const size_t m = sets.time.size();
  c.at_risk.assign(p, std::vector<double>(m + 1, 0.0));
  if (deaths_by_time) c.deaths_at.assign(p, std::vector<double>(m, 0.0));
  c.died.assign(p, 0.0);
  c.weight.assign(p, 0.0);
  for (int r = 0; r < n; ++r) {
    const int i = cases[r];
    const size_t k = static_cast<size_t>(c.present.of(x[i]));
    const double w = case_weight(data, i);
    c.at_risk[k][static_cast<size_t>(sets.first[r])] += w;  // changes, summed below
    c.at_risk[k][static_cast<size_t>(sets.end[r])] -= w;
    c.weight[k] += w;
    c.total += w;
    if (case_died(data, i) && w > 0.0) {
      if (deaths_by_time) c.deaths_at[k][static_cast<size_t>(sets.end[r] - 1)] += w;
      c.died[k] += w;
      c.all_deaths += w;
    }
  }
  for (std::vector<double>& category : c.at_risk) {
    double sum = 0.0;
    for (double& a : category) a = sum += a;
    category.pop_back();
  }
  return c;
}

PresentCategories present_categories(const float* x, const int* cases, int n) {
  PresentCategories present;
  present.position.assign(NOMINAL_SLOTS, -1);
  for (int r = 0; r < n; ++r) {
    const size_t s = static_cast<size_t>(category_slot(x[cases[r]]));
    if (present.position[s] < 0) {
      present.position[s] = 0;
      present.slots.push_back(static_cast<int>(s));
    }
  }
  std::sort(present.slots.begin(), present.slots.end());
  for (int k = 0; k < present.count(); ++k) present.position[static_cast<size_t>(present.slots[k])] = k;
  return present;
}

CategorySet PresentCategories::right_of(const std::vector<bool>& in_left) const {
  CategorySet right;
  for (int k = 0; k < count(); ++k)
    if (!in_left[static_cast<size_t>(k)]) right.set(static_cast<size_t>(slots[k]));
  return right;
}

bool too_few_events(const RiskSets& sets) {
  int times = 0;
  double deaths = 0.0;
  for (const double d : sets.deaths) {
    times += d > 0.0 ? 1 : 0;
    deaths += d;
  }
  return times <= 1 || deaths <= 1.0;
}

double weighted_log_rank(const RiskSets& sets, double O, const std::vector<double>& left) {
  if (too_few_events(sets)) return 0.0;
  double S = O, V = 0.0;
  for (size_t j = 0; j < sets.time.size(); ++j) {
    const double N = sets.at_risk[j], D = sets.deaths[j], L = left[j];
    if (N <= 0.0 || D == 0.0) continue;
    S -= D * L / N;
    if (N > 1.0) V += D * (N - D) * L * (N - L) / (N * N * (N - 1.0));
  }
  // Rounding can leave a left group that holds all or none of a risk set a
  // tiny variance of either sign; such a division has none.
  return V > 1e-12 ? S * S / V : 0.0;
}

namespace {

// The daughters' weighted deaths of the best division, for the growing loop.
void set_deaths(SplitCandidate& c, double left, double all) {
  c.left.deaths = static_cast<float>(left);
  c.right.deaths = static_cast<float>(all - left);
}

// Fenwick tree of sums over positions 0..size-1.
class Fenwick {
 public:
  explicit Fenwick(size_t size) : sum_(size + 1, 0.0) {}
  void add(size_t at, double value) {
    for (size_t i = at + 1; i < sum_.size(); i += i & (~i + 1)) sum_[i] += value;
  }
  double before(size_t end) const {  // positions 0..end-1
    double total = 0.0;
    for (size_t i = end; i > 0; i -= i & (~i + 1)) total += sum_[i];
    return total;
  }

 private:
  std::vector<double> sum_;
};

// The left group's terms of the statistic as cases join it, in O(log m) a
// case: E = sum a_j L_j and V = sum c_j L_j / N_j - sum b_j L_j^2, with
// a = D / N, c = D (N - D) / (N - 1) (0 where N <= 1), b = c / N^2 and L_j
// the left weight at risk at event time j. A case adds its weight w to L_j
// for j in [first, end): the linear sums move by w times a prefix sum, the
// square by 2 w sum b_j L_j + w^2 sum b_j over the range, where sum b_j L_j
// over j < x is B_x sum_{k<x} d_k - sum_{k<x} d_k B_k for the differences d
// of L and the prefix sums B of b.
class LeftTerms {
 public:
  explicit LeftTerms(const RiskSets& sets)
      : a_(sets.time.size() + 1, 0.0), c_(a_.size(), 0.0), b_(a_.size(), 0.0), d_(sets.time.size()),
        db_(sets.time.size()) {
    for (size_t j = 0; j < sets.time.size(); ++j) {
      const double N = sets.at_risk[j], D = sets.deaths[j];
      const double a = N > 0.0 ? D / N : 0.0;
      const double c = N > 1.0 ? D * (N - D) / (N - 1.0) : 0.0;
      a_[j + 1] = a_[j] + a;
      c_[j + 1] = c_[j] + (N > 1.0 ? c / N : 0.0);
      b_[j + 1] = b_[j] + (N > 1.0 ? c / (N * N) : 0.0);
    }
  }

  void add(int first, int end, double w) {
    if (first >= end) return;
    const size_t lo = static_cast<size_t>(first), hi = static_cast<size_t>(end);
    expected_ += w * (a_[hi] - a_[lo]);
    linear_ += w * (c_[hi] - c_[lo]);
    square_ += 2.0 * w * (weighted_before(hi) - weighted_before(lo)) + w * w * (b_[hi] - b_[lo]);
    d_.add(lo, w);
    db_.add(lo, w * b_[lo]);
    if (hi < d_size()) {
      d_.add(hi, -w);
      db_.add(hi, -w * b_[hi]);
    }
  }

  double expected() const { return expected_; }
  double variance() const { return linear_ - square_; }
  // The variance's scale, for telling rounding from a variance.
  double scale() const { return linear_; }

 private:
  size_t d_size() const { return a_.size() - 1; }
  double weighted_before(size_t x) const { return b_[x] * d_.before(x) - db_.before(x); }

  std::vector<double> a_, c_, b_;  // prefix sums of a, c / N and b
  Fenwick d_, db_;                 // differences of L, and those times B
  double expected_ = 0.0, linear_ = 0.0, square_ = 0.0;
};

}  // namespace

SplitCandidate ord_best_split2_weighted(const DataSet& data, Workspace& work, const float* x, const int* sorted,
                                        int n, const NodeTotals& node) {
  SplitCandidate result;
  const RiskSets sets = listed_risk_sets(data, work, sorted, n);
  if (too_few_events(sets)) return result;
  double total = 0.0, all_deaths = 0.0;
  for (int r = 0; r < n; ++r)
    if (case_died(data, sorted[r])) all_deaths += case_weight(data, sorted[r]);
  const std::vector<WeightedCut> cuts =
      weighted_cuts(data, x, sorted, n, work.state().settings.max_cuts, node.sizes.min_leaf, total);
  LeftTerms left(sets);
  double O = 0.0, best = 0.0, best_deaths = 0.0;
  int r = 0;
  for (const WeightedCut& cut : cuts) {
    // The cases up to the cut join the left group.
    for (; r < cut.end; ++r) {
      const int i = sorted[r];
      const double w = case_weight(data, i);
      left.add(sets.first[r], sets.end[r], w);
      if (case_died(data, i)) O += w;
    }
    const float value = x[sorted[cut.end - 1]];
    const double V = left.variance();
    if (!(V > 1e-9 * left.scale()) || !(V > 1e-12)) continue;
    const double S = O - left.expected();
    const double stat = S * S / V;
    if (stat > best) {
      best = stat;
      best_deaths = O;
      result.value = static_cast<float>(stat);
      result.cut = value;
    }
  }
  if (result.admissible()) set_deaths(result, best_deaths, all_deaths);
  return result;
}

SplitCandidate catg_best_split2_weighted(const DataSet& data, Workspace& work, const float* x, int, const int* cases,
                                         int n, const NodeTotals& node) {
  SplitCandidate result;
  const RiskSets sets = listed_risk_sets(data, work, cases, n);
  const size_t m = sets.time.size();
  // The categories present, with their at-risk weights, deaths and total weight.
  const CategoryRisks c = category_risks(data, sets, x, cases, n, false);
  const PresentCategories& present = c.present;
  const int p = present.count();
  if (p < 2) return result;
  const std::vector<std::vector<double>>& at_risk = c.at_risk;
  const std::vector<double>& deaths = c.died;
  const std::vector<double>& weight = c.weight;
  const double total = c.total, all_deaths = c.all_deaths;
  const double min_leaf = node.sizes.min_leaf;
  std::vector<double> left = at_risk[0];
  double O = deaths[0], w_left = weight[0], best = 0.0, best_deaths = 0.0;
  walk_divisions(
      p,
      [&](int k, double sign) {
        for (size_t j = 0; j < m; ++j) left[j] += sign * at_risk[k][j];
        O += sign * deaths[k];
        w_left += sign * weight[k];
      },
      [&](const std::vector<bool>& in_left) {
        if (w_left < min_leaf || total - w_left < min_leaf) return;
        const double stat = weighted_log_rank(sets, O, left);
        if (stat > best) {
          best = stat;
          best_deaths = O;
          result.value = static_cast<float>(stat);
          result.cut = kCategorySetSplit;
          result.right_categories = present.right_of(in_left);
        }
      });
  if (result.admissible()) set_deaths(result, best_deaths, all_deaths);
  return result;
}

}  // namespace oxlan
