// The log-rank statistic over risk sets of (entry, exit] intervals with case
// weights: the method-2 criteria and lrank of a data set with delayed entry
// or weights. A case is at risk at the event times t with entry < t <= exit
// and counts its weight; the variance is the hypergeometric one of the
// weighted counts, so that a whole weight k counts as k copies of the case.
// The plain data keep their own kernels (rules/log_rank.h); the split search
// picks these once per fit.
#pragma once

#include <vector>

#include "data/dataset.h"
#include "rules/candidate.h"
#include "rules/nominal_order.h"
#include "rules/node_prep.h"

namespace oxlan {

// The event times of a group of cases and, per event time, the weighted
// cases at risk and deaths; per case the event times it is at risk at.
struct RiskSets {
  std::vector<float> time;      // [m]: distinct death times ascending (deaths of weight 0 included)
  std::vector<double> at_risk;  // [m]: sum of the weights of the cases at risk
  std::vector<double> deaths;   // [m]: sum of the weights of the deaths
  std::vector<int> first, end;  // [cases]: the case is at risk at event times first..end-1
};

// Entry, weight and death of case i of the data set.
inline float case_entry(const DataSet& data, int i) { return data.entry.empty() ? 0.0f : data.entry[i]; }
inline double case_weight(const DataSet& data, int i) { return data.weight.empty() ? 1.0 : data.weight[i]; }
inline bool case_died(const DataSet& data, int i) { return data.y[1][i] == 0.0f; }

// The risk sets of the n cases listed. With the fit's time ranks (entry
// ranks too where there are entry times), a node that holds a good share of
// the distinct times (grid_from_ranks) marks its event times by rank and
// counts, in time linear in its cases and the distinct times, instead of
// sorting them and searching them for every case: the same sets. The pool,
// when given, finds a large node's positions in blocks.
RiskSets risk_sets(const DataSet& data, const int* cases, int n, const TimeRanks* ranks = nullptr,
                   ThreadPool* pool = nullptr);

// The risk sets of a node's n listed cases with first and end by case number
// (n_obs entries, written at the node's cases), which the split search lends
// the criteria of all the node's covariates (Workspace::risk); from the ranks
// and on the pool as risk_sets.
RiskSets node_risk_sets(const DataSet& data, const int* cases, int n, const TimeRanks* ranks = nullptr,
                        ThreadPool* pool = nullptr);
// The risk sets of the n cases listed, in list order: from the node's that the
// workspace holds, or computed.
RiskSets listed_risk_sets(const DataSet& data, const Workspace& work, const int* cases, int n);

// Whether the risk sets hold fewer than two event times of positive weight or
// deaths of a weight of 1 or less: the log-rank statistic is then 0, as that
// of the copies that whole weights stand for.
bool too_few_events(const RiskSets& sets);

// Chi-square (O - E)^2 / V of a left group with weighted deaths O and
// weighted cases at risk left[j] at each event time; 0 when V is not positive
// or too_few_events.
double weighted_log_rank(const RiskSets& sets, double O, const std::vector<double>& left);

// lrank of a split of the listed cases: goes_left(i) for case i; over the
// node's risk sets that `work` holds, if it holds them.
template <typename GoesLeft>
double weighted_log_rank_of(const DataSet& data, const int* cases, int n, const GoesLeft& goes_left,
                            const Workspace& work = Workspace{}) {
  const RiskSets sets = listed_risk_sets(data, work, cases, n);
  // The left weights at risk from their changes at each case's first event time and after its last.
  std::vector<double> left(sets.time.size() + 1, 0.0);
  double O = 0.0;
  for (int r = 0; r < n; ++r) {
    const int i = cases[r];
    if (!goes_left(i)) continue;
    const double w = case_weight(data, i);
    left[static_cast<size_t>(sets.first[r])] += w;
    left[static_cast<size_t>(sets.end[r])] -= w;
    if (case_died(data, i)) O += w;
  }
  double sum = 0.0;
  for (double& l : left) l = sum += l;
  left.pop_back();
  return weighted_log_rank(sets, O, left);
}

// A cut of an ordinal covariate as the weighted criteria score it: the node's
// cases in ascending order of x go left up to position end - 1, which weigh
// `left` in all.
struct WeightedCut {
  int end = 0;
  double left = 0.0;
};

// The cuts after each run of equal values of the n cases in ascending order
// of x but the last, and the weight of all n cases in `total`. With the cut
// limit max_cuts = B > 0 and more than B cuts, only these are kept: for each
// j = 1..B, the cut whose left weight is nearest to j W / (B + 1), the
// smaller on a tie, each cut once (the limit of limit_cuts, by weight, so that
// whole weights keep the cuts of copies). Then only the cuts leaving min_leaf
// weight or more on each side are listed.
std::vector<WeightedCut> weighted_cuts(const DataSet& data, const float* x, const int* sorted, int n, int max_cuts,
                                       double min_leaf, double& total);

// The categories of a nominal covariate present among a node's listed
// cases, as the weighted criteria's walks take them.
struct PresentCategories {
  std::vector<int> slots;     // the slots present, ascending
  std::vector<int> position;  // [NOMINAL_SLOTS]: each slot's position among them, -1 where absent
  int count() const { return static_cast<int>(slots.size()); }
  int of(float value) const { return position[static_cast<size_t>(category_slot(value))]; }
  // The slots of the categories on the right of a division.
  CategorySet right_of(const std::vector<bool>& in_left) const;
};
PresentCategories present_categories(const float* x, const int* cases, int n);

// The n listed cases of a node by category of x, over the risk sets `sets`
// of the same list: per category present its weight at risk at each event
// time, its deaths' weight (and, with deaths_by_time, at each event time)
// and its weight.
struct CategoryRisks {
  PresentCategories present;
  std::vector<std::vector<double>> at_risk;    // [category][event time]
  std::vector<std::vector<double>> deaths_at;  // [category][event time]; empty without deaths_by_time
  std::vector<double> died, weight;            // [category]
  double total = 0.0, all_deaths = 0.0;
};
CategoryRisks category_risks(const DataSet& data, const RiskSets& sets, const float* x, const int* cases, int n,
                             bool deaths_by_time);

// Every division of p categories into two non-empty groups, once each:
// category 0 alone on the left first, then the Gray-code walk over the
// subsets of categories 1..p-1 joining it. move(k, sign) moves category k to
// the left (sign 1) or back to the right (-1); score(in_left) is called on
// each division.
template <typename Move, typename Score>
void walk_divisions(int p, const Move& move, const Score& score) {
  std::vector<bool> in_left(static_cast<size_t>(p), false);
  in_left[0] = true;
  int left_count = 1;
  const long long steps = 1LL << (p - 1);
  for (long long g = 0; g < steps; ++g) {
    if (g > 0) {
      const int k = 1 + __builtin_ctzll(static_cast<unsigned long long>(g));  // the category that changes side
      in_left[static_cast<size_t>(k)] = !in_left[static_cast<size_t>(k)];
      const bool joins = in_left[static_cast<size_t>(k)];
      left_count += joins ? 1 : -1;
      move(k, joins ? 1.0 : -1.0);
    }
    if (left_count < p) score(in_left);
  }
}

// Method-2 criteria over weighted risk sets, with the signatures of the plain
// ones: the largest positive statistic among the divisions whose daughters
// each weigh min_leaf or more, the ordinal one at the cuts that weighted_cuts
// lists under the cut limit. The nominal criterion walks every subset of
// the node's categories and hands back its best as a category set
// (kCategorySetSplit).
SplitCandidate ord_best_split2_weighted(const DataSet& data, Workspace& work, const float* x, const int* sorted,
                                        int n, const NodeTotals& node);
SplitCandidate catg_best_split2_weighted(const DataSet& data, Workspace& work, const float* x, int K,
                                         const int* cases, int n, const NodeTotals& node);

}  // namespace oxlan
