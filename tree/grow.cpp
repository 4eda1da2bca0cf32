// Placeholder until this piece is built.
#include "tree/grow.h"

namespace oxlan {
void grow_large_tree(DataSet&, Workspace&, Trees&, NodeTable&) {}
void grow_large_tree1(DataSet&, Workspace&, Trees&, NodeTable&) {}
void grow_large_tree2(DataSet&, Workspace&, Trees&, NodeTable&) {}
void grow_large_tree3(DataSet&, Workspace&, Trees&, NodeTable&) {}
void split_a_node(DataSet&, Workspace&, Trees&, NodeTable&, int) {}
void split_a_node1(DataSet&, Workspace&, Trees&, NodeTable&, int) {}
void split_a_node2(DataSet&, Workspace&, Trees&, NodeTable&, int) {}
void split_a_node3(DataSet&, Workspace&, Trees&, NodeTable&, int) {}
int check_if_needed_split(const DataSet&, const Trees&, const NodeTable&, int) { return 0; }
int node_median(const DataSet&, Trees&, int) { return 0; }
void initialize_tree2(const DataSet&, Trees&, NodeTable&) {}
}  // namespace oxlan
