// The weighted (entry, exit] log-rank criterion against a brute force: every
// cut's statistic computed directly from its risk sets.
#include "rules/risk_sets.h"

#include "parallel/thread_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

namespace oxlan {
namespace {

struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
};

// n records with times on a grid of `times` values, entries below them (or
// none), weights from `weights` (empty: none) and a covariate of `values` values.
DataSet random_data(std::uint64_t seed, int n, int times, bool entry, const std::vector<float>& weights, int values) {
  Random random{seed};
  DataSet data;
  data.n_obs = n;
  data.n_out = 2;
  data.y.assign(2, FloatVec(n));
  data.X.assign(1, FloatVec(n));
  for (int i = 0; i < n; ++i) {
    data.y[0][i] = static_cast<float>(1 + random.below(times));
    data.y[1][i] = random.below(3) == 0 ? 1.0f : 0.0f;
    if (entry) data.entry.push_back(static_cast<float>(random.below(static_cast<int>(data.y[0][i]))));
    if (!weights.empty()) data.weight.push_back(weights[static_cast<size_t>(random.below(static_cast<int>(weights.size())))]);
    data.X[0][i] = static_cast<float>(random.below(values));
  }
  return data;
}

TEST(WeightedLogRank, TheCriterionFindsTheLargestStatisticOfEveryCut) {
  struct Case {
    std::uint64_t seed;
    int n, times;
    bool entry;
    std::vector<float> weights;
    int values, min_leaf;
  };
  const std::vector<Case> cases{
      {1, 60, 10, true, {}, 8, 8},          {2, 200, 40, true, {1, 2, 3}, 30, 8},
      {3, 150, 150, false, {0.5f, 1.7f, 0.0f}, 150, 5}, {4, 40, 3, true, {1}, 2, 1},
      {5, 300, 25, true, {0.25f, 4}, 12, 20}, {6, 20, 20, false, {2}, 20, 30},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.seed);
    const DataSet data = random_data(k.seed, k.n, k.times, k.entry, k.weights, k.values);
    const float* x = data.X[0].data();
    std::vector<int> sorted(static_cast<size_t>(k.n));
    std::iota(sorted.begin(), sorted.end(), 0);
    std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) { return x[a] < x[b]; });
    double best = 0.0;
    float best_cut = 0.0f;
    double total = 0.0;
    for (const int i : sorted) total += case_weight(data, i);
    for (int v = 0; v + 1 < k.values; ++v) {
      const float cut = static_cast<float>(v);
      double left = 0.0;
      for (const int i : sorted) left += x[i] <= cut ? case_weight(data, i) : 0.0;
      if (left < k.min_leaf || total - left < k.min_leaf) continue;
      const double stat = weighted_log_rank_of(data, sorted.data(), k.n, [&](int i) { return x[i] <= cut; });
      if (stat > best * (1 + 1e-9)) {
        best = stat;
        best_cut = cut;
      }
    }
    NodeTotals node;
    node.sizes.min_leaf = k.min_leaf;
    Workspace work;
    const SplitCandidate c = ord_best_split2_weighted(data, work, x, sorted.data(), k.n, node);
    if (best == 0.0) {
      EXPECT_FALSE(c.admissible());
      continue;
    }
    ASSERT_TRUE(c.admissible());
    EXPECT_NEAR(c.value, best, 1e-5 * best);
    EXPECT_EQ(c.cut, best_cut);
  }
}

// The risk sets from the fit's time ranks (a node holding a good share of
// the distinct times), on the pool or not, are those of the sorting path:
// every node and subset of cases, with entries (one at an event time) or
// without, ties in time and weights 0.
TEST(WeightedLogRank, RiskSetsFromTheTimeRanksAreThoseOfTheSort) {
  ThreadPool pool(3);
  for (const bool entry : {false, true}) {
    SCOPED_TRACE(entry ? "entry" : "no entry");
    const DataSet data = random_data(7, 70000, 900, entry, {0.0f, 1.5f, 2.0f}, 5);
    TimeRanks ranks;
    rank_times(data, &pool, ranks);
    ASSERT_EQ(ranks.entry_rank.size(), entry ? data.y[0].size() : 0u);
    std::vector<int> every(static_cast<size_t>(data.n_obs)), some;
    std::iota(every.begin(), every.end(), 0);
    for (int i = 0; i < data.n_obs; i += 3) some.push_back(i);
    for (const std::vector<int>* cases : {&every, &some}) {
      const int n = static_cast<int>(cases->size());
      ASSERT_TRUE(grid_from_ranks(&ranks, data.n_obs, n));
      const RiskSets sorted = risk_sets(data, cases->data(), n);
      for (ThreadPool* p : {static_cast<ThreadPool*>(nullptr), &pool}) {
        const RiskSets ranked = risk_sets(data, cases->data(), n, &ranks, p);
        EXPECT_EQ(ranked.time, sorted.time);
        EXPECT_EQ(ranked.first, sorted.first);
        EXPECT_EQ(ranked.end, sorted.end);
        EXPECT_EQ(ranked.at_risk, sorted.at_risk);
        EXPECT_EQ(ranked.deaths, sorted.deaths);
      }
    }
  }
}

}  // namespace
}  // namespace oxlan
