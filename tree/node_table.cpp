// Sizing of the shared per-node and per-case arrays. The node tables are fixed
// arrays; the case lists are one array each, shared by all nodes, and the
// ordinal covariates' sorted lists are filled by map_distx.
#include "tree/node_table.h"

#include <new>

#include "data/arrays.h"
#include "data/fatal.h"

namespace oxlan {

void allocate_trees(const DataSet& data, Trees& trees) {
  trees.node_class = imatrix(MAXNODES, data.n_out);
  trees.node_pred = matrix(MAXNODES, data.n_out);
  trees.node_of_case = ivector(data.n_obs);
  trees.medy = dvector(data.n_obs + 1);
  trees.cases = ivector(data.n_obs);
  trees.spill = ivector(data.n_obs + 1);
  try {
    trees.sorted.assign(static_cast<size_t>(data.n_meas), IntVec{});
  } catch (const std::bad_alloc&) {
    nrerror("error in allocate posi");
  }
  trees.sumy1 = matrix(MAXNODES, 2 * data.n_out);
}

}  // namespace oxlan
