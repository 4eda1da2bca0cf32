// Pruning: collapses, from the highest node number down, every split whose
// daughters are both terminal and whose log-rank statistic is at most
// prune_stat (4 by default).
#pragma once

#include "tree/node_table.h"

namespace oxlan {

void prune_tree(const DataSet& data, Trees& trees, NodeTable& table, int node_count,
                float prune_stat = GrowthRules{}.prune_stat);

}  // namespace oxlan
