// Method 3 on data with case weights or delayed entry: the area between the
// daughters' Kaplan-Meier curves, each the product-limit estimate over the
// risk sets of (entry, exit] intervals with weighted counts. The curves step
// at the node's event times of positive weight, so that a whole weight k
// counts as k copies of the case and a weight of 0 as no case.
#pragma once

#include <vector>

#include "data/dataset.h"
#include "rules/candidate.h"
#include "rules/risk_sets.h"

namespace oxlan {

// The risk sets of the listed cases (listed_risk_sets) over the event times
// whose deaths weigh more than 0.
RiskSets km_risk_sets(const DataSet& data, const Workspace& work, const int* cases, int n);

// The distance between the curves of a left group with weight left[j] at
// risk and weighted deaths left_deaths[j] at event time j and of the rest of
// the node: the sum over the intervals between successive event times of
// their length times |S_L - S_R|, each curve the product-limit estimate of
// its side just after the interval's first time. An interval whose first time
// finds one side with nobody at risk adds nothing. 0 when the right group
// never has min_leaf weight at risk at one event time (without entry: at the
// first one, where it has the most).
double weighted_km_distance(const RiskSets& sets, const std::vector<double>& left,
                            const std::vector<double>& left_deaths, double min_leaf);

// The criteria, with the signatures of the plain ones: the largest positive
// distance among the divisions whose daughters each weigh min_leaf or more,
// with the daughters' weighted deaths. The ordinal one honours the cut limit
// (weighted_cuts); the nominal one walks every subset of the node's
// categories and hands back its best as a category set (kCategorySetSplit).
SplitCandidate ord_best_split3_weighted(const DataSet& data, Workspace& work, const float* x, const int* sorted, int n,
                                        const NodeTotals& node);
SplitCandidate catg_best_split3_weighted(const DataSet& data, Workspace& work, const float* x, int K, const int* cases,
                                         int n, const NodeTotals& node);

}  // namespace oxlan
