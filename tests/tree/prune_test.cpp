// Pruning: bottom-up collapse of weak splits with terminal daughters.
#include "tree/prune.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/tiny_data.h"

namespace oxlan {
namespace {

// A tree given by its splits (node, left daughter, lrank); every case starts
// in the terminal node listed for it.
struct Shape {
  std::vector<std::array<float, 3>> splits;
  std::vector<int> case_nodes;
};

testing::TinyData tree_of(const Shape& shape, int node_count) {
  const int n = static_cast<int>(shape.case_nodes.size());
  testing::TinyData t = testing::make_tiny_data(std::vector<float>(n, 1.0f), std::vector<float>(n, 1.0f),
                                                {testing::Covariate{false, std::vector<float>(n, 0.0f)}});
  NodeTable& table = t.trees.table[0];
  for (const auto& [node, left, lrank] : shape.splits) {
    table.left_daughter[static_cast<int>(node)] = static_cast<int>(left);
    table.parent[static_cast<int>(left)] = table.parent[static_cast<int>(left) + 1] = static_cast<int>(node);
    t.trees.lrank[static_cast<int>(node)] = lrank;
  }
  for (int c = 0; c < n; ++c) t.trees.node_of_case[c] = shape.case_nodes[c];
  t.trees.node_count = node_count;
  return t;
}

TEST(PruneTree, ACollapseClimbsAChain) {
  // Root (lrank 2) -> 1, 2; node 1 (lrank 1) -> 3, 4; node 2 terminal.
  testing::TinyData t = tree_of({{{0, 1, 2.0f}, {1, 3, 1.0f}}, {3, 4, 2, 3}}, 5);
  prune_tree(t.data, t.trees, t.trees.table[0], 5);
  EXPECT_EQ(t.trees.table[0].left_daughter[0], 0);
  EXPECT_EQ(t.trees.table[0].left_daughter[1], 0);
  EXPECT_EQ(t.trees.node_of_case, (IntVec{0, 0, 0, 0}));
}

TEST(PruneTree, AStrongSplitStopsTheClimb) {
  // Root (lrank 3) -> 1, 2; node 1 (lrank 10) -> 3, 4.
  testing::TinyData t = tree_of({{{0, 1, 3.0f}, {1, 3, 10.0f}}, {3, 4, 2}}, 5);
  prune_tree(t.data, t.trees, t.trees.table[0], 5);
  EXPECT_EQ(t.trees.table[0].left_daughter[0], 1);
  EXPECT_EQ(t.trees.table[0].left_daughter[1], 3);
  EXPECT_EQ(t.trees.node_of_case, (IntVec{3, 4, 2}));
}

TEST(PruneTree, FourIsCollapsedAndFourAndAHalfStays) {
  // Root (lrank 50) -> 1, 2; node 1 (lrank 4) -> 3, 4; node 2 (lrank 4.5) -> 5, 6.
  testing::TinyData t = tree_of({{{0, 1, 50.0f}, {1, 3, 4.0f}, {2, 5, 4.5f}}, {3, 4, 5, 6}}, 7);
  prune_tree(t.data, t.trees, t.trees.table[0], 7);
  EXPECT_EQ(t.trees.table[0].left_daughter[1], 0);
  EXPECT_EQ(t.trees.table[0].left_daughter[2], 5);
  EXPECT_EQ(t.trees.table[0].left_daughter[0], 1);
  EXPECT_EQ(t.trees.node_of_case, (IntVec{1, 1, 5, 6}));
}

TEST(PruneTree, OneNodeTreeIsUnchanged) {
  testing::TinyData t = tree_of({{}, {0, 0}}, 1);
  t.trees.lrank[0] = 0.0f;
  prune_tree(t.data, t.trees, t.trees.table[0], 1);
  EXPECT_EQ(t.trees.table[0].left_daughter[0], 0);
  EXPECT_EQ(t.trees.node_of_case, (IntVec{0, 0}));
}

}  // namespace
}  // namespace oxlan
