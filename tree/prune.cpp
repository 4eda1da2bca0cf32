// Pruning, one pass from the highest node number down to the root. Daughters
// are numbered above their parent, so a collapse can climb: a node whose
// daughters were collapsed earlier in the pass is examined with them terminal.
#include "tree/prune.h"

namespace oxlan {

void prune_tree(const DataSet& data, Trees& trees, NodeTable& table, int node_count, float prune_stat) {
  for (int i = node_count - 1; i >= 0; --i) {
    const int L = table.left_daughter[i];
    if (L == 0 || !(trees.lrank[i] <= prune_stat)) continue;
    if (table.left_daughter[L] != 0 || table.left_daughter[L + 1] != 0) continue;
    table.left_daughter[i] = 0;
    for (int c = 0; c < data.n_obs; ++c) {
      if (trees.node_of_case[c] == L || trees.node_of_case[c] == L + 1) trees.node_of_case[c] = i;
    }
  }
}

}  // namespace oxlan
