// Fitted models built by hand for the report and drawing tests, without
// growing anything.
#pragma once

#include <cstdio>
#include <string>

#include "output/drawing.h"
#include "support/capture.h"

namespace oxlan::testing {

// A tree built by hand: splits ordinal on a covariate read from the file
// unless a test says otherwise, appended in creation order as the growing
// loop does; every node in the pruned tree until a test collapses one.
struct HandTree {
  TreeRecord tree;

  HandTree() {
    tree.method = 2;
    tree.nodes.resize(1);
    tree.nodes[0].in_pruned_tree = tree.nodes[0].pruned_leaf = true;
    tree.node_count = 1;
  }

  int node_count() const { return static_cast<int>(tree.nodes.size()); }
  NodeRecord& node(int i) { return tree.nodes[i]; }

  // Splits a terminal node; its daughters are terminal. Returns the node.
  NodeRecord& split(int node, int covariate = 0, float cut = 0.0f) {
    const int left = node_count();
    for (int d = 0; d < 2; ++d) {
      NodeRecord& daughter = tree.nodes.emplace_back();
      daughter.id = left + d;
      daughter.parent = node;
      daughter.depth = tree.nodes[node].depth + 1;
      daughter.in_pruned_tree = daughter.pruned_leaf = true;
    }
    tree.node_count = node_count();
    NodeRecord& parent = tree.nodes[node];
    parent.left = left;
    parent.pruned_leaf = false;
    parent.covariate = parent.row = covariate;
    parent.cut = cut;
    return parent;
  }

  // Pruning made the node terminal: the nodes below it leave the pruned tree.
  void collapse(int node) {
    NodeRecord& n = tree.nodes[node];
    if (n.left != 0) {
      for (int d : {n.left, n.left + 1}) {
        collapse(d);
        tree.nodes[d].in_pruned_tree = tree.nodes[d].pruned_leaf = false;
      }
    }
    n.pruned_leaf = n.in_pruned_tree;
  }

  // Every node split in turn, breadth first, down to the given depth.
  static HandTree full(int depth) {
    HandTree hand;
    for (int node = 0; node < (1 << depth) - 1; ++node) hand.split(node);
    return hand;
  }

  // The root and then always the left daughter split, down to the given depth.
  static HandTree chain(int depth) {
    HandTree hand;
    for (int node = 0, d = 0; d < depth; ++d, node = hand.node_count() - 2) hand.split(node);
    return hand;
  }

  std::string page(int number = 1) const {
    return written_by([&](std::FILE* out) { draw_tree_page(out, number, tree); });
  }
};

}  // namespace oxlan::testing
