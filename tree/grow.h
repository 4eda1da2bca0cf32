// The growing loop, one for every method: the method's start fills the root,
// and the nodes are visited in index order; a visit records the node's median
// and death count and splits it when the stopping rules and the method's
// acceptance test allow. The nodes waiting to be visited are searched side by
// side on the pool, and their splits applied in index order, so that the
// trees, their numbering, the diagnostics and the failures are those of one
// visit after the other. The rules, settings and (methods 4, 5) the
// normalization come from work.state(); the fit's cancel check is polled
// before every node.
#pragma once

#include "tree/method.h"
#include "tree/node_table.h"

namespace oxlan {

class SharedSearches;

// Grows the method's tree into `table` (trees.node_count its nodes). With
// `shared`, its searches are shared with other fits of the data set that
// differ only in their leaf size (tree/shared_searches.h).
void grow_large_tree(const MethodInfo& method, const DataSet& data, Workspace& work, Trees& trees,
                     NodeTable& table, SharedSearches* shared = nullptr);

// 1 when the node may be split, 0 when a stopping rule applies: fewer cases
// than rules.min_split, a depth above rules.max_depth, all responses or all
// covariates equal. With entry_is_response and delayed entry the entry times
// count among the responses (MethodInfo::entry_is_response).
int check_if_needed_split(const DataSet& data, const GrowthRules& rules, const Trees& trees, const NodeTable& table,
                          int node, bool entry_is_response = false);

// Records median[node] and returns the number of censored cases of the node.
// Works in the node's own range of trees.medy and trees.spill, so that nodes
// with distinct cases may be taken at the same time. A large node, given the
// pool, counts its times by rank (trees.time_ranks) instead: the same median.
int node_median(const DataSet& data, Trees& trees, int node, ThreadPool* pool = nullptr);

// Resets node_of_case and the method's table (left_daughter, split_var, split_value).
void initialize_tree2(const DataSet& data, Trees& trees, NodeTable& table);
// Method 1: checks the root's sums (trees.sumy1[0]), stores the root's loss in node_stat[0], resets the table.
void initialize_tree1(const DataSet& data, Trees& trees, NodeTable& table);
// Methods 4, 5: all cases in the root, node_stat[0] = the root's cost, node_class[0], table reset.
void initialize_tree(const DataSet& data, const Normalization& norm, Trees& trees, NodeTable& table);

}  // namespace oxlan
