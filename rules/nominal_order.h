// The ordered search of a nominal covariate (opt-in, GrowthRules::nominal_order):
// instead of walking all 2^(p-1) - 1 subsets of the p categories present in a
// node, the categories are put in one order and only the p - 1 cuts of that
// order are scored, each exactly by the method's own ordinal criterion.
//
// The order: for each present category l, over the node's distinct event
// times t_k (d_k deaths, n_k cases at risk),
//   O_l - E_l = (deaths of l) - sum_{c in l} H(t_c),  H(t) = sum_{t_k <= t} d_k / n_k,
// that is observed minus expected deaths of l against the rest under the
// node's pooled hazard (the log-rank O - E of l), in double precision with
// the cases summed in list order. Categories are sorted by ascending O - E;
// equal values keep slot order (missing first, then codes ascending).
// Cut j sends the first j categories of the order left; of equal scores the
// first cut in order wins, as the ordinal criteria keep the first best.
#pragma once

#include "data/dataset.h"
#include "rules/candidate.h"

namespace oxlan {

// Marks the split value of a nominal split chosen by the ordered search: the
// split is its set of categories (NodeTable::right_categories), not a subset
// number.
inline constexpr float kCategorySetSplit = -1.0f;

// The node's present categories in the order above, and its cases grouped by
// that order (list order within a category).
struct CategoryOrder {
  IntVec slots;    // present slots, in order
  IntVec rank;     // [K+1]: position of each slot in `slots`, -1 if absent
  IntVec sorted;   // [n]: the node's cases, category by category in order
  int categories() const { return static_cast<int>(slots.size()); }
};

// Orders the categories of covariate column x (codes 0..K-1, missing -9)
// among the node's n cases. Case numbers must lie in 0..n_obs-1.
CategoryOrder order_categories(const DataSet& data, const float* x, int K, const int* cases, int n);

// The right side of cut `cut` of an ordinal criterion run over order.sorted:
// cut is the value (code, or the missing code) of the last category on the left.
CategorySet right_of_cut(const CategoryOrder& order, float cut);

// Log-rank statistic (log_rank_ord) of the division of the node's cases into
// the categories of `right` and the rest.
float log_rank_set(const DataSet& data, Workspace& work, const float* x, const int* cases, int n,
                   const CategorySet& right);

// Runs the ordinal criterion over the ordered categories with every cut
// offered (the --max-cuts limit is for ordinal covariates); the candidate's
// cut becomes kCategorySetSplit and its right side right_categories.
class OrderedSearch {
 public:
  OrderedSearch(const DataSet& data, Workspace& work, const float* x, int K, const int* cases, int n);
  ~OrderedSearch();
  OrderedSearch(const OrderedSearch&) = delete;
  OrderedSearch& operator=(const OrderedSearch&) = delete;

  // False when fewer than two categories are present: the exact search then decides.
  bool applies() const { return order_.categories() > 1; }
  const int* sorted() const { return order_.sorted.data(); }
  // Turns the ordinal criterion's cut into the candidate's category set.
  void finish(SplitCandidate& candidate) const;

 private:
  Workspace& work_;
  CategoryOrder order_;
  FitState every_cut_;
  const FitState* saved_;
};

}  // namespace oxlan
