// The fitted model: one method's grown tree, node by node, with its pruned
// tree marked in it and each case's terminal node, recorded from the fit's
// shared per-node arrays while they still hold that method's values. The
// report, the drawing, the tree file, the pictures, R and Python all read
// this record and nothing else of the fit.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tree/node_table.h"

namespace oxlan {

// A node number of a case's leaf: node limits are at most MAX_NODE_LIMIT.
using LeafNumber = std::uint16_t;
static_assert(MAX_NODE_LIMIT <= 65536, "node numbers fit a LeafNumber");

// Where a split sends a case.
enum class Side { left, right };

// One node of a grown tree, with everything the outputs show of it.
struct NodeRecord {
  int id = 0;
  int parent = -1;             // -1 for the root
  int depth = 0;               // parent links up to the root
  int cases = 0;               // cases of the grown tree's node
  int deaths = 0;              // deaths among them, counted from each case's status
  double weight = 0.0;         // the cases' weights summed (cases when the data have no weights)
  double weighted_deaths = 0.0;  // the deaths' weights summed
  int death_catg = 0;          // the drawing's count as the growing loop summed it: deaths (methods 1,
                               // 2, 4, 5) or censored cases (method 3)
  float median = 0.0f;         // the report's median survival time
  float statistic = 0.0f;      // node_stat
  float lrank = 0.0f;          // log-rank statistic of the chosen split; split nodes only
  int left = 0;                // left daughter in the grown tree; 0 for a terminal node
  bool in_pruned_tree = false;
  bool pruned_leaf = false;    // a terminal node of the pruned tree

  // Split nodes only.
  int covariate = 0;           // 0-based covariate of the file (an appended copy names the covariate it copies)
  int row = 0;                 // the row of X split on: covariate, or an appended copy's own row
  bool nominal = false;
  float cut = 0.0f;            // ordinal: values <= cut go left
  CategorySet left_slots, right_slots;  // nominal: the node's categories on each side, by slot
  Side missing = Side::left;   // where a missing value goes
  bool missing_seen = false;   // the node had cases with a missing value of the covariate
  Side unseen = Side::left;    // where a value the split never saw goes: the daughter with more cases
};

// How cross-validation chose a tree's pruning threshold, its leaf size or
// both: the folds, the candidates and their out-of-fold scores, and the rule
// that picked one.
struct PruneSelection {
  float prune_stat = 0.0f;          // the chosen threshold (the rules' own when it was not chosen)
  int min_leaf = 0, min_split = 0;  // the leaf size and split size of the tree (chosen when by_leaf)
  bool one_se = true;               // by the 1-SE rule; false: the best mean IBS
  bool by_threshold = true;         // the threshold was chosen
  bool by_leaf = false;             // the leaf size was chosen
  bool listed_thresholds = false;   // the thresholds are a user's list, not each tree's pruning sequence
  bool listed_leaves = false;       // the leaf sizes are a user's list, not the default grid
  std::vector<float> listed_stats;  // with listed_thresholds: the user's thresholds, as given
  std::vector<int> listed_sizes;    // with listed_leaves: the user's leaf sizes, as given
  bool min_split_given = false;     // with by_leaf: min_split was the user's, not twice each leaf size
  int folds = 0, repeats = 0;
  std::uint64_t seed = 0;
  double horizon = 0;               // tau of the integrated Brier score
  bool by_c = false;                // chosen by mean C and its standard error (entry times: no IBS)
  // Per candidate, in the order scored (by leaf size, then threshold), over folds x repeats.
  std::vector<float> candidates;    // thresholds
  std::vector<int> min_leaves;      // leaf sizes
  std::vector<double> ibs_mean, ibs_se, leaves_mean, c_mean, c_se;
  std::vector<int> tree_leaves;     // leaves of the all-records tree of that leaf size, pruned at the threshold
  std::optional<double> null_ibs;   // the null model's mean IBS on the same folds
  int best = 0;                     // the candidate of the best mean IBS (by_c: of the best mean C)
  int chosen = 0;                   // the candidate the rule picked
};

// One method's tree.
struct TreeRecord {
  int method = 0;
  int node_count = 0;
  GrowthRules rules;              // the rules the tree was grown and pruned with
  std::optional<PruneSelection> prune_selection;  // set when cross-validation chose rules.prune_stat
  std::vector<NodeRecord> nodes;  // [node_count], in node-id order
  // Per case, its terminal node: in the grown tree until pruned, then in the
  // pruned tree (node numbers are below MAX_NODE_LIMIT).
  std::vector<LeafNumber> leaf_of_case;
};

// Right after the method's tree has grown (before it is pruned).
TreeRecord record_grown_tree(const DataSet& data, const Trees& trees, const NodeTable& table, int method,
                             int node_count);
// Right after prune_tree, before the next method runs.
void record_pruned_tree(TreeRecord& record, const DataSet& data, const Trees& trees, const NodeTable& table);

// A covariate's importance in a pruned tree: the sum of the log-rank
// chi-squares of the kept splits on it, its missing-value copy's included.
struct CovariateImportance {
  int covariate = 0;  // 0-based covariate of the file
  double importance = 0;
};

// The covariates that the pruned tree splits on, by decreasing importance
// (then by covariate); covariates without a kept split are left out.
std::vector<CovariateImportance> variable_importance(const TreeRecord& record);

}  // namespace oxlan
