// Growing a tree with methods 4 and 5: every daughter's recorded sums, cost
// and class must be those of its own cases, recomputed from scratch (whole-
// number times keep every float sum exact, so the comparison is exact).
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "data/normalization.h"
#include "rules/costs.h"
#include "rules/normalized.h"
#include "support/tiny_data.h"
#include "tree/grow.h"
#include "tree/method.h"

namespace oxlan {
namespace {

testing::TinyData random_data(unsigned seed) {
  std::mt19937 rng(seed);
  const auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int n = 150;
  std::vector<float> times, deaths;
  testing::Covariate age{false, {}}, stage{true, {}}, score{false, {}};
  for (int i = 0; i < n; ++i) {
    const int s = uniform(0, 3);
    const float a = static_cast<float>(uniform(40, 80));
    // Later stages and older ages die sooner.
    times.push_back(static_cast<float>(uniform(1, 40) + 20 * (3 - s) + (80 - static_cast<int>(a))));
    deaths.push_back(static_cast<float>(uniform(0, 4) != 0));
    age.values.push_back(a);
    stage.values.push_back(s == 0 ? MISSING_CODE : static_cast<float>(s * 4));  // codes 4, 8, 12 and missing
    score.values.push_back(static_cast<float>(uniform(0, 9)));
  }
  return testing::make_tiny_data(times, deaths, {age, stage, score});
}

TEST(GrowNormalized, DaughtersRecordTheSumsCostsAndClassesOfTheirCases) {
  for (const bool adaptive : {true, false}) {
    SCOPED_TRACE(adaptive ? "method 4" : "method 5");
    testing::TinyData t = random_data(7);
    DataSet& data = t.data;
    FitState state;
    prepare_normalization(adaptive ? 4 : 5, data, state.norm);
    t.work.fit = &state;
    NodeTable& table = t.trees.table[adaptive ? 3 : 4];
    grow_large_tree(method_info(adaptive ? 4 : 5), data, t.work, t.trees, table);
    const Trees& trees = t.trees;

    ASSERT_GT(trees.node_count, 5);
    int classes[2] = {0, 0};
    EXPECT_EQ(trees.node_stat[0], misrate(data, state.norm, 0, data.n_obs, data.y, classes));
    bool nominal_split = false;
    for (int i = 0; i < trees.node_count; ++i) {
      SCOPED_TRACE(i);
      // The node's own sums, and its mean time after the visit.
      FloatMatrix s{{0, 0}, {0, 0}};
      for (int k = 0; k < trees.node_size[i]; ++k) {
        const int c = trees.node_cases(i)[k];
        s[0][0] += data.y[0][c];
        s[0][1] += data.y[0][c] * data.y[0][c];
        s[1][static_cast<int>(data.y[1][c])] += 1;
      }
      EXPECT_EQ(trees.sumy1[i][0], s[0][0]);
      EXPECT_EQ(trees.sumy1[i][2], s[0][1]);
      EXPECT_EQ(trees.node_pred[i][0], s[0][0] / static_cast<float>(trees.node_size[i]));

      const int L = table.left_daughter[i];
      if (L == 0) continue;
      nominal_split |= data.catg[table.split_var[i]] > 1;
      FloatMatrix sL{{0, 0}, {0, 0}}, sR{{0, 0}, {0, 0}};
      for (const auto& [d, sums] : {std::pair{L, &sL}, std::pair{L + 1, &sR}}) {
        for (int k = 0; k < trees.node_size[d]; ++k) {
          const int c = trees.node_cases(d)[k];
          (*sums)[0][0] += data.y[0][c];
          (*sums)[0][1] += data.y[0][c] * data.y[0][c];
          (*sums)[1][static_cast<int>(data.y[1][c])] += 1;
        }
      }
      SplitCandidate costs;
      find_costs(data, t.work, sL, sR, trees.node_stat[0], trees.node_size[L], trees.node_size[L + 1], costs);
      EXPECT_EQ(trees.node_stat[L], costs.left.stat);
      EXPECT_EQ(trees.node_stat[L + 1], costs.right.stat);
      EXPECT_EQ(trees.node_class[L][1], costs.left.assigned_class[1]);
      EXPECT_EQ(trees.node_class[L + 1][1], costs.right.assigned_class[1]);
      EXPECT_GE(trees.node_size[L], 8);
      EXPECT_GE(trees.node_size[L + 1], 8);
      EXPECT_GT(trees.lrank[i], 0.0f);
    }
    EXPECT_TRUE(nominal_split);
  }
}

// Every survival time equal: ssy is 0, the time term counts 0 under both
// normalizations, and the tree is grown on the indicator alone with finite
// costs throughout.
TEST(GrowNormalized, EqualTimesEverywhereStoreFiniteCosts) {
  std::vector<float> times(48, 30.0f), deaths;
  testing::Covariate x{false, {}};
  for (int i = 0; i < 48; ++i) {
    x.values.push_back(static_cast<float>(i));
    deaths.push_back(i < 24 ? 1.0f : static_cast<float>(i % 3 == 0));
  }
  for (const bool adaptive : {true, false}) {
    SCOPED_TRACE(adaptive ? "method 4" : "method 5");
    testing::TinyData t = testing::make_tiny_data(times, deaths, {x});
    DataSet& data = t.data;
    FitState state;
    prepare_normalization(adaptive ? 4 : 5, data, state.norm);
    t.work.fit = &state;
    ASSERT_EQ(state.norm.ssy[0], 0.0f);
    NodeTable& table = t.trees.table[adaptive ? 3 : 4];
    grow_large_tree(method_info(adaptive ? 4 : 5), data, t.work, t.trees, table);
    ASSERT_GT(t.trees.node_count, 1);
    EXPECT_EQ(table.split_value[0], 24.0f);  // cases 0..24 are all deaths: pure left, a mix right
    for (int i = 0; i < t.trees.node_count; ++i) EXPECT_TRUE(std::isfinite(t.trees.node_stat[i])) << i;
  }
}

}  // namespace
}  // namespace oxlan
