// Trees built by hand for the drawing tests, without growing anything.
#pragma once

#include <cstdio>
#include <numeric>
#include <string>

#include "output/drawing.h"
#include "support/capture.h"

namespace oxlan::testing {

// A tree built by hand: covariates all ordinal and read from the file unless a
// test says otherwise; splits appended in creation order as the growing loop does.
struct HandTree {
  DataSet data;
  Trees trees;
  NodeTable table;
  int node_count = 1;

  explicit HandTree(int covariates = 3) {
    make_room(trees, table, 64);
    data.catg.assign(covariates, 1);
    data.var_to_var.resize(covariates);
    std::iota(data.var_to_var.begin(), data.var_to_var.end(), 0);
  }

  void split(int node, int var = 0, float value = 0.0f) {
    const int left = node_count;
    table.left_daughter[node] = left;
    table.parent[left] = table.parent[left + 1] = node;
    table.split_var[node] = var;
    table.split_value[node] = value;
    node_count += 2;
  }

  // Every node split in turn, breadth first, down to the given depth.
  static HandTree full(int depth) {
    HandTree tree;
    for (int node = 0; node < (1 << depth) - 1; ++node) tree.split(node);
    return tree;
  }

  // The root and then always the left daughter split, down to the given depth.
  static HandTree chain(int depth) {
    HandTree tree;
    for (int node = 0, d = 0; d < depth; ++d, node = tree.node_count - 2) tree.split(node);
    return tree;
  }

  std::string page(int number = 1) const {
    return written_by([&](std::FILE* out) { draw_tree_page(out, number, data, trees, table, node_count); });
  }
};

}  // namespace oxlan::testing
