// Sizing of the shared per-node and per-case arrays.
#include "tree/node_table.h"

#include "data/arrays.h"

namespace oxlan {

void allocate_trees(const DataSet& data, Trees& trees) {
  trees.node_class = imatrix(MAXNODES, data.n_out);
  trees.node_pred = matrix(MAXNODES, data.n_out);
  trees.sumy1 = matrix(MAXNODES, 2 * data.n_out);
  trees.casesInt.assign(MAXNODES, IntVec());
  trees.posi1.assign(MAXNODES, IntMatrix());
  trees.node_of_case = ivector(data.n_obs);
  trees.rank1 = imatrix(data.n_meas, data.n_obs + 1);
  trees.medy = dvector(data.n_obs + 1);
  trees.order = ivector(data.n_obs + 1);
}

}  // namespace oxlan
