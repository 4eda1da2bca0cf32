// Sizing of the shared per-node and per-case arrays. The node tables are fixed
// arrays; the case lists of casesInt and posi1 are sized per node by the tree
// code as nodes are created.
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
  trees.order = ivector(data.n_obs + 1);
  try {
    trees.posi1.assign(MAXNODES, IntMatrix{});
  } catch (const std::bad_alloc&) {
    nrerror("error in allocate posi");
  }
  trees.casesInt = imatrix(MAXNODES, 0);
  trees.rank1 = imatrix(data.n_meas, data.n_obs + 1);
  trees.sumy1 = matrix(MAXNODES, 2 * data.n_out);
}

}  // namespace oxlan
