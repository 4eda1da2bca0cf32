// The table of the splitting methods and the steps of the growing loop that
// differ between them. Each method's criteria live in its rules file:
//   1 rules/likelihood.cpp   exponential likelihood, smallest loss wins
//   2 rules/log_rank.cpp     log-rank statistic, largest wins
//   3 rules/km_distance.cpp  area between Kaplan-Meier curves, largest wins
//   4, 5 rules/normalized.cpp  normalized impurity (adaptive, global), smallest wins
#include "tree/method.h"

#include <iterator>

#include <limits>
#include <utility>
#include <vector>

#include "data/normalization.h"
#include "rules/km_distance.h"
#include "rules/likelihood.h"
#include "rules/log_rank.h"
#include "rules/normalized.h"
#include "rules/risk_sets.h"
#include "rules/weighted_km.h"
#include "rules/weighted_likelihood.h"
#include "rules/weighted_normalized.h"
#include "tree/grow.h"

namespace oxlan {

namespace {

// Method 1: the root's total time and deaths, and its loss.
void start_likelihood(const DataSet& data, const FitState&, Trees& trees, NodeTable& table) {
  const int n = data.n_obs;
  for (int j = 0; j < data.n_out; ++j) {
    // Receives the sum of squares that find_yvar also hands back; this method has no use for it.
    float squares = 0.0f;
    find_yvar(data.y[j].data(), n, trees.sumy1[0][j], squares);
  }
  // The indicator y[1] is 0 for a death and 1 for a censored case, so its sum counts the censored
  // cases and n minus it the deaths: 10 cases with a sum of 3 leave 7. This must come before
  // initialize_tree1, which takes the root's loss from these sums.
  trees.sumy1[0][1] = static_cast<float>(n) - trees.sumy1[0][1];
  initialize_tree1(data, trees, table);
}

// Method 1 with weights or delayed entry: the root's weighted exposure and deaths.
void start_likelihood_weighted(const DataSet& data, const FitState&, Trees& trees, NodeTable& table) {
  // exposure_of works on a list of case numbers, and the root holds every case, so the list is
  // 0..n_obs-1.
  std::vector<int> all(static_cast<size_t>(data.n_obs));
  for (int i = 0; i < data.n_obs; ++i) all[static_cast<size_t>(i)] = i;
  const Exposure root = exposure_of(data, all.data(), data.n_obs);
  // Time goes in slot 0 and deaths in slot 1, the same places the unweighted start fills, so that
  // initialize_tree1 and finish_likelihood serve both forms.
  trees.sumy1[0][0] = static_cast<float>(root.time);
  trees.sumy1[0][1] = static_cast<float>(root.deaths);
  initialize_tree1(data, trees, table);
}

// Methods 2, 3: the root's deaths; node_stat holds each split's criterion value.
void start_death_counts(const DataSet& data, const FitState&, Trees& trees, NodeTable& table) {
  const int n = data.n_obs;
  float censored = 0.0f;
  float squares = 0.0f;
  find_yvar(data.y[1].data(), n, censored, squares);
  // Only the deaths slot is filled, since record_death_counts keeps nothing but the deaths for the
  // daughters either.
  trees.sumy1[0][1] = static_cast<float>(n) - censored;
  initialize_tree2(data, trees, table);
  // A root that splits gets its criterion value from record_death_counts later; until then it
  // counts as terminal, with 0.
  trees.node_stat[0] = 0.0f;
}

// Methods 4, 5: the root's sum and sum of squares of each continuous
// response, and its cost.
void start_normalized(const DataSet& data, const FitState& state, Trees& trees, NodeTable& table) {
  for (int j = 0; j < data.n_out; ++j) {
    // A response with classes has no mean to fit, so it gets no sums here; finish_normalized skips
    // it by the same test.
    if (data.n_class[j] > 1) continue;
    // Sums take slots 0..n_out-1 and squares the n_out slots after them: with two responses,
    // response 0 uses slots 0 and 2. record_normalized keeps the same layout for the daughters.
    find_yvar(data.y[j].data(), data.n_obs, trees.sumy1[0][j], trees.sumy1[0][j + data.n_out]);
  }
  initialize_tree(data, state.norm, trees, table);
}

// Methods 4, 5 with case weights: the root's weighted sum and sum of
// squares of the time, and its weighted cost.
void start_normalized_weighted(const DataSet& data, const FitState& state, Trees& trees, NodeTable& table) {
  std::vector<int> all(static_cast<size_t>(data.n_obs));
  for (int i = 0; i < data.n_obs; ++i) all[static_cast<size_t>(i)] = i;
  const WeightedGroup root = group_of(data, all.data(), data.n_obs);
  trees.sumy1[0][0] = static_cast<float>(root.sum);
  trees.sumy1[0][data.n_out] = static_cast<float>(root.squares);
  // This reset leaves the root's cost to the next line, where it is computed from the weighted
  // group; initialize_tree would work out its own cost from the data.
  initialize_tree2(data, trees, table);
  trees.node_stat[0] = weighted_misrate(state.norm, root, trees.node_class[0][1]);
}

// Method 1: each daughter's loss, total time and deaths.
void record_likelihood(const DataSet&, const SplitCandidate& best, Trees& trees, int, int L) {
  // The daughters of a split are numbered consecutively, L and L + 1. The pairs hold pointers into
  // `best`, so neither daughter is copied. What is stored here is what finish_likelihood reads
  // when the daughter itself is visited.
  for (const auto& [node, daughter] : {std::pair{L, &best.left}, std::pair{L + 1, &best.right}}) {
    trees.node_stat[node] = daughter->stat;
    trees.sumy1[node][0] = daughter->time;
    trees.sumy1[node][1] = daughter->deaths;
  }
}

// Methods 2, 3: each daughter's deaths, and the node's criterion value.
void record_death_counts(const DataSet&, const SplitCandidate& best, Trees& trees, int node, int L) {
  trees.sumy1[L][1] = best.left.deaths;
  trees.sumy1[L + 1][1] = best.right.deaths;
  // The value belongs to the split, so it is stored at the parent and not at the daughters; each
  // daughter gets its own when it is split or finished.
  trees.node_stat[node] = best.value;
}

// Methods 4, 5: each daughter's cost, and per response its class (binary)
// or its sum and sum of squares (continuous).
void record_normalized(const DataSet& data, const SplitCandidate& best, Trees& trees, int, int L) {
  for (const auto& [node, daughter] : {std::pair{L, &best.left}, std::pair{L + 1, &best.right}}) {
    trees.node_stat[node] = daughter->stat;
    for (int j = 0; j < data.n_out; ++j) {
      if (data.n_class[j] > 1) {
        trees.node_class[node][j] = daughter->assigned_class[j];
        // For a class response the sum's slot carries the candidate's class_entry instead, and the
        // squares slot is left untouched.
        trees.sumy1[node][j] = daughter->class_entry[j];
      } else {
        trees.sumy1[node][j] = daughter->sum[j];
        trees.sumy1[node][j + data.n_out] = daughter->squares[j];
      }
    }
  }
}

// Method 1: the node's fitted hazard.
void finish_likelihood(const DataSet&, Trees& trees, int node, bool) {
  // The two sums were stored by the start function for the root, or by record_likelihood at the
  // parent's split, so the parent must have been recorded first.
  trees.node_pred[node][0] = hazard(trees.sumy1[node][0], trees.sumy1[node][1]);
}

// Methods 2, 3: a terminal node's criterion value is 0.
void finish_death_counts(const DataSet&, Trees& trees, int node, bool split) {
  // The record step runs only for a node that splits, so without this a terminal node would keep
  // whatever its slot held before, and the arrays are shared between the methods.
  if (!split) trees.node_stat[node] = 0.0f;
}

// Methods 4, 5: the node's mean of each continuous response.
void finish_normalized(const DataSet& data, Trees& trees, int node, bool) {
  for (int j = 0; j < data.n_out; ++j) {
    if (data.n_class[j] > 1) continue;
    trees.node_pred[node][j] = trees.sumy1[node][j] / static_cast<float>(trees.node_size[node]);
  }
}

// Methods 4, 5 with case weights: the node's weighted mean time.
void finish_normalized_weighted(const DataSet& data, Trees& trees, int node, bool) {
  const int* cases = trees.node_cases(node);
  double weight = 0.0;
  // The node's total weight is not among the recorded sums, so it is added up again from its
  // cases. Times 2 and 5 with weights 3 and 1 give 11 / 4 = 2.75, the mean of 2, 2, 2, 5.
  for (int k = 0; k < trees.node_size[node]; ++k) weight += case_weight(data, cases[k]);
  trees.node_pred[node][0] = static_cast<float>(trees.sumy1[node][0] / weight);
}

// Under "smallest wins" every finite score is below infinity, so this bound turns no finite
// candidate away.
constexpr float kAnyAdmissible = std::numeric_limits<float>::infinity();

// Rows 4 and 5 share all their functions and differ only in number and wording; what separates
// them is the normalization that grow_method prepares by method number. entry_is_response is left
// out and so stays false in every row.
constexpr MethodInfo kMethods[] = {
    {.number = 1,
     .name = "likelihood",
     .title = "constant hazard method\n",
     .underline = "----------------------\n",
     .before_prune_line = true,
     .scores = "exponential likelihood",
     .statistic = "the node's exponential loss",
     .ordinal = ord_best_split1,
     .nominal = catg_best_split1,
     .smallest_wins = true,
     .no_split = kAnyAdmissible,
     .normalized = false,
     .event_grid = false,
     .criteria_scratch = Scratch::sweep,
     .counts_censored = false,
     .start = start_likelihood,
     .record = record_likelihood,
     .finish = finish_likelihood},
    {.number = 2,
     .name = "logrank",
     .title = "log rank method\n",
     .underline = "---------------\n",
     .before_prune_line = true,
     .scores = "log-rank statistic",
     .statistic = "the log-rank chi-square of the node's split (0 for a terminal node)",
     .ordinal = ord_best_split2,
     .nominal = catg_best_split2,
     .smallest_wins = false,
     .no_split = 0.0f,
     .normalized = false,
     .event_grid = true,
     .criteria_scratch = Scratch::full,
     .counts_censored = false,
     .start = start_death_counts,
     .record = record_death_counts,
     .finish = finish_death_counts},
    {.number = 3,
     .name = "km",
     .title = "Gordon-Olshen method\n",
     .underline = "--------------------\n",
     .before_prune_line = false,
     .scores = "Kaplan-Meier distance",
     .statistic = "the Kaplan-Meier distance of the node's split (0 for a terminal node)",
     .ordinal = ord_best_split3,
     .nominal = catg_best_split3,
     .smallest_wins = false,
     .no_split = 0.0f,
     .normalized = false,
     .event_grid = true,
     .criteria_scratch = Scratch::full,
     .counts_censored = true,
     .start = start_death_counts,
     .record = record_death_counts,
     .finish = finish_death_counts},
    {.number = 4,
     .name = "adaptive",
     .title = "adaptive normalization\n",
     .underline = "----------------\n",
     .before_prune_line = true,
     .scores = "adaptive normalization",
     .statistic = "the node's cost",
     .ordinal = ord_best_split,
     .nominal = catg_best_split,
     .smallest_wins = true,
     .no_split = kImpurityLimit,
     .normalized = true,
     .event_grid = false,
     .criteria_scratch = Scratch::sweep,
     .counts_censored = false,
     .start = start_normalized,
     .record = record_normalized,
     .finish = finish_normalized},
    {.number = 5,
     .name = "global",
     .title = "global normalization\n",
     .underline = "----------------\n",
     .before_prune_line = true,
     .scores = "global normalization",
     .statistic = "the node's cost",
     .ordinal = ord_best_split,
     .nominal = catg_best_split,
     .smallest_wins = true,
     .no_split = kImpurityLimit,
     .normalized = true,
     .event_grid = false,
     .criteria_scratch = Scratch::sweep,
     .counts_censored = false,
     .start = start_normalized,
     .record = record_normalized,
     .finish = finish_normalized},
};
// The array takes its length from its rows, so a missing or extra row would otherwise compile.
static_assert(std::size(kMethods) == N_METHODS, "one row of the method table per method");

// Lookups go by position and do not check `number`, so two swapped rows would quietly grow the
// wrong method's tree. This check runs at compile time.
constexpr bool numbered_in_order() {
  for (int m = 1; m <= N_METHODS; ++m) {
    if (kMethods[m - 1].number != m) return false;
  }
  return true;
}
static_assert(numbered_in_order(), "method m at position m - 1");

}  // namespace

// `method` must be in 1..N_METHODS: the index is not checked, so a 0 from method_by_name has to be
// dealt with before calling.
const MethodInfo& method_info(int method) { return kMethods[method - 1]; }

bool takes_case_weights(int method) { return method >= 1 && method <= N_METHODS; }

bool takes_delayed_entry(int method) { return method >= 1 && method <= 3; }

// Works on a copy, so the table's unweighted row stays as it is. Fields not replaced below, such
// as the record step, are shared by both forms.
MethodInfo weighted_method(int method) {
  MethodInfo info = kMethods[method - 1];
  // The weighted criteria read the whole workspace.
  info.criteria_scratch = Scratch::full;
  if (method == 1) {
    info.ordinal = ord_best_split1_weighted;
    info.nominal = catg_best_split1_weighted;
    info.start = start_likelihood_weighted;
    info.entry_is_response = true;
  }
  if (method == 2) {
    info.ordinal = ord_best_split2_weighted;
    info.nominal = catg_best_split2_weighted;
    // With the flag cleared, the per-node event-time grid is not requested for these criteria; the
    // same holds for method 3 below.
    info.event_grid = false;
  }
  if (method == 3) {
    info.ordinal = ord_best_split3_weighted;
    info.nominal = catg_best_split3_weighted;
    info.event_grid = false;
  }
  if (method == 4 || method == 5) {
    info.ordinal = ord_best_split_weighted;
    info.nominal = catg_best_split_weighted;
    info.start = start_normalized_weighted;
    // The plain finish divides by the number of cases, which would not match a weighted sum, so
    // the mean is taken over the total weight instead.
    info.finish = finish_normalized_weighted;
  }
  return info;
}

int method_by_name(const std::string& name) {
  for (const MethodInfo& m : kMethods) {
    // Compares the text exactly, case included: "logrank" gives 2, "LogRank" gives 0.
    if (name == m.name) return m.number;
  }
  return 0;
}

MethodInfo method_for(int method, const DataSet& data) {
  // Either feature alone is enough to select the weighted form. The result is a copy in both
  // branches, so callers may keep or change it.
  return data.weighted() || data.delayed_entry() ? weighted_method(method) : method_info(method);
}

void grow_method(int method, const DataSet& data, FitState& state, Workspace& work, Trees& trees,
                 SharedSearches* shared) {
  const MethodInfo info = method_for(method, data);
  if (data.weighted() || data.delayed_entry()) prepare_case_terms(data, state.case_terms);
  // The growing loop gets its rules, settings and normalization through `work`, so this must be
  // set before it runs. The pointer remains after the return, so `state` must outlive any further
  // use of it through `work`.
  work.fit = &state;
  // Has to precede the growing, because the start functions of methods 4 and 5 compute the root's
  // cost from state.norm.
  if (info.normalized) prepare_normalization(method, data, state.norm);
  // Each method has its own node table, but the other per-node arrays in `trees` are reused, so a
  // method's results must be recorded before the next one grows.
  grow_large_tree(info, data, work, trees, trees.table[method - 1], shared);
}

}  // namespace oxlan
