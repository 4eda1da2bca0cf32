// Placeholder until this piece is built.
#include "tree/node_table.h"

namespace oxlan {
void allocate_trees(const DataSet&, Trees&) {}
}  // namespace oxlan
