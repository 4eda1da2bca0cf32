// The search over all covariates for a node's best split, one variant per
// family of splitting rules: 0 (methods 4, 5), 1 (method 1), 2 (method 2),
// 3 (method 3). Each records the chosen split in the node's table entry, the
// daughters' statistics, and the node's log-rank statistic lrank.
#pragma once

#include "tree/node_table.h"

namespace oxlan {

// The smallest criterion value found; 100000 when no covariate offered an admissible split.
float find_best_split(const DataSet& data, Workspace& work, Trees& trees, NodeTable& table, int node);
// As find_best_split for method 1. `found` tells whether any covariate offered
// an admissible candidate (independent of the score's size).
float find_best_split1(const DataSet& data, Workspace& work, Trees& trees, NodeTable& table, int node, bool& found);
// The largest criterion value found; 0 when none was positive.
float find_best_split2(const DataSet& data, Workspace& work, Trees& trees, NodeTable& table, int node);
float find_best_split3(const DataSet& data, Workspace& work, Trees& trees, NodeTable& table, int node);

// Gives the heap's free pages back to the system. The searches free large
// blocks of a node's size on every thread; glibc keeps them in its arenas,
// where the resident memory of a run would otherwise grow node after node and
// method after method. Nothing on other C libraries.
void release_free_memory();

}  // namespace oxlan
