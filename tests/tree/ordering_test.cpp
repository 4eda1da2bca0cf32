// Runs of equal values, the root order and its inheritance by daughters, and
// the application of ordinal and nominal splits with their category encoding.
#include "rules/primitives.h"
#include "tree/ordering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "output/report.h"
#include "support/capture.h"
#include "support/tiny_data.h"

namespace oxlan {
namespace {

using testing::Covariate;
using testing::make_tiny_data;
using testing::TinyData;

TEST(DistinctX, FindsRunsOfEqualValues) {
  const std::vector<float> x{1, 1, 2, 3, 3};
  std::vector<int> ends(6, -1);
  int m = 0;
  distinct_x(x.data(), 5, m, ends.data());
  EXPECT_EQ(m, 3);
  EXPECT_EQ(std::vector<int>(ends.begin(), ends.begin() + 4), (std::vector<int>{0, 2, 3, 5}));
}

TEST(GrayWalk, VisitsSubsetsInGrayCodeOrder) {
  // With three categories: {c0}, {c0, c1}, {c1}; the last category never moves.
  unsigned members = 0;
  std::vector<unsigned> seen;
  for (long long s = 1; s <= 3; ++s) {
    const GrayStep step = gray_step(s);
    members ^= 1u << step.position;
    EXPECT_EQ(step.joins, (members >> step.position) & 1u);
    seen.push_back(members);
    int bits[3];
    grayrep(s, bits, 3);
    EXPECT_EQ(static_cast<unsigned>(bits[0] | bits[1] << 1 | bits[2] << 2), members);
  }
  EXPECT_EQ(seen, (std::vector<unsigned>{0b01, 0b11, 0b10}));
}

// A node of `codes.size()` cases on one nominal covariate, split with subset k.
struct NominalSplit {
  std::vector<float> codes;
  long long subset;
  float encoding;
  std::vector<float> left_codes;  // the codes that must go left
  std::string listed;             // the report's list of codes going right
};

TinyData split_nominal(const std::vector<float>& codes, long long subset) {
  std::vector<float> times(codes.size()), deaths(codes.size(), 1.0f);
  for (size_t i = 0; i < codes.size(); ++i) times[i] = static_cast<float>(i + 1);
  TinyData t = make_tiny_data(times, deaths, {Covariate{true, codes}});
  NodeTable& table = t.trees.table[1];
  t.trees.node_count = 1;
  const int n = t.data.n_obs;
  map_distx(t.data, t.work, t.trees, 1, n);
  t.trees.casesInt[0].resize(n);
  for (int c = 0; c < n; ++c) t.trees.casesInt[0][c] = c;
  t.trees.node_size[0] = n;
  table.split_var[0] = 0;
  table.split_value[0] = static_cast<float>(subset);
  split_via_best(t.data, t.work, t.trees, table, 0);
  return t;
}

std::string listed(const CategorySet& set);

TEST(SplitViaBest, NominalSubsetsAndTheirEncoding) {
  const float NA = MISSING_CODE;
  const std::vector<NominalSplit> cases{
      {{0, 1, 2, 2, 1, 0}, 1, 23.0f, {0}, "2,1"},
      {{0, 1, 2, 2, 1, 0}, 2, 3.0f, {0, 1}, "2"},
      {{0, 1, 2, 2, 1, 0}, 3, 13.0f, {1}, "2,0"},
      {{4, 1, 4, 1}, 1, 5.0f, {1}, "4"},
      // Codes above 8 are listed as themselves; the missing category is position 0.
      {{12, 3, NA, 12, 3, NA}, 1, 0.0f, {NA}, "12,3"},
      {{12, 3, NA, 12, 3, NA}, 2, 0.0f, {NA, 3}, "12"},
      {{12, 3, NA, 12, 3, NA}, 3, 0.0f, {3}, "12,NA"},
  };
  for (const NominalSplit& c : cases) {
    SCOPED_TRACE(c.listed);
    TinyData t = split_nominal(c.codes, c.subset);
    const NodeTable& table = t.trees.table[1];
    EXPECT_EQ(table.left_daughter[0], 1);
    EXPECT_EQ(t.trees.node_count, 3);
    if (c.encoding != 0.0f) {
      EXPECT_EQ(table.split_value[0], c.encoding);
    }
    EXPECT_EQ(listed(table.right_categories[0]), c.listed);
    for (int i = 0; i < t.data.n_obs; ++i) {
      const bool goes_left =
          std::find(c.left_codes.begin(), c.left_codes.end(), c.codes[i]) != c.left_codes.end();
      EXPECT_EQ(t.trees.node_of_case[i], goes_left ? 1 : 2) << "case " << i;
    }
    EXPECT_EQ(t.trees.node_size[1] + t.trees.node_size[2], t.data.n_obs);
  }
}

TEST(SplitViaBest, OrdinalCutSendsEqualValuesLeftAndDaughtersInheritTheOrder) {
  // Values chosen with ties and out of order, so the inherited order is visible.
  const std::vector<float> x{3.6f, 3.5f, 1.0f, 9.0f, 3.5f, 2.0f, 7.0f, 0.5f};
  const std::vector<float> other{8, 7, 6, 5, 4, 3, 2, 1};
  TinyData t = make_tiny_data(std::vector<float>(8, 1.0f), std::vector<float>(8, 1.0f),
                              {Covariate{false, x}, Covariate{false, other}});
  NodeTable& table = t.trees.table[1];
  t.trees.node_count = 1;
  map_distx(t.data, t.work, t.trees, 2, 8);
  t.trees.casesInt[0] = {0, 1, 2, 3, 4, 5, 6, 7};
  t.trees.node_size[0] = 8;
  table.split_var[0] = 0;
  table.split_value[0] = 3.5f;
  split_via_best(t.data, t.work, t.trees, table, 0);

  EXPECT_EQ(t.trees.casesInt[1], (IntVec{1, 2, 4, 5, 7}));
  EXPECT_EQ(t.trees.casesInt[2], (IntVec{0, 3, 6}));
  EXPECT_EQ(table.parent[1], 0);
  EXPECT_EQ(table.parent[2], 0);
  // Each daughter lists its cases in ascending order of each covariate, and the
  // ranks of its cases run over 0 .. size - 1 in that order.
  for (int d : {1, 2}) {
    for (int v : {0, 1}) {
      const IntVec& order = t.trees.posi1[d][v];
      ASSERT_EQ(static_cast<int>(order.size()), t.trees.node_size[d]);
      for (size_t k = 0; k < order.size(); ++k) {
        EXPECT_EQ(t.trees.rank1[v][order[k]], static_cast<int>(k));
        if (k > 0) {
          EXPECT_LE(t.data.X[v][order[k - 1]], t.data.X[v][order[k]]);
        }
      }
    }
  }
}

std::string listed(const CategorySet& set) {
  return testing::written_by([&](std::FILE* out) { print_int_to_string(set, out); });
}

}  // namespace
}  // namespace oxlan
