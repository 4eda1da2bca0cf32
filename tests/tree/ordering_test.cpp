// Runs of equal values, the root order and its inheritance by daughters, and
// the application of ordinal and nominal splits with their category encoding.
#include "rules/primitives.h"
#include "tree/ordering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "data/arrays.h"
#include "parallel/thread_pool.h"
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
  table.split_var[0] = 0;
  table.split_value[0] = 3.5f;
  split_via_best(t.data, t.work, t.trees, table, 0);

  auto cases_of = [&](int node) {
    const int* first = t.trees.node_cases(node);
    return IntVec(first, first + t.trees.node_size[node]);
  };
  EXPECT_EQ(cases_of(1), (IntVec{1, 2, 4, 5, 7}));
  EXPECT_EQ(cases_of(2), (IntVec{0, 3, 6}));
  EXPECT_EQ(table.parent[1], 0);
  EXPECT_EQ(table.parent[2], 0);
  // Each daughter lists its cases in ascending order of each covariate.
  for (int d : {1, 2}) {
    for (int v : {0, 1}) {
      const int* order = t.trees.node_sorted(v, d);
      for (int k = 1; k < t.trees.node_size[d]; ++k) EXPECT_LE(t.data.X[v][order[k - 1]], t.data.X[v][order[k]]);
      IntVec members(order, order + t.trees.node_size[d]);
      std::sort(members.begin(), members.end());
      IntVec expected = cases_of(d);
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(members, expected);
    }
  }
}

// The per-node lists as they were kept before the shared lists: the root
// sorted by the heap sort into a list of its own, and each daughter's list
// made from its parent's by marking the daughter's cases at their ranks in the
// parent and collecting the marked positions in order.
struct ReferenceLists {
  std::vector<IntMatrix> sorted;  // [node][covariate]
  IntMatrix cases;                // [node]
};

IntVec reference_root_order(const FloatVec& x, int n) {
  FloatVec keys(n + 1);
  IntVec order(n + 1);
  for (int j = 1; j <= n; ++j) {
    keys[j] = x[j - 1];
    order[j] = j - 1;
  }
  sort2(n, keys.data(), order.data());
  return IntVec(order.begin() + 1, order.end());
}

IntVec reference_daughter_order(const IntVec& parent, const IntVec& daughter_cases, int n_obs) {
  IntVec rank(n_obs, -1);
  for (size_t p = 0; p < parent.size(); ++p) rank[parent[p]] = static_cast<int>(p);
  std::vector<char> marked(parent.size(), 0);
  for (int c : daughter_cases) marked[rank[c]] = 1;
  IntVec order;
  for (size_t p = 0; p < parent.size(); ++p)
    if (marked[p]) order.push_back(parent[p]);
  return order;
}

// Random trees on covariates of few distinct values (heavy ties, where the
// heap sort's order of equal values matters): after every split, each
// daughter's range of the shared lists equals the list kept the old way.
// A fit of several methods keeps the root's orders for the later ones, and
// a later growth starts from them although the first rearranged its lists;
// a fit of one method keeps no copy.
TEST(MapDistx, KeepsTheRootOrdersOnlyForLaterMethods) {
  const std::vector<float> x{3.6f, 3.5f, 1.0f, 9.0f, 3.5f, 2.0f, 7.0f, 0.5f};
  const std::vector<float> other{8, 7, 6, 5, 4, 3, 2, 1};
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    TinyData t = make_tiny_data(std::vector<float>(8, 1.0f), std::vector<float>(8, 1.0f),
                                {Covariate{false, x}, Covariate{false, other}});
    t.trees.keep_root_order = keep;
    NodeTable& table = t.trees.table[1];
    t.trees.node_count = 1;
    map_distx(t.data, t.work, t.trees, 2, 8);
    const IntMatrix root = t.trees.sorted;
    EXPECT_EQ(t.trees.root_order.size(), keep ? 2u : 0u);
    table.split_var[0] = 0;
    table.split_value[0] = 3.5f;
    split_via_best(t.data, t.work, t.trees, table, 0);
    ASSERT_NE(t.trees.sorted[1], root[1]);
    t.trees.node_count = 1;
    map_distx(t.data, t.work, t.trees, 2, 8);
    EXPECT_EQ(t.trees.sorted, root);
  }
}

// Large nodes on a pool sort their root and partition their lists side by
// side; there the values also hold 0 and -0, which compare equal.
void expect_partitions_of_the_old_filtering(unsigned seed, int n, ThreadPool* pool) {
  {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    rng.discard(1);  // the draw of the caller's record count
    std::vector<float> times(n), deaths(n, 1.0f);
    std::vector<Covariate> covariates;
    for (int v = 0; v < 4; ++v) {
      Covariate c{v == 3, std::vector<float>(n)};
      const unsigned levels = v == 3 ? 4 : 2 + 3 * v;
      for (int i = 0; i < n; ++i) c.values[i] = static_cast<float>(rng() % levels) * (v == 3 ? 1.0f : 0.5f);
      if (pool != nullptr && v != 3) {
        const float zeros[] = {-0.0f, 0.0f};
        for (int i = 0; i < n; i += 97) c.values[i] = zeros[rng() % 2];
      }
      covariates.push_back(c);
    }
    for (int i = 0; i < n; ++i) times[i] = static_cast<float>(1 + rng() % 50);
    TinyData t = make_tiny_data(times, deaths, covariates);
    t.work.pool = pool;
    NodeTable& table = t.trees.table[0];
    map_distx(t.data, t.work, t.trees, t.data.n_meas, n);
    t.trees.node_count = 1;

    ReferenceLists ref;
    ref.sorted.assign(40, IntMatrix(t.data.n_meas));
    ref.cases.assign(40, IntVec{});
    for (int c = 0; c < n; ++c) ref.cases[0].push_back(c);
    for (int v = 0; v < 3; ++v) ref.sorted[0][v] = reference_root_order(t.data.X[v], n);

    for (int node = 0; node < t.trees.node_count && t.trees.node_count + 2 < 40; ++node) {
      if (t.trees.node_size[node] < 8) continue;
      // A cut at the value of a random case of the node, on a random covariate;
      // a nominal split by subset number 1.
      const int v = static_cast<int>(rng() % 4);
      const int pick = ref.cases[node][rng() % ref.cases[node].size()];
      table.split_var[node] = v;
      table.split_value[node] = v == 3 ? 1.0f : t.data.X[v][pick];
      const int L = t.trees.node_count;
      split_via_best(t.data, t.work, t.trees, table, node);
      for (int d : {L, L + 1}) {
        for (int c : ref.cases[node])
          if (t.trees.node_of_case[c] == d) ref.cases[d].push_back(c);
        const int size = t.trees.node_size[d];
        ASSERT_EQ(size, static_cast<int>(ref.cases[d].size()));
        const int* cases = t.trees.node_cases(d);
        EXPECT_EQ(IntVec(cases, cases + size), ref.cases[d]) << "node " << d;
        for (int u = 0; u < 3; ++u) {
          ref.sorted[d][u] = reference_daughter_order(ref.sorted[node][u], ref.cases[d], n);
          const int* sorted = t.trees.node_sorted(u, d);
          EXPECT_EQ(IntVec(sorted, sorted + size), ref.sorted[d][u]) << "node " << d << ", covariate " << u;
        }
      }
    }
    EXPECT_GT(t.trees.node_count, 9);
  }
}

TEST(FindMaps, InPlacePartitionKeepsThePerNodeListsOfTheOldFiltering) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed);
    expect_partitions_of_the_old_filtering(seed, 200 + static_cast<int>(rng() % 200), nullptr);
  }
  ThreadPool pool(4);
  for (unsigned seed = 13; seed <= 14; ++seed) expect_partitions_of_the_old_filtering(seed, 90000, &pool);
}

std::string listed(const CategorySet& set) {
  return testing::written_by([&](std::FILE* out) { print_int_to_string(set, out); });
}

}  // namespace
}  // namespace oxlan
