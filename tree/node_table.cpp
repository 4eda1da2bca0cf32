// Sizing of the shared per-node and per-case arrays. The per-node arrays grow
// with the tree; the case lists are one array each, shared by all nodes, and the
// ordinal covariates' sorted lists are filled by map_distx.
#include "tree/node_table.h"

#include <new>

#include "data/arrays.h"
#include "data/fatal.h"

namespace oxlan {

void allocate_trees(const DataSet& data, Trees& trees) {
  trees.n_out = data.n_out;
  trees.node_of_case = ivector(data.n_obs);
  trees.medy = dvector(data.n_obs + 1);
  trees.cases = ivector(data.n_obs);
  trees.spill = ivector(data.n_obs + 1);
  try {
    trees.sorted.assign(static_cast<size_t>(data.n_meas), IntVec{});
  } catch (const std::bad_alloc&) {
    nrerror("error in allocate posi");
  }
  for (NodeTable& table : trees.table) make_room(trees, table, 1);
}

void reset_table(NodeTable& table) {
  table.split_var.assign(1, 0);
  table.split_value.assign(1, 0.0f);
  table.left_daughter.assign(1, 0);
  table.parent.assign(1, 0);
  table.right_categories.assign(1, CategorySet{});
}

void make_room(Trees& trees, NodeTable& table, int nodes) {
  const size_t n = static_cast<size_t>(nodes);
  if (table.left_daughter.size() < n) {
    table.split_var.resize(n, 0);
    table.split_value.resize(n, 0.0f);
    table.left_daughter.resize(n, 0);
    table.parent.resize(n, 0);
    table.right_categories.resize(n);
  }
  if (trees.node_size.size() < n) {
    trees.node_size.resize(n, 0);
    trees.median.resize(n, 0.0f);
    trees.death_catg.resize(n, 0);
    trees.lrank.resize(n, 0.0f);
    trees.node_stat.resize(n, 0.0f);
    trees.node_class.resize(n, IntVec(trees.n_out, 0));
    trees.node_pred.resize(n, FloatVec(trees.n_out, 0.0f));
    trees.sumy1.resize(n, FloatVec(2 * trees.n_out, 0.0f));
    trees.first_case.resize(n, 0);
  }
}

}  // namespace oxlan
