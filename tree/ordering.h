// Ordering of the cases of every node by each ordinal covariate, and the
// application of a chosen split: the root is sorted once (map_distx); each
// daughter inherits its parent's order filtered to its own cases (find_maps),
// by a stable partition of the parent's range of the shared lists.
#pragma once

#include "tree/node_table.h"

namespace oxlan {

// Puts cases 0..n-1 in the root (trees.cases, first_case[0], node_size[0]) and
// sorts them by each ordinal covariate among 0..nvars-1 into trees.sorted.
void map_distx(const DataSet& data, Workspace& work, Trees& trees, int nvars, int n);

// Daughters' orders: partitions the split node's range of every ordinal
// covariate's sorted list into the daughters' ranges, each in the node's order.
// Reads the daughters from node_of_case: left_daughter is the left one.
void find_maps(const DataSet& data, Trees& trees, int node, int left_daughter);

// Applies the split recorded for `node` in the table: routes its cases to the
// daughters node_count and node_count + 1, links them and advances node_count.
// A nominal split's split_value becomes the digit encoding of the categories
// going right, and table.right_categories[node] records them exactly; a split
// chosen as a set of categories (kCategorySetSplit) keeps its marker.
void split_via_best(const DataSet& data, Workspace& work, Trees& trees, NodeTable& table, int node);

}  // namespace oxlan
