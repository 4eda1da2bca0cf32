// The trees of one fit: one NodeTable per splitting method, kept side by side,
// and the per-node and per-case arrays that every method shares and that hold
// only the latest method's values. Nodes are numbered from the root 0 in order
// of creation; a split node's daughters are left_daughter and left_daughter + 1.
#pragma once

#include <array>
#include <vector>

#include "data/dataset.h"
#include "rules/node_prep.h"

namespace oxlan {

inline constexpr int N_METHODS = 5;

// One method's tree, one entry per node. The tables grow as nodes are added
// (make_room), so memory follows the nodes grown, not the node limit.
struct NodeTable {
  IntVec split_var;       // covariate row of X the node is split on
  FloatVec split_value;   // ordinal: cut (<= goes left); nominal: subset number, then the digit encoding,
                          // or kCategorySetSplit for a split chosen as its set of categories (right_categories)
  IntVec left_daughter;   // 0 for a terminal node
  IntVec parent;          // written when the parent's split is applied
  std::vector<CategorySet> right_categories;  // nominal split: categories (by slot) going right

  int size() const { return static_cast<int>(left_daughter.size()); }
};

struct Trees {
  std::array<NodeTable, N_METHODS> table;     // method m's tree in table[m - 1]
  int node_count = 0;                         // nodes of the tree just grown; set by the grow entry
  int n_out = 0;                              // responses, for the rows of node_class, node_pred and sumy1

  // Shared per-node arrays, overwritten by every method; as long as the
  // largest tree grown so far.
  IntVec node_size;                           // cases in the node; grow entry (root), split_via_best
  FloatVec median;                            // median survival time; the visit
  IntVec death_catg;                          // deaths (methods 1, 2, 4, 5) or censored cases (method 3); the visit
  FloatVec lrank;                             // log-rank statistic of the node's chosen split; split search
  FloatVec node_stat;                         // per-method statistic: loss, criterion value or cost
  IntMatrix node_class;                       // [node][n_out]: class per binary response (methods 4, 5)
  FloatMatrix node_pred;                      // [node][n_out]: hazard (method 1) or mean (methods 4, 5)
  FloatMatrix sumy1;                          // [node][2*n_out]: per-method response sums of the node

  // Case lists. Node i's cases occupy the range [first_case[i], first_case[i] +
  // node_size[i]) of `cases` and of every ordinal covariate's row of `sorted`.
  // Applying a split partitions the node's range in place, stably, into its
  // daughters' ranges (left daughter first), so each daughter lists its cases
  // in its parent's order; a split node's range still holds its cases, now
  // left daughter's first.
  IntVec first_case;
  IntVec cases;                               // [n_obs]: each node's cases, 0-based observation numbers
  IntMatrix sorted;                           // [n_meas][n_obs]: row v, ordinal: each node's cases by ascending X[v]; other rows empty
  IntVec spill;                               // [n_obs+1]: right-going cases during a partition; the sorts' companion
  // The root's orders, kept by the first growth of a fit for its later
  // methods when they fit kRootOrderBytes (ordering.h) and keep_root_order
  // says later methods follow: row v as `sorted` holds it before any split;
  // rows empty when not kept.
  IntMatrix root_order;
  bool keep_root_order = false;
  // The data set's survival times by rank (rules/node_prep.h), ranked by the
  // fit's first growth for the large nodes' event-time grids of every method.
  TimeRanks time_ranks;

  const int* node_cases(int i) const { return cases.data() + first_case[i]; }
  const int* node_sorted(int v, int i) const { return sorted[v].data() + first_case[i]; }

  // Per-case arrays.
  IntVec node_of_case;                        // [n_obs]: node holding each case
  // [n_obs] (methods 2, 3, and the others when the times are ranked; empty
  // otherwise): for each case, the event times of its node's grid it is at
  // risk at; written by the node's split search at its own cases only, so
  // that nodes searched side by side share it.
  IntVec grid_times_at_risk;

  // Work array of the node median (its times, sorted from position 1).
  FloatVec medy;                              // [n_obs+1]
};

// Sizes the shared per-case arrays for the data set and gives every per-node
// array the root's entry.
void allocate_trees(const DataSet& data, Trees& trees);

// Empties the table down to a terminal root.
void reset_table(NodeTable& table);

// Makes every per-node array of the table and of the trees hold at least
// `nodes` entries; new entries are zero (a new table entry is a terminal node).
void make_room(Trees& trees, NodeTable& table, int nodes);

// True when node i belongs to the tree as it now stands: the root, or a node
// whose parent is split.
inline bool node_is_listed(const NodeTable& table, int i) {
  return i == 0 || table.left_daughter[table.parent[i]] != 0;
}

}  // namespace oxlan
