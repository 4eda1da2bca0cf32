// The growing loop. Every variant resets the method's table, puts all cases in
// the root, orders the covariates once, and visits the nodes in order of
// creation; daughters appended during a visit are visited later in the same
// loop. A visit records the node's median and death count, applies the
// stopping rules and, when the method's acceptance test passes, the split.
#include "tree/grow.h"

#include <algorithm>
#include <cmath>

#include <cstdio>

#include "data/arrays.h"
#include "data/fatal.h"
#include "data/normalization.h"
#include "rules/likelihood.h"
#include "rules/normalized.h"
#include "tree/ordering.h"
#include "tree/split_search.h"

namespace oxlan {

namespace {

// Steps shared by every grow entry once the method's preparation is done.
template <typename Visit>
void grow_from_root(const DataSet& data, Workspace& work, Trees& trees, int n, Visit visit) {
  trees.node_count = 1;
  map_distx(data, work, trees, data.n_meas, n);
  const RunSettings& settings = work.state().settings;
  for (int node = 0; node < trees.node_count; ++node) {
    if (settings.cancelled && settings.cancelled()) throw FitCancelled{};
    visit(node);
    // The blocks freed by the pool threads stay in their arenas otherwise, and
    // the run's resident memory would grow with the thread count.
    release_free_memory();
  }
}

// Root sum of the indicator turned into the number of deaths.
float root_deaths(const DataSet& data, int n) {
  float censored = 0.0f;
  float squares = 0.0f;
  find_yvar(data.y[1].data(), n, censored, squares);
  return static_cast<float>(n) - censored;
}

// True when the node may be split; then the tables have room for its daughters.
bool may_split(const DataSet& data, const GrowthRules& rules, Trees& trees, NodeTable& table, int node) {
  if (trees.node_count > rules.max_nodes - 2) return false;
  if (check_if_needed_split(data, rules, trees, table, node) == 0) return false;
  make_room(trees, table, trees.node_count + 2);
  return true;
}

}  // namespace

int node_median(const DataSet& data, Trees& trees, int node) {
  const int count = trees.node_size[node];
  const int* cases = trees.node_cases(node);
  int censored = 0;
  for (int k = 0; k < count; ++k) {
    trees.medy[k + 1] = data.y[0][cases[k]];
    censored = static_cast<int>(static_cast<float>(censored) + data.y[1][cases[k]]);
  }
  // Only the two middle values of the sorted times matter. Where the times are
  // totally ordered (no NaN, no -0.0 that compares equal to 0.0 but prints
  // differently), every sort puts the same values there, so a selection finds
  // them; otherwise the heap sort decides, as it always has.
  float* const times = trees.medy.data() + 1;
  const bool ordered = count >= 2 && std::none_of(times, times + count, [](float t) {
    return std::isnan(t) || (t == 0.0f && std::signbit(t));
  });
  float upper = 0.0f;
  float lower = 0.0f;
  if (ordered) {
    std::nth_element(times, times + count / 2, times + count);
    upper = times[count / 2];
    if (count % 2 == 0) lower = *std::max_element(times, times + count / 2);
  } else {
    sort2(count, trees.medy.data(), trees.spill.data());  // the companion is not read
    upper = trees.medy[count / 2 + 1];
    if (count % 2 == 0) lower = trees.medy[count / 2];
  }
  if (count % 2 == 1) {
    trees.median[node] = upper;
  } else {
    const float a = lower;
    const float b = upper;
    const float sum = a + b;
    // Where the float sum overflows, the double sum gives the mean (halving a
    // float sum is exact, so elsewhere both ways give the same float).
    trees.median[node] = std::isinf(sum) ? static_cast<float>((static_cast<double>(a) + b) / 2.0)
                                         : static_cast<float>(sum / 2.0);
  }
  return censored;
}

int check_if_needed_split(const DataSet& data, const GrowthRules& rules, const Trees& trees, const NodeTable& table,
                          int node) {
  const int count = trees.node_size[node];
  if (count < rules.min_split) return 0;

  int depth = 0;
  for (int j = node; j != 0; j = table.parent[j]) ++depth;
  if (depth > rules.max_depth) return 0;

  const int* cases = trees.node_cases(node);
  auto all_rows_equal = [&](const FloatMatrix& rows, int nrows) {
    for (int r = 0; r < nrows; ++r) {
      const float first = rows[r][cases[0]];
      for (int k = 1; k < count; ++k) {
        if (rows[r][cases[k]] != first) return false;
      }
    }
    return true;
  };
  if (all_rows_equal(data.y, data.n_out)) return 0;
  if (all_rows_equal(data.X, data.n_meas)) return 0;
  return 1;
}

void initialize_tree2(const DataSet& data, Trees& trees, NodeTable& table) {
  for (int c = 0; c < data.n_obs; ++c) trees.node_of_case[c] = 0;
  reset_table(table);
}

void initialize_tree(const DataSet& data, const Normalization& norm, Trees& trees, NodeTable& table) {
  for (int i = 0; i < data.n_obs; ++i) trees.node_of_case[i] = 0;
  trees.node_stat[0] = misrate(data, norm, 0, data.n_obs, data.y, trees.node_class[0].data());
  reset_table(table);
}

void initialize_tree1(const DataSet& data, Trees& trees, NodeTable& table) {
  const float T = trees.sumy1[0][0];
  const float d = trees.sumy1[0][1];
  // The root needs deaths and a positive total time that gives a finite loss
  // (times so large that their total overflows do not).
  const float root_loss = group_loss(T, d);
  if (!(T > 0.0f) || !(d > 0.0f) || !std::isfinite(root_loss)) {
    nrerror("error in initialization", format_message("%f %f\n", static_cast<double>(T), static_cast<double>(d)));
  }
  trees.node_stat[0] = root_loss;
  for (int i = 0; i < data.n_obs; ++i) trees.node_of_case[i] = 0;
  reset_table(table);
}

// Variant 0, methods 4 and 5.
void grow_large_tree(const DataSet& data, Workspace& work, Trees& trees, NodeTable& table) {
  const int n = data.n_obs;
  for (int j = 0; j < data.n_out; ++j) {
    if (data.n_class[j] > 1) continue;
    find_yvar(data.y[j].data(), n, trees.sumy1[0][j], trees.sumy1[0][j + data.n_out]);
  }
  initialize_tree(data, work.state().norm, trees, table);
  grow_from_root(data, work, trees, n, [&](int node) { split_a_node(data, work, trees, table, node); });
}

void split_a_node(const DataSet& data, Workspace& work, Trees& trees, NodeTable& table, int node) {
  trees.death_catg[node] = trees.node_size[node] - node_median(data, trees, node);
  bool split = false;
  if (may_split(data, work.state().rules, trees, table, node)) {
    const float r = find_best_split(data, work, trees, table, node);
    if (static_cast<double>(r) < 100000.0) {
      split_via_best(data, work, trees, table, node);
      split = true;
    }
  }
  if (!split) table.left_daughter[node] = 0;
  for (int j = 0; j < data.n_out; ++j) {
    if (data.n_class[j] > 1) continue;
    trees.node_pred[node][j] = trees.sumy1[node][j] / static_cast<float>(trees.node_size[node]);
  }
}

// Variant 1, method 1.
void grow_large_tree1(const DataSet& data, Workspace& work, Trees& trees, NodeTable& table) {
  const int n = data.n_obs;
  for (int j = 0; j < data.n_out; ++j) {
    float squares = 0.0f;
    find_yvar(data.y[j].data(), n, trees.sumy1[0][j], squares);
  }
  trees.sumy1[0][1] = static_cast<float>(n) - trees.sumy1[0][1];
  initialize_tree1(data, trees, table);
  grow_from_root(data, work, trees, n, [&](int node) { split_a_node1(data, work, trees, table, node); });
}

void split_a_node1(const DataSet& data, Workspace& work, Trees& trees, NodeTable& table, int node) {
  trees.death_catg[node] = trees.node_size[node] - node_median(data, trees, node);
  bool split = false;
  if (may_split(data, work.state().rules, trees, table, node)) {
    bool found = false;
    find_best_split1(data, work, trees, table, node, found);
    if (found) {
      split_via_best(data, work, trees, table, node);
      split = true;
    }
  }
  if (!split) table.left_daughter[node] = 0;
  trees.node_pred[node][0] = hazard(trees.sumy1[node][0], trees.sumy1[node][1]);
}

// Variants 2 and 3 differ only in the criterion and in what death_catg counts.
namespace {

template <typename Visit>
void grow_with_death_counts(const DataSet& data, Workspace& work, Trees& trees, NodeTable& table, Visit visit) {
  const int n = data.n_obs;
  trees.sumy1[0][1] = root_deaths(data, n);
  initialize_tree2(data, trees, table);
  trees.node_stat[0] = 0.0f;
  grow_from_root(data, work, trees, n, visit);
}

}  // namespace

void grow_large_tree2(const DataSet& data, Workspace& work, Trees& trees, NodeTable& table) {
  grow_with_death_counts(data, work, trees, table, [&](int node) { split_a_node2(data, work, trees, table, node); });
}

void grow_large_tree3(const DataSet& data, Workspace& work, Trees& trees, NodeTable& table) {
  grow_with_death_counts(data, work, trees, table, [&](int node) { split_a_node3(data, work, trees, table, node); });
}

namespace {

using MaxSearch = float (*)(const DataSet&, Workspace&, Trees&, NodeTable&, int);

void visit_max(const DataSet& data, Workspace& work, Trees& trees, NodeTable& table, int node, MaxSearch search) {
  if (may_split(data, work.state().rules, trees, table, node)) {
    const float r = search(data, work, trees, table, node);
    if (r > 0.0f) {
      split_via_best(data, work, trees, table, node);
      trees.node_stat[node] = r;
      return;
    }
  }
  table.left_daughter[node] = 0;
  trees.node_stat[node] = 0.0f;
}

}  // namespace

void split_a_node2(const DataSet& data, Workspace& work, Trees& trees, NodeTable& table, int node) {
  trees.death_catg[node] = trees.node_size[node] - node_median(data, trees, node);
  visit_max(data, work, trees, table, node, find_best_split2);
}

void split_a_node3(const DataSet& data, Workspace& work, Trees& trees, NodeTable& table, int node) {
  trees.death_catg[node] = node_median(data, trees, node);
  visit_max(data, work, trees, table, node, find_best_split3);
}

}  // namespace oxlan
