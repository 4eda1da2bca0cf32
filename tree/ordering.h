// Ordering of the cases of every node by each ordinal covariate, and the
// application of a chosen split: the root is sorted once (map_distx); each
// daughter inherits its parent's order filtered to its own cases (find_maps).
#pragma once

#include "tree/node_table.h"

namespace oxlan {

// Root order of covariates 0..nvars-1 over cases 0..n-1: trees.posi1[0] and trees.rank1.
void map_distx(const DataSet& data, Workspace& work, Trees& trees, int nvars, int n);

// Daughter order: trees.posi1[daughter] and the daughter's cases' rank1 from the parent's.
void find_maps(const DataSet& data, Workspace& work, Trees& trees, int parent_node, int daughter);

// Applies the split recorded for `node` in the table: routes its cases to the
// daughters node_count and node_count + 1, links them and advances node_count.
// A nominal split's split_value becomes the digit encoding of the categories
// going right, and table.right_categories[node] records them exactly.
void split_via_best(const DataSet& data, Workspace& work, Trees& trees, NodeTable& table, int node);

}  // namespace oxlan
