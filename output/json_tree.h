// The trees of a run as JSON (STEM.json): the data set's description, and for
// every method run its grown tree, node by node, with the pruned tree's
// terminal nodes' Kaplan-Meier curves. The schema is docs/tree.schema.json.
#pragma once

#include <cstdio>
#include <vector>

#include "tree/node_table.h"

namespace oxlan {

// One method's tree as the JSON file needs it, captured while the run's shared
// per-node arrays still hold this method's values.
struct TreeRecord {
  int method = 0;
  // Filled by record_grown_tree and record_pruned_tree.
};

// Right after the method's tree has grown (before the report is written).
TreeRecord record_grown_tree(const DataSet& data, const Trees& trees, const NodeTable& table, int method,
                             int node_count);
// Right after prune_tree, before the next method runs.
void record_pruned_tree(TreeRecord& record, const DataSet& data, const Trees& trees, const NodeTable& table);

// The whole document, for the methods in run order.
void write_tree_json(std::FILE* out, const DataSet& data, const std::vector<TreeRecord>& records);

}  // namespace oxlan
