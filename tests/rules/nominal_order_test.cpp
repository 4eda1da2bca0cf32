// The ordered nominal search against a brute force: on random nodes, the
// categories are ordered by a direct O - E (per event time, d_k nL_k / n_k),
// and each of the p - 1 cuts of that order is scored by the exact subset
// search on a two-category recoding of the node (one candidate, so its value
// is the method's criterion of that division). The ordered search must pick
// the first best cut and report its value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "data/dataset.h"
#include "data/derived.h"
#include "data/normalization.h"
#include "rules/km_distance.h"
#include "rules/likelihood.h"
#include "rules/log_rank.h"
#include "rules/nominal_order.h"
#include "rules/normalized.h"
#include "tree/method.h"
#include "tree/split_search.h"

namespace oxlan {
namespace {

struct RandomNode {
  DataSet data;          // row 0: the nominal covariate; row 1: the two-category recoding
  FitState exact, ordered;
  IntVec cases;          // the node's case list, shuffled
  int K = 0;             // codes 0..K-1
};

// n cases with `levels` categories (codes spread over 0..3*levels, some
// missing), tied times and about a third censored.
RandomNode random_node(std::mt19937& rng, int n, int levels, int method) {
  const auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  RandomNode node;
  DataSet& d = node.data;
  d.n_obs = n;
  d.n_out = 2;
  d.n_meas = d.n_meas0 = 2;
  d.n_class = {1, 2};
  d.y.assign(2, FloatVec(n));
  d.X.assign(2, FloatVec(n, 0.0f));
  d.indi.assign(2, FlagVec(n, 0));
  d.catg = {2, 2, 0, 0};
  d.var_to_var = {0, 1, 0, 1};
  std::vector<float> effect(levels);
  for (float& e : effect) e = static_cast<float>(uniform(1, 6));
  for (int i = 0; i < n; ++i) {
    const int level = uniform(0, levels - 1);
    d.X[0][i] = level == 0 && levels > 3 ? MISSING_CODE : static_cast<float>(level * 3 % (3 * levels));
    d.y[0][i] = static_cast<float>(uniform(1, 12) * effect[level]);
    d.y[1][i] = uniform(0, 2) == 0 ? 1.0f : 0.0f;
    if (d.X[0][i] >= 0) node.K = std::max(node.K, static_cast<int>(d.X[0][i]) + 1);
  }
  d.maxcatg = {node.K, 2, 0, 0};
  node.exact.rules.min_leaf = uniform(1, 10);
  node.exact.rules.min_split = 2 * node.exact.rules.min_leaf;
  if (method >= 4) prepare_normalization(method, d, node.exact.norm);
  node.ordered = node.exact;
  node.ordered.rules.nominal_order = true;
  for (int c = 0; c < n; ++c)
    if (uniform(0, 4) != 0) node.cases.push_back(c);
  std::shuffle(node.cases.begin(), node.cases.end(), rng);
  return node;
}

// What a nominal criterion hands back.
struct Result {
  float value = 0.0f;
  float subset = 0.0f;
  bool found = true;  // an admissible division was found
};

// The method's nominal criterion on row `row` of the node.
Result criterion(int method, const RandomNode& node, const FitState& fit, int row, int K, CategorySet* right) {
  const DataSet& d = node.data;
  Workspace work;
  allocate_work(d, work);
  work.fit = &fit;
  const int n = static_cast<int>(node.cases.size());
  // The node's sums: [0] time, [1] deaths, [2] sum of squared times.
  FloatVec sums(4, 0.0f);
  for (const int c : node.cases) {
    sums[0] += d.y[0][c];
    sums[1] += 1.0f - d.y[1][c];
  }
  FloatVec squares(4, 0.0f);
  for (const int c : node.cases) {
    squares[0] += d.y[0][c];
    squares[2] += d.y[0][c] * d.y[0][c];
  }
  const float* x = d.X[row].data();
  const int* cases = node.cases.data();
  const NodeTotals totals{method >= 4 ? squares.data() : sums.data(), 1e10f, {fit.rules.min_leaf}};
  const SplitCandidate c = nominal_candidate(method_info(method), d, work, x, K, cases, n, totals);
  if (right != nullptr) *right = c.right_categories;
  Result r;
  r.value = c.value;
  r.subset = c.cut;
  r.found = c.admissible();
  return r;
}

// The present slots by ascending O - E, computed per event time; ties by slot.
std::vector<int> brute_order(const RandomNode& node) {
  const DataSet& d = node.data;
  std::map<float, std::pair<int, int>> at_time;  // time -> deaths, cases with that time
  std::map<int, std::vector<int>> of_slot;
  for (const int c : node.cases) {
    at_time[d.y[0][c]].first += d.y[1][c] == 0.0f;
    ++at_time[d.y[0][c]].second;
    of_slot[category_slot(d.X[0][c])].push_back(c);
  }
  std::vector<std::pair<double, int>> keyed;
  for (const auto& [slot, members] : of_slot) {
    double excess = 0.0;
    for (const int c : members) excess += d.y[1][c] == 0.0f;
    int later = static_cast<int>(node.cases.size());  // cases at risk at the current time
    for (const auto& [t, counts] : at_time) {
      int left_at_risk = 0;
      for (const int c : members) left_at_risk += d.y[0][c] >= t;
      if (counts.first > 0) excess -= static_cast<double>(counts.first) * left_at_risk / later;
      later -= counts.second;
    }
    keyed.push_back({excess, slot});
  }
  std::sort(keyed.begin(), keyed.end());
  std::vector<int> slots;
  for (const auto& k : keyed) slots.push_back(k.second);
  return slots;
}

bool better(int method, float a, float b) { return method == 2 || method == 3 ? a > b : a < b; }

TEST(OrderedNominalSearch, PicksTheFirstBestCutOfTheOrderForEveryMethod) {
  std::mt19937 rng(20261225);
  for (int method = 1; method <= 5; ++method) {
    for (int trial = 0; trial < 40; ++trial) {
      const int levels = std::uniform_int_distribution<int>(2, 40)(rng);
      RandomNode node = random_node(rng, std::uniform_int_distribution<int>(30, 200)(rng), levels, method);
      const std::vector<int> order = brute_order(node);
      if (order.size() < 2) continue;
      SCOPED_TRACE(::testing::Message() << "method " << method << " trial " << trial << " categories "
                                        << order.size());

      // Every cut of the order, scored by the exact search on a recoding.
      std::vector<float> values;
      std::vector<bool> admissible;
      for (size_t j = 1; j < order.size(); ++j) {
        const std::set<int> left(order.begin(), order.begin() + static_cast<long>(j));
        for (const int c : node.cases) node.data.X[1][c] = left.count(category_slot(node.data.X[0][c])) ? 0.0f : 1.0f;
        const Result r = criterion(method, node, node.exact, 1, 2, nullptr);
        values.push_back(r.value);
        admissible.push_back(r.found);
      }
      int best = -1;
      for (size_t j = 0; j < values.size(); ++j) {
        if (!admissible[j]) continue;
        if (best < 0 || better(method, values[j], values[best])) best = static_cast<int>(j);
      }

      CategorySet right;
      const Result got = criterion(method, node, node.ordered, 0, node.K, &right);
      EXPECT_EQ(got.subset, kCategorySetSplit);
      const bool integer_state = method == 2 || method == 3;
      if (best < 0) continue;  // nothing to choose
      // Methods 1, 4, 5 sum floats in another order than the recoding does.
      const float tolerance = integer_state ? 0.0f : 2e-5f * std::max(1.0f, std::fabs(values[best]));
      EXPECT_NEAR(got.value, values[best], tolerance);
      // The right side is that of a best cut, and of the first one where values are exact.
      int chosen = -1;
      for (size_t j = 0; j + 1 < order.size() && chosen < 0; ++j) {
        CategorySet expected;
        for (size_t k = j + 1; k < order.size(); ++k) expected.set(order[k]);
        if (expected == right) chosen = static_cast<int>(j);
      }
      ASSERT_GE(chosen, 0) << "the right side is no cut of the order";
      if (integer_state) {
        EXPECT_EQ(chosen, best);
      } else {
        EXPECT_NEAR(values[chosen], values[best], tolerance);
      }
    }
  }
}

// Two categories with the same O - E keep slot order: codes 2 and 5 hold
// mirror-image cases (same times, same deaths), so code 2 comes first.
TEST(OrderedNominalSearch, EqualExcessKeepsSlotOrder) {
  DataSet d;
  d.n_obs = 8;
  d.n_out = 2;
  d.y = {{1, 2, 3, 4, 1, 2, 3, 4}, {0, 1, 0, 1, 0, 1, 0, 1}};
  d.X = {{5, 5, 5, 5, 2, 2, 2, 2}};
  const IntVec cases = {0, 1, 2, 3, 4, 5, 6, 7};
  const CategoryOrder order = order_categories(d, d.X[0].data(), 6, cases.data(), 8);
  EXPECT_EQ(order.slots, (IntVec{3, 6}));
  EXPECT_EQ(order.sorted, (IntVec{4, 5, 6, 7, 0, 1, 2, 3}));
}

}  // namespace
}  // namespace oxlan
