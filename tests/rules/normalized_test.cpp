// The normalized impurity of methods 4 and 5, its ordinal and nominal
// searches, and the root's cost: hand-worked examples, then a naive search
// that re-scores every candidate from scratch on seeded random nodes.
#include "rules/normalized.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <utility>

#include "data/fatal.h"
#include "driver/console.h"
#include "rules/normalization_fixture.h"
#include "tree/grow.h"

namespace oxlan {
namespace {

using testing::make_data;
using testing::make_work;

// A 16-case node used throughout. Left group (8 cases): times
// 1,1,1,1,3,3,3,3 with 2 censored: sum 16, sum of squares 40, within SS 8.
// Right group (8 cases): times 5,5,5,5,7,7,7,7 with 6 censored: sum 48, sum
// of squares 296, within SS 8. Together: sum 64, sum of squares 336,
// SS 336 - 64^2/16 = 80. 8 deaths and 8 censored: weights 0.5/8 = 1/16.
// Entropy: wL = wR = 1/2, and
//   -(6/16 ln(6/8) + 2/16 ln(2/8) + 2/16 ln(2/8) + 6/16 ln(6/8)) / 1
//   = -(0.75 ln 0.75 + 0.25 ln 0.25) = 0.5623351446.
constexpr double kEntropy = 0.5623351446188083;
const FloatVec kLeftTimes{1, 1, 1, 1, 3, 3, 3, 3};
const FloatVec kLeftCensored{0, 0, 0, 0, 0, 0, 1, 1};
const FloatVec kRightTimes{5, 5, 5, 5, 7, 7, 7, 7};
const FloatVec kRightCensored{0, 1, 1, 1, 0, 1, 1, 1};

// The node's cases in an interleaved order (left, right, left, ...), with the
// group covariate given per group; unsorted data exercises the ordering.
testing::NormData two_group_node(bool adaptive, float left_x = 1, float right_x = 2) {
  FloatVec time, censored, x;
  for (int i = 0; i < 8; ++i) {
    time.push_back(kLeftTimes[7 - i]);
    censored.push_back(kLeftCensored[7 - i]);
    x.push_back(left_x);
    time.push_back(kRightTimes[i]);
    censored.push_back(kRightCensored[i]);
    x.push_back(right_x);
  }
  testing::NormData data = make_data(time, censored, {x});
  testing::prepare_method(data, adaptive);
  return data;
}

TEST(Impurity, HandExampleUnderBothNormalizations) {
  struct Case {
    const char* name;
    bool adaptive;
    FloatMatrix sL, sR;
    double expected;
  };
  const FloatMatrix left{{16, 40}, {6, 2}};
  const FloatMatrix right{{48, 296}, {2, 6}};
  const Case cases[] = {
      // tradof 0.5, node SS 80: 0.5 * 8/80 twice.
      {"adaptive", true, left, right, 0.1 + kEntropy},
      // tradof 1, whole-sample ssy set to 100 (the node is part of a sample): 8/100 twice.
      {"global", false, left, right, 0.16 + kEntropy},
      // All eight times equal on each side, and equal across: T = 0, entropy alone.
      {"adaptive, equal times", true, {{40, 200}, {6, 2}}, {{40, 200}, {2, 6}}, kEntropy},
      {"global, equal times", false, {{40, 200}, {6, 2}}, {{40, 200}, {2, 6}}, kEntropy},
      // Every case a death: the entropy term is 0.
      {"adaptive, one class", true, {{16, 40}, {8, 0}}, {{48, 296}, {8, 0}}, 0.1},
      {"global, one class", false, {{16, 40}, {8, 0}}, {{48, 296}, {8, 0}}, 0.16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::NormData data = two_group_node(c.adaptive);
    ASSERT_EQ(data.fit.norm.yprop[1][0], 1.0f / 16);
    data.fit.norm.ssy[0] = 100.0f;
    EXPECT_FLOAT_EQ(impurity(data, c.sL, c.sR, 8, 8), static_cast<float>(c.expected));
  }
}

// The entropy term takes C's double logarithm of the float share, and each
// update is rounded to float; a float logarithm would change the last bits.
TEST(Impurity, EntropyTermIsEvaluatedInDoublePrecision) {
  testing::NormData data = two_group_node(true);
  data.fit.norm.yprop[1] = {0.0271f, 0.0193f, 0.0f};
  const auto reference = [&](const FloatVec& left, const FloatVec& right, bool double_log) {
    const FloatVec& w = data.fit.norm.yprop[1];
    const float wL = left[0] * w[0] + left[1] * w[1];
    const float wR = right[0] * w[0] + right[1] * w[1];
    float value = 0.0f;
    for (int j = 0; j < 2; ++j) {
      for (const auto& [count, side] : {std::pair{left[j], wL}, std::pair{right[j], wR}}) {
        const float p = count * w[j];
        const double lg = double_log ? std::log(static_cast<double>(p / side)) : std::log(p / side);
        value = static_cast<float>(value - p * lg / (wL + wR));
      }
    }
    return value;
  };
  int differs = 0;
  for (float a = 1; a <= 12; ++a)
    for (float b = 1; b <= 12; ++b) {
      const FloatVec left{a, b}, right{13 - a, 8 + b};
      // Equal times on both sides: only the entropy counts.
      const float v = impurity(data, {{8, 8}, left}, {{8, 8}, right}, 8, 8);
      EXPECT_EQ(v, reference(left, right, true)) << a << " " << b;
      differs += v != reference(left, right, false);
    }
  EXPECT_GT(differs, 0);
}

TEST(Impurity, AnEmptySideIsFatal) {
  const testing::NormData data = two_group_node(true);
  const FloatMatrix s{{0, 0}, {0, 0}};
  ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);  // the fatal wait returns at once
  ::testing::internal::CaptureStderr();
  try {
    impurity(data, s, s, 0, 16);
    ADD_FAILURE() << "no fatal error";
  } catch (const ProgramExit& e) {
    show_in_dialogue(e);
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("\nzero cases in one side\n"), std::string::npos);
}

struct Search {
  float value, split, costL, costR;
  SplitCandidate found;
};
Search as_search(const SplitCandidate& c) { return {c.value, c.cut, c.left.stat, c.right.stat, c}; }

// The time's sums of the daughters: left sum and sum of squares, then the right's.
std::array<float, 4> time_sums(const SplitCandidate& c) {
  return {c.left.sum[0], c.left.squares[0], c.right.sum[0], c.right.squares[0]};
}

Search run_ordinal(const testing::NormData& data, Workspace& work, const IntVec& cases, int row = 0) {
  IntVec by_number = cases;
  std::sort(by_number.begin(), by_number.end());
  const IntVec sorted = testing::sorted_by(data.X[row], by_number);
  const FloatVec sums = testing::node_sums_of(data, cases);
  return as_search(ord_best_split(data, work, data.X[row].data(), sorted.data(), static_cast<int>(cases.size()),
                                  {sums.data(), 1.5f}));
}

Search run_nominal(const testing::NormData& data, Workspace& work, const IntVec& cases, int K, int min_leaf = 8) {
  const FloatVec sums = testing::node_sums_of(data, cases);
  return as_search(catg_best_split(data, work, data.X[0].data(), K, cases.data(), static_cast<int>(cases.size()),
                                   {sums.data(), 1.5f, {min_leaf}}));
}

// The hand example as a search: the one cut sends the first group left.
// Costs with whole-sample ssy 80 and tradof 0.5: time term 0.5 * 8/80 = 0.05
// per side; left class costs death 4/16, censored 6/16 -> death;
// right death 12/16, censored 2/16 -> censored.
void expect_hand_example_split(const Search& s) {
  EXPECT_TRUE(s.found.admissible());
  EXPECT_FLOAT_EQ(s.value, static_cast<float>(0.1 + kEntropy));
  EXPECT_FLOAT_EQ(s.costL, 0.05f + 0.25f);
  EXPECT_FLOAT_EQ(s.costR, 0.05f + 0.125f);
  EXPECT_EQ(s.found.left.assigned_class[1], 0);
  EXPECT_EQ(s.found.right.assigned_class[1], 1);
  EXPECT_EQ(time_sums(s.found), (std::array<float, 4>{16, 40, 48, 296}));
}

TEST(OrdBestSplit, TwoGroupsOfEightHaveOneAdmissibleCut) {
  const testing::NormData data = two_group_node(true);
  Workspace work = make_work(data);
  const Search s = run_ordinal(data, work, testing::all_cases(data));
  EXPECT_EQ(s.split, 1.0f);
  expect_hand_example_split(s);
  // Indicator row: deaths on the left, and the node's entry 1 less them.
  EXPECT_EQ(s.found.left.class_entry[1], 6.0f);
  EXPECT_EQ(s.found.right.class_entry[1], -6.0f);
}

TEST(OrdBestSplit, GroupsOfSevenAndNineHaveNoAdmissibleCut) {
  testing::NormData data = two_group_node(true);
  data.X[0][1] = 1;  // one case of the second group joins the first: 9 and 7
  Workspace work = make_work(data);
  const Search s = run_ordinal(data, work, testing::all_cases(data));
  EXPECT_FALSE(s.found.admissible());
}

TEST(OrdBestSplit, FirstOfEqualCandidatesIsKept) {
  // Groups x = 0, 1, 2 of 8 deaths each; groups 0 and 2 hold the same times,
  // so the cuts 0 | 1 2 and 0 1 | 2 mirror each other and score the same.
  FloatVec time, censored(24, 0.0f), x;
  for (int g = 0; g < 3; ++g)
    for (int i = 0; i < 8; ++i) {
      time.push_back(g == 1 ? static_cast<float>(10 + i) : static_cast<float>(i % 3));
      x.push_back(static_cast<float>(g));
    }
  for (bool adaptive : {true, false}) {
    testing::NormData data = make_data(time, censored, {x});
    testing::prepare_method(data, adaptive);
    Workspace work = make_work(data);
    const Search s = run_ordinal(data, work, testing::all_cases(data));
    EXPECT_EQ(s.split, 0.0f);
    EXPECT_TRUE(s.found.admissible());
  }
}

TEST(OrdBestSplit, SingleValuedCovariateCannotDivide) {
  const testing::NormData data = two_group_node(true, 4, 4);
  Workspace work = make_work(data);
  const Search s = run_ordinal(data, work, testing::all_cases(data));
  EXPECT_FALSE(s.found.admissible());
  EXPECT_EQ(s.split, 4.0f);
}

TEST(CatgBestSplit, TwoPresentCategoriesScoreOneCandidate) {
  const testing::NormData data = two_group_node(true, 3, 5);
  Workspace work = make_work(data);
  const Search s = run_nominal(data, work, testing::all_cases(data), 6);
  EXPECT_EQ(s.split, 1.0f);
  expect_hand_example_split(s);
  EXPECT_EQ(s.found.left.class_entry[1], 0.0f);
  EXPECT_EQ(s.found.right.class_entry[1], 0.0f);
}

TEST(CatgBestSplit, MissingCategoryComesFirstAndHighCodesFit) {
  // Missing on the left group, code 42 on the right: the missing category is
  // position 0, so subset number 1 sends it left.
  const testing::NormData data = two_group_node(true, MISSING_CODE, 42);
  Workspace work = make_work(data);
  const Search s = run_nominal(data, work, testing::all_cases(data), 43);
  EXPECT_EQ(s.split, 1.0f);
  expect_hand_example_split(s);
}

TEST(CatgBestSplit, SinglePresentCategoryIsNoCandidate) {
  const testing::NormData data = two_group_node(true, 2, 2);
  Workspace work = make_work(data);
  const Search s = run_nominal(data, work, testing::all_cases(data), 3);
  EXPECT_FALSE(s.found.admissible());
}

TEST(Misrate, RootCostAndClassInitializeTheTree) {
  // 8 deaths, 8 censored, weights 1/16: death costs 8*2/16 = 1, censored
  // 8/16 = 0.5, so the root is censored and costs 1 (time) + 0.5.
  testing::NormData data = two_group_node(true);
  int classes[2] = {-1, -1};
  EXPECT_EQ(misrate(data, 0, data.n_obs, data.y, classes), 1.5f);
  EXPECT_EQ(classes[1], 1);

  // 16 deaths and 8 censored, weights 1/24: both classes cost 16/24; the lower wins.
  testing::NormData tie = make_data(FloatVec(24, 1.0f), FloatVec{1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                        0, 0, 0});
  testing::prepare_method(tie, true);
  EXPECT_FLOAT_EQ(misrate(tie, 0, tie.n_obs, tie.y, classes), 1.0f + 16.0f / 24);
  EXPECT_EQ(classes[1], 0);

  Trees trees;
  trees.node_of_case.assign(data.n_obs, 7);
  trees.n_out = 2;
  NodeTable table;
  make_room(trees, table, 40);
  trees.node_class.assign(40, IntVec(2, -1));
  table.left_daughter.assign(40, 3);
  table.split_var.assign(40, 2);
  table.split_value.assign(40, 1.5f);
  initialize_tree(data, data.fit.norm, trees, table);
  EXPECT_EQ(trees.node_stat[0], 1.5f);
  EXPECT_EQ(trees.node_class[0][1], 1);
  EXPECT_EQ(trees.node_of_case, IntVec(data.n_obs, 0));
  ASSERT_EQ(table.size(), 1);  // a terminal root
  for (int i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table.left_daughter[i], 0);
    EXPECT_EQ(table.split_var[i], 0);
    EXPECT_EQ(table.split_value[i], 0.0f);
  }
}

// Naive searches: every candidate with min_leaf cases or more on each side
// re-scored from sums over its cases. With whole-number times every sum is
// exact, so the fast walk must agree bit for bit.
struct Candidate {
  bool found = false;
  float value = 0;
  float split = 0;
  FloatMatrix sL, sR;
  int nL = 0, nR = 0;
};

void score(const testing::NormData& data, const IntVec& cases, const std::vector<bool>& left, float split,
           int min_leaf, Candidate& best) {
  FloatMatrix sL{{0, 0}, {0, 0}}, sR{{0, 0}, {0, 0}};
  int nL = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    FloatMatrix& s = left[i] ? sL : sR;
    const float t = data.y[0][cases[i]];
    s[0][0] += t;
    s[0][1] += t * t;
    s[1][static_cast<int>(data.y[1][cases[i]])] += 1;
    nL += left[i] ? 1 : 0;
  }
  const int nR = static_cast<int>(cases.size()) - nL;
  if (nL < min_leaf || nR < min_leaf) return;
  const float v = impurity(data, sL, sR, nL, nR);
  if (!best.found || v < best.value) best = {true, v, split, sL, sR, nL, nR};
}

Candidate naive_ordinal(const testing::NormData& data, const IntVec& cases, int min_leaf) {
  FloatVec values;
  for (int c : cases) values.push_back(data.X[0][c]);
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  Candidate best;
  for (size_t u = 0; u + 1 < values.size(); ++u) {
    std::vector<bool> left;
    for (int c : cases) left.push_back(data.X[0][c] <= values[u]);
    score(data, cases, left, values[u], min_leaf, best);
  }
  return best;
}

Candidate naive_nominal(const testing::NormData& data, const IntVec& cases, int min_leaf) {
  std::vector<int> present;
  for (int c : cases) present.push_back(category_slot(data.X[0][c]));
  std::sort(present.begin(), present.end());
  present.erase(std::unique(present.begin(), present.end()), present.end());
  Candidate best;
  const long long m = static_cast<long long>(present.size());
  for (long long j = 1; j < (1LL << (m - 1)); ++j) {
    const long long gray = j ^ (j >> 1);
    std::vector<bool> left;
    for (int c : cases) {
      const long long position =
          std::lower_bound(present.begin(), present.end(), category_slot(data.X[0][c])) - present.begin();
      left.push_back(((gray >> position) & 1) != 0);
    }
    score(data, cases, left, static_cast<float>(j), min_leaf, best);
  }
  return best;
}

// A node of a random data set: a random subset of the cases in random order.
struct RandomNode {
  testing::NormData data;
  IntVec cases;
  int K = 0;
};

RandomNode random_node(unsigned seed, bool nominal) {
  std::mt19937 rng(seed);
  const auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int n_obs = uniform(20, 90);
  const int levels = uniform(2, nominal ? 7 : 12);
  FloatVec time, censored, x;
  int K = 0;
  for (int i = 0; i < n_obs; ++i) {
    time.push_back(static_cast<float>(uniform(1, 60)));
    censored.push_back(static_cast<float>(uniform(0, 3) == 0));
    const int level = uniform(0, levels - 1);
    // Nominal codes: level 0 is missing, the others spread over 0..29.
    const float code = level == 0 ? MISSING_CODE : static_cast<float>((level * 7) % 30);
    x.push_back(nominal ? code : static_cast<float>(level));
    if (nominal && code >= 0) K = std::max(K, static_cast<int>(code) + 1);
  }
  RandomNode node{make_data(time, censored, {x}), {}, K};
  testing::prepare_method(node.data, uniform(0, 1) == 1);
  for (int c = 0; c < n_obs; ++c)
    if (uniform(0, 4) != 0) node.cases.push_back(c);
  std::shuffle(node.cases.begin(), node.cases.end(), rng);
  return node;
}

void expect_same_choice(const testing::NormData& data, Workspace& work, const Candidate& naive, const Search& s) {
  EXPECT_EQ(s.found.admissible(), naive.found);
  if (!naive.found) return;
  EXPECT_EQ(s.value, naive.value);
  EXPECT_EQ(s.split, naive.split);
  EXPECT_EQ(time_sums(s.found), (std::array<float, 4>{naive.sL[0][0], naive.sL[0][1], naive.sR[0][0], naive.sR[0][1]}));
  SplitCandidate costs;
  find_costs(data, work, naive.sL, naive.sR, 1.5f, naive.nL, naive.nR, costs);
  EXPECT_EQ(s.costL, costs.left.stat);
  EXPECT_EQ(s.costR, costs.right.stat);
  EXPECT_EQ(s.found.left.assigned_class, costs.left.assigned_class);
  EXPECT_EQ(s.found.right.assigned_class, costs.right.assigned_class);
}

TEST(NaiveSearchAgreement, OrdinalWalkPicksTheBestCutOfRandomNodes) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    const int min_leaf = std::array{1, 5, 8, 12}[seed % 4];
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " min_leaf " << min_leaf);
    const RandomNode node = random_node(seed, false);
    Workspace work = make_work(node.data);
    const IntVec sorted = testing::sorted_by(node.data.X[0], node.cases);
    const FloatVec sums = testing::node_sums_of(node.data, node.cases);
    const Search s = as_search(ord_best_split(node.data, work, node.data.X[0].data(), sorted.data(),
                                              static_cast<int>(node.cases.size()), {sums.data(), 1.5f, {min_leaf}}));
    expect_same_choice(node.data, work, naive_ordinal(node.data, node.cases, min_leaf), s);
  }
}

TEST(NaiveSearchAgreement, NominalWalkPicksTheBestSubsetOfRandomNodes) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    const int min_leaf = std::array{1, 5, 8, 12}[seed % 4];
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " min_leaf " << min_leaf);
    const RandomNode node = random_node(seed, true);
    Workspace work = make_work(node.data);
    const Search s = run_nominal(node.data, work, node.cases, node.K, min_leaf);
    expect_same_choice(node.data, work, naive_nominal(node.data, node.cases, min_leaf), s);
  }
}

}  // namespace
}  // namespace oxlan
