// The pruning sequence against pruning at every threshold.
#include "evaluate/pruning_sequence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>
#include <random>

#include "engine/cross_validation.h"

namespace oxlan {
namespace {

// A grown tree from its splits (node, lrank), daughters numbered in order of creation.
TreeRecord tree_of(const std::vector<std::pair<int, float>>& splits) {
  TreeRecord tree;
  tree.nodes.resize(1);
  for (const auto& [node, lrank] : splits) {
    const int left = static_cast<int>(tree.nodes.size());
    tree.nodes.resize(tree.nodes.size() + 2);
    tree.nodes[static_cast<size_t>(node)].left = left;
    tree.nodes[static_cast<size_t>(node)].lrank = lrank;
    tree.nodes[static_cast<size_t>(left)].parent = tree.nodes[static_cast<size_t>(left) + 1].parent = node;
  }
  for (size_t i = 0; i < tree.nodes.size(); ++i) tree.nodes[i].id = static_cast<int>(i);
  tree.node_count = static_cast<int>(tree.nodes.size());
  return tree;
}

// The leaves of the tree as cross-validation prunes it (node by node, bottom up).
int leaves_by_pruning(const TreeRecord& tree, float stat) {
  const std::vector<int> to = pruned_node(tree, stat);
  int leaves = 0;
  for (size_t i = 0; i < to.size(); ++i) leaves += to[i] == static_cast<int>(i);
  return leaves;
}

// Every step's tree is the tree pruned at its `from`, at its round threshold
// and at every value up to the next step; just below a step the tree is the
// step before.
void expect_sequence_matches_pruning(const TreeRecord& tree) {
  const std::vector<PruneStep> steps = pruning_sequence(tree);
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front().from, 0.0f);
  EXPECT_EQ(steps.front().threshold, 0.0f);
  for (size_t k = 0; k < steps.size(); ++k) {
    const float from = steps[k].from;
    EXPECT_EQ(leaves_by_pruning(tree, from), steps[k].leaves) << "at " << from;
    EXPECT_EQ(leaves_by_pruning(tree, steps[k].threshold), steps[k].leaves) << "at " << steps[k].threshold;
    EXPECT_EQ(pruned_leaves(tree, from), steps[k].leaves);
    const float next = k + 1 < steps.size() ? steps[k + 1].from : from * 2 + 100;
    EXPECT_EQ(leaves_by_pruning(tree, std::nextafter(next, 0.0f)), steps[k].leaves) << "below " << next;
    if (k > 0) {
      EXPECT_LT(steps[k].leaves, steps[k - 1].leaves);
      EXPECT_EQ(leaves_by_pruning(tree, std::nextafter(from, 0.0f)), steps[k - 1].leaves) << "below " << from;
    }
  }
}

TEST(PruningSequence, AHandBuiltTree) {
  // Root (3) -> 1, 2; node 1 (10) -> 3, 4; node 2 (2) -> 5, 6; node 3 (1) -> 7, 8;
  // node 6 (5) -> 9, 10. Subtree maxima: 0: 10, 1: 10, 2: 5, 3: 1, 6: 5.
  const TreeRecord tree = tree_of({{0, 3.0f}, {1, 10.0f}, {2, 2.0f}, {3, 1.0f}, {6, 5.0f}});
  const std::vector<PruneStep> steps = pruning_sequence(tree);
  ASSERT_EQ(steps.size(), 4u);
  // Round thresholds: 0; 2 (nearest sqrt(1 x 5)); 7 (nearest sqrt(5 x 10)); 10.
  const std::vector<std::tuple<float, float, int>> expected{
      {0.0f, 0.0f, 6}, {1.0f, 2.0f, 5}, {5.0f, 7.0f, 3}, {10.0f, 10.0f, 1}};
  for (size_t k = 0; k < steps.size(); ++k) {
    EXPECT_EQ(steps[k].from, std::get<0>(expected[k]));
    EXPECT_EQ(steps[k].threshold, std::get<1>(expected[k]));
    EXPECT_EQ(steps[k].leaves, std::get<2>(expected[k]));
  }
  expect_sequence_matches_pruning(tree);
}

TEST(PruningSequence, EdgeCases) {
  // A one-node tree: the root alone at 0.
  const std::vector<PruneStep> root = pruning_sequence(tree_of({}));
  ASSERT_EQ(root.size(), 1u);
  EXPECT_EQ(root[0].leaves, 1);
  // A split of chi-square 0 is collapsed at 0: the grown tree is not in the sequence.
  const std::vector<PruneStep> zero = pruning_sequence(tree_of({{0, 5.0f}, {1, 0.0f}}));
  ASSERT_EQ(zero.size(), 2u);
  EXPECT_EQ(zero[0].leaves, 2);
  // A chi-square that is not a number is never collapsed, nor anything above it.
  const TreeRecord nan_tree = tree_of({{0, 1.0f}, {1, NAN}, {2, 3.0f}});
  const std::vector<PruneStep> nan = pruning_sequence(nan_tree);
  ASSERT_EQ(nan.size(), 2u);
  EXPECT_EQ(nan[1].from, 3.0f);
  EXPECT_EQ(nan[1].leaves, 3);
  expect_sequence_matches_pruning(nan_tree);
  // Equal maxima in two branches fall at one step.
  const std::vector<PruneStep> ties = pruning_sequence(tree_of({{0, 9.0f}, {1, 4.0f}, {2, 4.0f}}));
  ASSERT_EQ(ties.size(), 3u);
  EXPECT_EQ(ties[1].leaves, 2);
}

TEST(PruningSequence, RoundThresholdsAreShortDecimalsInsideTheRange) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<std::tuple<float, float, float>> cases{
      {0.0f, 3.2f, 0.0f},                // the grown tree: no pruning
      {8.681558f, 11.260531f, 10.0f},    // one digit, nearest the middle 9.89
      {4.4976783f, 4.5f, 4.499f},        // a narrow range: three decimals
      {3.81405f, 3.84f, 3.83f},          // sqrt(3.81405 x 3.84) = 3.827
      {44.495003f, inf, 50.0f},          // the last step: the smallest short decimal above
      {0.0312f, 0.0315f, 0.0313f},
  };
  for (const auto& [lo, hi, expected] : cases) {
    const float x = round_threshold(lo, hi);
    EXPECT_GE(x, lo);
    if (std::isfinite(hi)) {
      EXPECT_LT(x, hi);
    }
    EXPECT_EQ(x, expected) << lo << " to " << hi;
  }
}

// Random trees with statistics drawn from a few values (so that ties occur).
TEST(PruningSequence, RandomTreesAgreeWithPruning) {
  std::mt19937 random(12345);
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<std::pair<int, float>> splits;
    std::vector<int> terminal{0};
    const int size = static_cast<int>(random() % 20);
    int nodes = 1;
    for (int s = 0; s < size; ++s) {
      const size_t pick = random() % terminal.size();
      const int node = terminal[pick];
      terminal.erase(terminal.begin() + static_cast<std::ptrdiff_t>(pick));
      splits.emplace_back(node, static_cast<float>(random() % 12) * 0.75f);
      terminal.push_back(nodes);
      terminal.push_back(nodes + 1);
      nodes += 2;
    }
    SCOPED_TRACE(trial);
    expect_sequence_matches_pruning(tree_of(splits));
  }
}

}  // namespace
}  // namespace oxlan
