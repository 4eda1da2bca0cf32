// The trees of one run: one NodeTable per splitting method, kept side by side,
// and the per-node and per-case arrays that every method shares and that hold
// only the latest method's values. Nodes are numbered from the root 0 in order
// of creation; a split node's daughters are left_daughter and left_daughter + 1.
#pragma once

#include <array>

#include "data/dataset.h"

namespace oxlan {

inline constexpr int N_METHODS = 5;

// One method's tree.
struct NodeTable {
  std::array<int, MAXNODES> split_var{};      // covariate row of X the node is split on
  std::array<float, MAXNODES> split_value{};  // ordinal: cut (<= goes left); nominal: subset number, then the digit encoding
  std::array<int, MAXNODES> left_daughter{};  // 0 for a terminal node
  std::array<int, MAXNODES> parent{};         // written when the parent's split is applied
  std::array<CategorySet, MAXNODES> right_categories{};  // nominal split: categories (by slot) going right
};

struct Trees {
  std::array<NodeTable, N_METHODS> table;     // method m's tree in table[m - 1]
  int node_count = 0;                         // nodes of the tree just grown; set by the grow entry

  // Shared per-node arrays, overwritten by every method.
  std::array<int, MAXNODES> node_size{};      // cases in the node; grow entry (root), split_via_best
  std::array<float, MAXNODES> median{};       // median survival time; the visit
  std::array<int, MAXNODES> death_catg{};     // deaths (methods 1, 2, 4, 5) or censored cases (method 3); the visit
  std::array<float, MAXNODES> lrank{};        // log-rank statistic of the node's chosen split; split search
  std::array<float, MAXNODES> node_stat{};    // per-method statistic: loss, criterion value or cost
  IntMatrix node_class;                       // [MAXNODES][n_out]: class per binary response (methods 4, 5)
  FloatMatrix node_pred;                      // [MAXNODES][n_out]: hazard (method 1) or mean (methods 4, 5)
  FloatMatrix sumy1;                          // [MAXNODES][2*n_out]: per-method response sums of the node

  // Case lists. Node i's cases occupy the range [first_case[i], first_case[i] +
  // node_size[i]) of `cases` and of every ordinal covariate's row of `sorted`.
  // Applying a split partitions the node's range in place, stably, into its
  // daughters' ranges (left daughter first), so each daughter lists its cases
  // in its parent's order; a split node's range still holds its cases, now
  // left daughter's first.
  std::array<int, MAXNODES> first_case{};
  IntVec cases;                               // [n_obs]: each node's cases, 0-based observation numbers
  IntMatrix sorted;                           // [n_meas][n_obs]: row v, ordinal: each node's cases by ascending X[v]; other rows empty
  IntVec spill;                               // [n_obs+1]: right-going cases during a partition; the sorts' companion

  const int* node_cases(int i) const { return cases.data() + first_case[i]; }
  const int* node_sorted(int v, int i) const { return sorted[v].data() + first_case[i]; }

  // Per-case arrays.
  IntVec node_of_case;                        // [n_obs]: node holding each case

  // Work array of the node median (its times, sorted from position 1).
  FloatVec medy;                              // [n_obs+1]
};

// Sizes the shared arrays for the data set (the node tables need no sizing).
void allocate_trees(const DataSet& data, Trees& trees);

// True when node i belongs to the tree as it now stands: the root, or a node
// whose parent is split.
inline bool node_is_listed(const NodeTable& table, int i) {
  return i == 0 || table.left_daughter[table.parent[i]] != 0;
}

}  // namespace oxlan
