// Placeholder until this piece is built.
#include "tree/split_search.h"

namespace oxlan {
float find_best_split(DataSet&, Workspace&, Trees&, NodeTable&, int) { return 100000.0f; }
float find_best_split1(DataSet&, Workspace&, Trees&, NodeTable&, int, bool& found) { found = false; return 100000.0f; }
float find_best_split2(DataSet&, Workspace&, Trees&, NodeTable&, int) { return 0.0f; }
float find_best_split3(DataSet&, Workspace&, Trees&, NodeTable&, int) { return 0.0f; }
}  // namespace oxlan
