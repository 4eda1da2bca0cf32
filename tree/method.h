// The splitting methods, one descriptor each: how the front ends name and
// title a method, its criteria for ordinal and nominal covariates, how their
// candidates compare, and the steps of the growing loop that differ from
// method to method. The split search (split_search.h) and the growing loop
// (grow.h) read this table and never name a method.
#pragma once

#include <string>

#include "rules/candidate.h"
#include "tree/node_table.h"

namespace oxlan {

// Methods 4 and 5 split a node only on an impurity below this.
inline constexpr float kImpurityLimit = 100000.0f;

// A criterion's search of one covariate of a node: the ordinal one takes the
// node's n cases in ascending order of x, the nominal one its case list and
// K, the number of codes 0..K-1, and walks the subsets of the categories
// (the split search chooses the ordered nominal search itself). Both score
// only the divisions that node.sizes admits and hand back kNoScore when there
// is none.
using OrdinalCriterion = SplitCandidate (*)(const DataSet& data, Workspace& work, const float* x, const int* sorted,
                                            int n, const NodeTotals& node);
using NominalCriterion = SplitCandidate (*)(const DataSet& data, Workspace& work, const float* x, int K,
                                            const int* cases, int n, const NodeTotals& node);

struct MethodInfo {
  int number;              // 1..N_METHODS
  const char* name;        // the command line's, the tree file's and R's name: "likelihood", "logrank", ...
  const char* title;       // the report's heading line, line end included
  const char* underline;   // the line under it
  bool before_prune_line;  // the report says "Before Prune" above the grown tree
  const char* scores;      // what the method scores, for the page's headings: "log-rank statistic"
  const char* statistic;   // what the page's statistic column holds for the method

  OrdinalCriterion ordinal;
  NominalCriterion nominal;
  // Candidates compare by value: the smallest wins (methods 1, 4, 5) or the
  // largest (2, 3); on equal values the lower covariate keeps the lead.
  bool smallest_wins;
  // The value that an admissible candidate must beat for the node to be
  // split, which is the method's acceptance test: methods 4, 5 split below
  // kImpurityLimit, methods 2, 3 above 0, method 1 on any admissible
  // candidate (infinity), whatever the size of its score.
  float no_split;
  // The fit's normalization is prepared before the tree grows (methods 4, 5).
  bool normalized;
  // The criteria read the node's event-time grid, built once per node (methods 2, 3).
  bool event_grid;
  // The scratch arrays that the criteria read: the sweep's alone (methods 1,
  // 4, 5), so that covariates searched side by side size only those.
  Scratch criteria_scratch;
  // death_catg counts the node's censored cases (method 3) or its deaths.
  bool counts_censored;
  // The stopping rule of equal responses compares the entry times too: with
  // delayed entry the criterion reads each case's exposure, exit - entry
  // (method 1), so cases of equal exits and indicators may still differ.
  bool entry_is_response = false;
  // Fills the root's sums and statistic and resets node_of_case and the
  // table, from the settings, rules and normalization of `state`.
  void (*start)(const DataSet& data, const FitState& state, Trees& trees, NodeTable& table);
  // Records a node's winning candidate before its split is applied: the
  // statistics of the daughters `left` and left + 1, and the node's own.
  void (*record)(const DataSet& data, const SplitCandidate& best, Trees& trees, int node, int left);
  // Ends a node's visit, split or not: its fitted values.
  void (*finish)(const DataSet& data, Trees& trees, int node, bool split);

  // True when candidate value a beats value b.
  bool beats(float a, float b) const { return smallest_wins ? a < b : a > b; }
};

// The table of the methods: method m at position m - 1.
const MethodInfo& method_info(int method);
// Whether method m's criterion takes case weights (every method: a whole
// weight k counts as k copies of the case), and whether it takes delayed
// entry (methods 1, 2, 3: over (entry, exit] risk sets and exposures; the
// sums of squares of the times of methods 4 and 5 have no such form).
bool takes_case_weights(int method);
bool takes_delayed_entry(int method);
// Method m's descriptor for data with case weights or delayed entry: the same
// steps with the weighted criteria.
MethodInfo weighted_method(int method);
// Method m's descriptor for growing on `data`: weighted_method's for data
// with case weights or delayed entry, method_info's otherwise.
MethodInfo method_for(int method, const DataSet& data);
// The method of the given name, or 0 when no method has it.
int method_by_name(const std::string& name);

class SharedSearches;

// Grows method m's tree (1..5) into trees.table[m - 1] under state's rules
// and settings; methods 4 and 5 write their normalization into state.norm.
// Points work.fit at state. `shared`: as grow_large_tree's.
void grow_method(int method, const DataSet& data, FitState& state, Workspace& work, Trees& trees,
                 SharedSearches* shared = nullptr);

}  // namespace oxlan
