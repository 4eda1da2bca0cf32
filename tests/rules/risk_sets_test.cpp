// The weighted (entry, exit] criteria against brute forces: every cut's
// log-rank statistic, and every cut's and subset's Kaplan-Meier distance from
// the daughters' product-limit curves, computed directly from their risk sets.
#include "rules/risk_sets.h"

#include "parallel/thread_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "parallel/thread_pool.h"
#include "rules/km_distance.h"
#include "rules/nominal_order.h"
#include "rules/weighted_km.h"
#include "tests/rules/node_fixture.h"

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

// The cases 0..n-1 in ascending order of x (ties in case order).
std::vector<int> sorted_by(const float* x, int n) {
  std::vector<int> sorted(static_cast<size_t>(n));
  std::iota(sorted.begin(), sorted.end(), 0);
  std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) { return x[a] < x[b]; });
  return sorted;
}

struct BruteCut {
  double value = 0.0;
  float cut = 0.0f;
};

// The largest score(cut) over the cuts 0..values-2 of covariate 0 (values
// <= cut go left) that leave min_leaf weight on each side; the first of
// equal scores (to 1e-9) wins.
template <typename Score>
BruteCut brute_best_cut(const DataSet& data, const std::vector<int>& sorted, int values, double min_leaf,
                        const Score& score) {
  const float* x = data.X[0].data();
  double total = 0.0;
  for (const int i : sorted) total += case_weight(data, i);
  BruteCut best;
  for (int v = 0; v + 1 < values; ++v) {
    const float cut = static_cast<float>(v);
    double left = 0.0;
    for (const int i : sorted) left += x[i] <= cut ? case_weight(data, i) : 0.0;
    if (left < min_leaf || total - left < min_leaf) continue;
    const double value = score(cut);
    if (value > best.value * (1 + 1e-9)) best = {value, cut};
  }
  return best;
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
    const std::vector<int> sorted = sorted_by(x, k.n);
    const auto [best, best_cut] = brute_best_cut(data, sorted, k.values, k.min_leaf, [&](float cut) {
      return weighted_log_rank_of(data, sorted.data(), k.n, [&](int i) { return x[i] <= cut; });
    });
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

// The distance between the product-limit curves of the cases that
// goes_left(i) picks and of the rest, straight from the definition: at each
// time of a death of positive weight, each side's curve steps by its own
// weighted deaths over its own weight at risk (entry < t <= exit), and the
// interval to the next such time adds its length times the curves' gap where
// both sides have someone at risk; 0 when the right side never has min_leaf
// weight at risk.
template <typename GoesLeft>
double brute_km_distance(const DataSet& data, const std::vector<int>& cases, double min_leaf,
                         const GoesLeft& goes_left) {
  std::vector<float> times;
  for (const int i : cases)
    if (case_died(data, i) && case_weight(data, i) > 0.0) times.push_back(data.y[0][i]);
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  double S[2] = {1.0, 1.0}, area = 0.0, most_right = 0.0;
  for (size_t j = 0; j < times.size(); ++j) {
    const float t = times[j];
    double at_risk[2] = {}, deaths[2] = {};
    for (const int i : cases) {
      const int side = goes_left(i) ? 0 : 1;
      if (!(case_entry(data, i) < t && t <= data.y[0][i])) continue;
      at_risk[side] += case_weight(data, i);
      if (case_died(data, i) && data.y[0][i] == t) deaths[side] += case_weight(data, i);
    }
    most_right = std::max(most_right, at_risk[1]);
    for (int side = 0; side < 2; ++side)
      if (at_risk[side] > 1e-12) S[side] *= 1.0 - deaths[side] / at_risk[side];
    if (j + 1 < times.size() && at_risk[0] > 1e-12 && at_risk[1] > 1e-12)
      area += (static_cast<double>(times[j + 1]) - t) * std::abs(S[0] - S[1]);
  }
  return most_right < min_leaf ? 0.0 : area;
}

struct KmCase {
  std::uint64_t seed;
  int n, times;
  bool entry;
  std::vector<float> weights;
  int values, min_leaf;
};

const std::vector<KmCase> kKmCases{
    {11, 60, 10, true, {}, 8, 8},           {12, 200, 40, true, {1, 2, 3}, 30, 8},
    {13, 150, 150, false, {0.5f, 1.7f, 0.0f}, 150, 5}, {14, 40, 3, true, {1}, 2, 1},
    {15, 300, 25, true, {0.25f, 4}, 12, 20}, {16, 20, 20, false, {2}, 20, 30},
    {17, 120, 30, true, {0.0f, 1, 1}, 6, 4},
    // More cuts than a block of the sweep holds.
    {18, 1400, 30, true, {1, 2.5f}, 1100, 8},
};

TEST(WeightedKmDistance, TheOrdinalCriterionFindsTheLargestDistanceOfEveryCut) {
  for (const KmCase& k : kKmCases) {
    SCOPED_TRACE(k.seed);
    const DataSet data = random_data(k.seed, k.n, k.times, k.entry, k.weights, k.values);
    const float* x = data.X[0].data();
    const std::vector<int> sorted = sorted_by(x, k.n);
    const auto [best, best_cut] = brute_best_cut(data, sorted, k.values, k.min_leaf, [&](float cut) {
      return brute_km_distance(data, sorted, k.min_leaf, [&](int i) { return x[i] <= cut; });
    });
    NodeTotals node;
    node.sizes.min_leaf = k.min_leaf;
    Workspace work;
    const SplitCandidate c = ord_best_split3_weighted(data, work, x, sorted.data(), k.n, node);
    if (best == 0.0) {
      EXPECT_FALSE(c.admissible());
      continue;
    }
    ASSERT_TRUE(c.admissible());
    EXPECT_NEAR(c.value, best, 1e-5 * best);
    EXPECT_EQ(c.cut, best_cut);
    double left_deaths = 0.0;
    for (const int i : sorted)
      if (x[i] <= c.cut && case_died(data, i)) left_deaths += case_weight(data, i);
    EXPECT_NEAR(c.left.deaths, left_deaths, 1e-4);
  }
}

// A node large enough for the sweep's blocks of cuts to run on the pool finds
// what the blocks one after the other find.
TEST(WeightedKmDistance, BlocksSideBySideFindTheSameCut) {
  const int n = 8000;
  const DataSet data = random_data(21, n, 3000, true, {1, 0.5f, 3}, 4000);
  const float* x = data.X[0].data();
  std::vector<int> sorted(n);
  std::iota(sorted.begin(), sorted.end(), 0);
  std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) { return x[a] < x[b]; });
  NodeTotals node;
  Workspace work;
  const SplitCandidate one = ord_best_split3_weighted(data, work, x, sorted.data(), n, node);
  ThreadPool pool(3);
  work.pool = &pool;
  const SplitCandidate many = ord_best_split3_weighted(data, work, x, sorted.data(), n, node);
  ASSERT_TRUE(one.admissible());
  EXPECT_EQ(many.value, one.value);
  EXPECT_EQ(many.cut, one.cut);
  EXPECT_EQ(many.left.deaths, one.left.deaths);
}

TEST(WeightedKmDistance, TheNominalCriterionFindsTheLargestDistanceOfEverySubset) {
  for (const KmCase& k : kKmCases) {
    if (k.values > 6) continue;  // the codes 0..values-1 as categories
    SCOPED_TRACE(k.seed);
    const DataSet data = random_data(k.seed, k.n, k.times, k.entry, k.weights, k.values);
    const float* x = data.X[0].data();
    std::vector<int> cases(static_cast<size_t>(k.n));
    std::iota(cases.begin(), cases.end(), 0);
    double total = 0.0;
    for (const int i : cases) total += case_weight(data, i);
    // Every set of codes going right that leaves code 0 on the left.
    double best = 0.0;
    for (unsigned right = 1; right < (1u << k.values); ++right) {
      if (right & 1u) continue;
      const auto goes_left = [&](int i) { return ((right >> static_cast<int>(x[i])) & 1u) == 0; };
      double left = 0.0;
      for (const int i : cases) left += goes_left(i) ? case_weight(data, i) : 0.0;
      if (left < k.min_leaf || total - left < k.min_leaf) continue;
      best = std::max(best, brute_km_distance(data, cases, k.min_leaf, goes_left));
    }
    NodeTotals node;
    node.sizes.min_leaf = k.min_leaf;
    Workspace work;
    const SplitCandidate c = catg_best_split3_weighted(data, work, x, k.values, cases.data(), k.n, node);
    if (best == 0.0) {
      EXPECT_FALSE(c.admissible());
      continue;
    }
    ASSERT_TRUE(c.admissible());
    EXPECT_EQ(c.cut, kCategorySetSplit);
    EXPECT_NEAR(c.value, best, 1e-5 * best);
    // The subset handed back scores what it claims.
    const double own = brute_km_distance(data, cases, k.min_leaf,
                                         [&](int i) { return !c.right_categories.test(category_slot(x[i])); });
    EXPECT_NEAR(c.value, own, 1e-5 * best);
  }
}

// Without weights and entries the weighted criteria score what the plain ones do.
TEST(WeightedKmDistance, PlainDataScoreAsThePlainCriteria) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    Random random{seed};
    std::vector<float> x, time;
    std::vector<int> died;
    for (int i = 0; i < 90; ++i) {
      x.push_back(static_cast<float>(random.below(4)));
      time.push_back(static_cast<float>(1 + random.below(30)));
      died.push_back(random.below(3) == 0 ? 0 : 1);
    }
    testing::NodeFixture f = testing::make_node(x, time, died, testing::scrambled(90, seed));
    NodeTotals node;
    node.sums = f.sums.data();
    const SplitCandidate plain = ord_best_split3(f.data, f.work, f.x(), f.sorted.data(), f.n, node);
    const SplitCandidate weighted = ord_best_split3_weighted(f.data, f.work, f.x(), f.sorted.data(), f.n, node);
    ASSERT_TRUE(plain.admissible());
    ASSERT_TRUE(weighted.admissible());
    EXPECT_NEAR(weighted.value, plain.value, 1e-5 * plain.value);
    EXPECT_EQ(weighted.cut, plain.cut);
    EXPECT_EQ(weighted.left.deaths, plain.left.deaths);
    const SplitCandidate subsets = catg_best_split3(f.data, f.work, f.x(), 4, f.cases.data(), f.n, node);
    const SplitCandidate sets = catg_best_split3_weighted(f.data, f.work, f.x(), 4, f.cases.data(), f.n, node);
    ASSERT_TRUE(subsets.admissible());
    ASSERT_TRUE(sets.admissible());
    EXPECT_NEAR(sets.value, subsets.value, 1e-5 * subsets.value);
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
