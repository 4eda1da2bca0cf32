// Placeholder bodies until the JSON writer lands.
#include "output/json_tree.h"

namespace oxlan {

TreeRecord record_grown_tree(const DataSet&, const Trees&, const NodeTable&, int method, int) {
  TreeRecord record;
  record.method = method;
  return record;
}

void record_pruned_tree(TreeRecord&, const DataSet&, const Trees&, const NodeTable&) {}

void write_tree_json(std::FILE* out, const DataSet&, const std::vector<TreeRecord>&) { std::fputs("{}\n", out); }

}  // namespace oxlan
