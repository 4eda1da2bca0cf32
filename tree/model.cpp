// The fitted model recorded from the fit's arrays: each node's cases and
// deaths from every case's grown leaf and the parent links, the categories
// each nominal split saw, where missing values went, then the pruned tree's
// membership and each case's pruned leaf.
#include "tree/model.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace oxlan {

namespace {

bool is_death(const DataSet& data, int c) { return data.y[1][c] == 0.0f; }

}  // namespace

TreeRecord record_grown_tree(const DataSet& data, const Trees& trees, const NodeTable& table, int method,
                             int node_count) {
  TreeRecord record;
  record.method = method;
  record.node_count = node_count;
  record.leaf_of_case.assign(trees.node_of_case.begin(), trees.node_of_case.begin() + data.n_obs);
  std::vector<NodeRecord>& nodes = record.nodes;
  nodes.resize(node_count);
  for (int i = 0; i < node_count; ++i) {
    NodeRecord& node = nodes[i];
    node.id = i;
    node.parent = i == 0 ? -1 : table.parent[i];
    node.depth = i == 0 ? 0 : nodes[node.parent].depth + 1;  // parents precede their daughters
    node.median = trees.median[i];
    node.death_catg = trees.death_catg[i];
    node.statistic = trees.node_stat[i];
    node.left = table.left_daughter[i];
    if (node.left == 0) continue;
    const int v = table.split_var[i];
    node.lrank = trees.lrank[i];
    node.covariate = data.var_to_var[v];
    node.row = v;
    node.nominal = data.catg[v] > 1;
    if (node.nominal) {
      node.right_slots = table.right_categories[i];
    } else {
      node.cut = table.split_value[i];
    }
  }

  // Every case counts in its grown leaf and each ancestor; a split node also
  // notes the categories and the missing values that its cases brought.
  for (int c = 0; c < data.n_obs; ++c) {
    const bool death = is_death(data, c);
    const double w = data.weighted() ? data.weight[c] : 1.0;
    for (int i = record.leaf_of_case[c];; i = nodes[i].parent) {
      NodeRecord& node = nodes[i];
      ++node.cases;
      node.weight += w;
      if (death) {
        ++node.deaths;
        node.weighted_deaths += w;
      }
      if (node.left != 0) {
        const int v = table.split_var[i];
        const float x = data.X[v][c];
        if (node.nominal) {
          node.left_slots.set(category_slot(x));
        } else if (data.indi[node.covariate][c] != 0 && !node.missing_seen) {
          node.missing_seen = true;
          node.missing = x <= node.cut ? Side::left : Side::right;  // as the split sent it
        }
      }
      if (i == 0) break;
    }
  }

  for (NodeRecord& node : nodes) {
    if (node.left == 0) continue;
    // The larger daughter: by weight when the cases have weights, as by the copies they stand for.
    const bool left_larger = data.weighted() ? nodes[node.left].weight >= nodes[node.left + 1].weight
                                             : nodes[node.left].cases >= nodes[node.left + 1].cases;
    node.unseen = left_larger ? Side::left : Side::right;
    if (node.nominal) {
      const CategorySet present = node.left_slots;
      node.left_slots = present & ~node.right_slots;
      node.missing_seen = present.test(0);
      node.missing = node.missing_seen ? (node.right_slots.test(0) ? Side::right : Side::left) : node.unseen;
    } else if (!node.missing_seen) {
      node.missing = node.unseen;
    }
  }
  return record;
}


void record_pruned_tree(TreeRecord& record, const DataSet&, const Trees&, const NodeTable& table) {
  std::vector<NodeRecord>& nodes = record.nodes;
  for (NodeRecord& node : nodes) {
    node.in_pruned_tree = node_is_listed(table, node.id);
    node.pruned_leaf = node.in_pruned_tree && table.left_daughter[node.id] == 0;
  }
  // Each case's pruned leaf is the one ancestor of its grown leaf (itself
  // included) that the pruned tree keeps as terminal.
  for (LeafNumber& leaf : record.leaf_of_case) {
    int i = leaf;
    while (!nodes[i].pruned_leaf) i = nodes[i].parent;
    leaf = static_cast<LeafNumber>(i);
  }
}


std::vector<CovariateImportance> variable_importance(const TreeRecord& record) {
  std::vector<CovariateImportance> items;
  for (const NodeRecord& node : record.nodes) {
    if (!node.in_pruned_tree || node.pruned_leaf) continue;
    auto it = std::find_if(items.begin(), items.end(),
                           [&](const CovariateImportance& item) { return item.covariate == node.covariate; });
    if (it == items.end()) it = items.insert(items.end(), CovariateImportance{node.covariate, 0.0});
    // The statistic as the file and the report show it (its shortest decimal),
    // so that the sum is the sum of the numbers a reader sees.
    char text[32];
    *std::to_chars(text, text + sizeof text - 1, node.lrank).ptr = '\0';
    it->importance += std::strtod(text, nullptr);
  }
  std::stable_sort(items.begin(), items.end(), [](const CovariateImportance& a, const CovariateImportance& b) {
    return a.importance != b.importance ? a.importance > b.importance : a.covariate < b.covariate;
  });
  return items;
}


}  // namespace oxlan
