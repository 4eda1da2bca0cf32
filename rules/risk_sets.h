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

// Chi-square (O - E)^2 / V of a left group with weighted deaths O and
// weighted cases at risk left[j] at each event time; 0 when V is not positive.
double weighted_log_rank(const RiskSets& sets, double O, const std::vector<double>& left);

// lrank of a split of the listed cases: goes_left(i) for case i.
template <typename GoesLeft>
double weighted_log_rank_of(const DataSet& data, const int* cases, int n, const GoesLeft& goes_left,
                            const TimeRanks* ranks = nullptr, ThreadPool* pool = nullptr) {
  const RiskSets sets = risk_sets(data, cases, n, ranks, pool);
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

// Method-2 criteria over weighted risk sets, with the signatures of the plain
// ones: the largest positive statistic among the divisions whose daughters
// each weigh min_leaf or more. The nominal criterion walks every subset of
// the node's categories and hands back its best as a category set
// (kCategorySetSplit).
SplitCandidate ord_best_split2_weighted(const DataSet& data, Workspace& work, const float* x, const int* sorted,
                                        int n, const NodeTotals& node);
SplitCandidate catg_best_split2_weighted(const DataSet& data, Workspace& work, const float* x, int K,
                                         const int* cases, int n, const NodeTotals& node);

}  // namespace oxlan
