// Placeholder until this piece is built.
#include "tree/prune.h"

namespace oxlan {
void prune_tree(const DataSet&, Trees&, NodeTable&, int) {}
}  // namespace oxlan
