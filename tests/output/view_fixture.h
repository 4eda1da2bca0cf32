// Trees recorded by hand for the picture tests: a data set with survival
// times and names, and a record of its pruned tree, without growing anything.
#pragma once

#include <string>
#include <vector>

#include "data/dataset.h"
#include "output/json_tree.h"

namespace oxlan::testing {

struct ViewFixture {
  DataSet data;
  TreeRecord record;

  // One node, the root, holding every case; deaths[k] true for a death.
  ViewFixture(const std::vector<float>& times, const std::vector<bool>& deaths,
              std::vector<std::string> names = {"age"}) {
    const int n = static_cast<int>(times.size());
    data.n_obs = n;
    data.n_out = 2;
    data.y = {times, FloatVec(n)};
    for (int c = 0; c < n; ++c) data.y[1][c] = deaths[c] ? 0.0f : 1.0f;
    data.n_meas0 = static_cast<int>(names.size());
    data.names = std::move(names);
    data.labels.assign(data.names.size(), {});
    record.method = 2;
    record.node_count = 1;
    record.nodes.resize(1);
    record.nodes[0].in_pruned_tree = record.nodes[0].pruned_leaf = true;
    record.leaf_of_case.assign(n, 0);
  }

  // Splits a terminal node of the pruned tree on an ordinal covariate at `cut`;
  // returns its left daughter's number (the right one is next).
  int split(int node, int covariate = 0, float cut = 0.0f) {
    const int left = record.node_count;
    record.node_count += 2;
    record.nodes.resize(record.node_count);
    NodeRecord& parent = record.nodes[node];
    parent.left = left;
    parent.pruned_leaf = false;
    parent.covariate = covariate;
    parent.cut = cut;
    for (int d = left; d < left + 2; ++d) {
      NodeRecord& daughter = record.nodes[d];
      daughter.id = d;
      daughter.parent = node;
      daughter.depth = parent.depth + 1;
      daughter.in_pruned_tree = daughter.pruned_leaf = true;
    }
    return left;
  }

  // Sends case c to the terminal node `leaf`.
  void place(int c, int leaf) { record.leaf_of_case[c] = static_cast<LeafNumber>(leaf); }
};

}  // namespace oxlan::testing
