// The growing loop of method 2: stopping rules, medians and death counts, the
// node numbering and the 39-node limit.
#include "tree/grow.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "parallel/thread_pool.h"
#include "rules/node_prep.h"
#include "support/tiny_data.h"
#include "tree/method.h"
#include "tree/ordering.h"

namespace oxlan {
namespace {

using testing::Covariate;
using testing::make_tiny_data;
using testing::TinyData;

TEST(NodeMedian, MiddleValueOrMeanOfTheTwoMiddleValues) {
  struct Case {
    std::vector<float> times;
    float median;
  };
  // Two middle times whose float sum overflows still have a finite mean.
  for (const Case& c :
       {Case{{5, 1, 4, 2, 3}, 3.0f}, Case{{10, 1, 3, 2}, 2.5f}, Case{{3e38f, 1, 2e38f, 3e38f}, 2.5e38f}}) {
    const int n = static_cast<int>(c.times.size());
    TinyData t = make_tiny_data(c.times, std::vector<float>(n, 0.0f), {Covariate{false, c.times}});
    map_distx(t.data, t.work, t.trees, t.data.n_meas, n);
    EXPECT_EQ(node_median(t.data, t.trees, 0), n);  // every case censored
    EXPECT_EQ(t.trees.median[0], c.median);
  }
}

// A large node's median counted by time rank on the pool equals the one found
// by sorting its times, for odd and even sizes, tied and overflowing times; a
// -0.0 time leaves it to the sort.
TEST(NodeMedian, CountedByRankAsBySorting) {
  ThreadPool pool(4);
  std::mt19937 gen(3);
  for (const int n : {150001, 150002}) {
    for (const int values : {7, 5000, 1000000}) {
      SCOPED_TRACE(::testing::Message() << n << " cases, " << values << " values");
      std::uniform_int_distribution<int> value_of(1, values);
      std::vector<float> times(n), status(n), x(n);
      for (int i = 0; i < n; ++i) {
        times[i] = static_cast<float>(value_of(gen)) * (values == 7 ? 4.5e37f : 0.25f);
        status[i] = static_cast<float>(i % 3 == 0);
        x[i] = static_cast<float>(i % 11);
      }
      if (values == 5000) times[n / 2] = -0.0f;
      TinyData t = make_tiny_data(times, status, {Covariate{false, x}});
      rank_times(t.data, &pool, t.trees.time_ranks);
      map_distx(t.data, t.work, t.trees, t.data.n_meas, n);
      const int sorted_censored = node_median(t.data, t.trees, 0);
      const float sorted_median = t.trees.median[0];
      t.trees.median[0] = -1.0f;
      EXPECT_EQ(node_median(t.data, t.trees, 0, &pool), sorted_censored);
      EXPECT_EQ(t.trees.median[0], sorted_median);
    }
  }
}

// A node of n cases whose times follow x, so splitting pays.
TinyData trend(int n) {
  std::vector<float> times(n), deaths(n), x(n);
  for (int i = 0; i < n; ++i) {
    x[i] = static_cast<float>(i);
    times[i] = static_cast<float>(1 + i * 3 % 17 + i);
    deaths[i] = i % 5 == 4 ? 0.0f : 1.0f;
  }
  return make_tiny_data(times, deaths, {Covariate{false, x}});
}

TEST(CheckIfNeededSplit, StoppingRules) {
  struct Case {
    const char* what;
    std::vector<float> times, deaths, x;
    int expected;
  };
  std::vector<float> sixteen(16), fifteen(15);
  for (int i = 0; i < 16; ++i) sixteen[i] = static_cast<float>(i + 1);
  for (int i = 0; i < 15; ++i) fifteen[i] = static_cast<float>(i + 1);
  const std::vector<float> mixed16{1, 0, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
  const std::vector<Case> cases{
      {"16 cases", sixteen, mixed16, sixteen, 1},
      {"15 cases", fifteen, std::vector<float>(mixed16.begin(), mixed16.end() - 1), fifteen, 0},
      {"equal responses", std::vector<float>(16, 4.0f), std::vector<float>(16, 1.0f), sixteen, 0},
      {"equal time, varying indicator", std::vector<float>(16, 4.0f), mixed16, sixteen, 1},
      {"equal covariates", sixteen, mixed16, std::vector<float>(16, 2.0f), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int n = static_cast<int>(c.times.size());
    TinyData t = make_tiny_data(c.times, c.deaths, {Covariate{false, c.x}});
    map_distx(t.data, t.work, t.trees, t.data.n_meas, n);
    EXPECT_EQ(check_if_needed_split(t.data, GrowthRules{}, t.trees, t.trees.table[1], 0), c.expected);
  }
}

// With delayed entry, cases of equal exits and indicators still differ in
// exposure, which only a criterion that reads it (method 1) can split on;
// weights never tell such cases apart.
TEST(CheckIfNeededSplit, EqualResponsesWithEntriesAndWeights) {
  struct Case {
    const char* what;
    std::vector<float> entry, weight;
    bool entry_is_response;
    int expected;
  };
  std::vector<float> rising(16), heavier(16);
  for (int i = 0; i < 16; ++i) {
    rising[i] = static_cast<float>(i) / 8.0f;
    heavier[i] = static_cast<float>(1 + i % 3);
  }
  const std::vector<Case> cases{
      {"entries differ, exposure read", rising, {}, true, 1},
      {"entries differ, exposure not read", rising, {}, false, 0},
      {"entries equal", std::vector<float>(16, 1.0f), {}, true, 0},
      {"weights differ", {}, heavier, true, 0},
  };
  std::vector<float> x(16);
  for (int i = 0; i < 16; ++i) x[i] = static_cast<float>(i);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TinyData t = make_tiny_data(std::vector<float>(16, 4.0f), std::vector<float>(16, 1.0f), {Covariate{false, x}});
    t.data.entry = c.entry;
    t.data.weight = c.weight;
    map_distx(t.data, t.work, t.trees, t.data.n_meas, 16);
    EXPECT_EQ(check_if_needed_split(t.data, GrowthRules{}, t.trees, t.trees.table[0], 0, c.entry_is_response),
              c.expected);
  }
}

TEST(CheckIfNeededSplit, DepthTenMaySplitDepthElevenMayNot) {
  TinyData t = trend(16);
  NodeTable& table = t.trees.table[1];
  // A chain 0 <- 1 <- 3 <- ... <- 21: node 2k - 1 lies at depth k.
  for (int k = 1; k <= 11; ++k) table.parent[2 * k - 1] = k == 1 ? 0 : 2 * k - 3;
  map_distx(t.data, t.work, t.trees, t.data.n_meas, 16);
  for (int node : {19, 21}) {
    t.trees.first_case[node] = 0;
    t.trees.node_size[node] = 16;
  }
  EXPECT_EQ(check_if_needed_split(t.data, GrowthRules{}, t.trees, table, 19), 1);
  EXPECT_EQ(check_if_needed_split(t.data, GrowthRules{}, t.trees, table, 21), 0);
}

TEST(GrowLargeTree2, SixteenCasesSplitIntoEightAndEight) {
  TinyData t = trend(16);
  NodeTable& table = t.trees.table[1];
  grow_large_tree(method_info(2), t.data, t.work, t.trees, table);
  ASSERT_EQ(t.trees.node_count, 3);
  EXPECT_EQ(table.left_daughter[0], 1);
  EXPECT_EQ(table.split_value[0], 7.0f);
  EXPECT_EQ(t.trees.node_size[1], 8);
  EXPECT_EQ(t.trees.node_size[2], 8);
  EXPECT_GT(t.trees.node_stat[0], 0.0f);
  EXPECT_EQ(t.trees.node_stat[0], t.trees.lrank[0]);  // method 2: the criterion is the log-rank statistic
  EXPECT_EQ(t.trees.node_stat[1], 0.0f);
  EXPECT_EQ(t.trees.death_catg[0], t.trees.death_catg[1] + t.trees.death_catg[2]);
}

TEST(GrowLargeTree2, FifteenOrFewerCasesGiveTheRootAlone) {
  TinyData t = trend(15);
  grow_large_tree(method_info(2), t.data, t.work, t.trees, t.trees.table[1]);
  EXPECT_EQ(t.trees.node_count, 1);
  EXPECT_EQ(t.trees.table[1].left_daughter[0], 0);
  EXPECT_EQ(t.trees.death_catg[0], 12);
}

TEST(GrowLargeTree3, DeathCatgCountsCensoredCases) {
  TinyData t = trend(15);
  grow_large_tree(method_info(3), t.data, t.work, t.trees, t.trees.table[2]);
  EXPECT_EQ(t.trees.death_catg[0], 3);
}

TEST(GrowLargeTree2, StopsAtThirtyNineNodes) {
  TinyData t = trend(1000);
  NodeTable& table = t.trees.table[1];
  grow_large_tree(method_info(2), t.data, t.work, t.trees, table);
  EXPECT_EQ(t.trees.node_count, 39);
  for (int i = 0; i < t.trees.node_count; ++i) {
    const int L = table.left_daughter[i];
    if (L == 0) continue;
    EXPECT_GT(L, i);
    EXPECT_EQ(table.parent[L], i);
    EXPECT_EQ(table.parent[L + 1], i);
    EXPECT_EQ(t.trees.node_size[L] + t.trees.node_size[L + 1], t.trees.node_size[i]);
  }
  // Every case sits in a terminal node that holds it.
  for (int c = 0; c < t.data.n_obs; ++c) EXPECT_EQ(table.left_daughter[t.trees.node_of_case[c]], 0);
}

}  // namespace
}  // namespace oxlan
