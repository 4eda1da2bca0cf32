// Methods 4 and 5 on data with case weights: the normalized impurity of
// rules/normalized.h with weighted counts. A group's sum, sum of squares
// and size are sum w y, sum w y^2 and sum w, its class counts of the
// indicator the weights of its deaths and of its censored cases, so that a
// whole weight k counts as k copies of the case. The whole-sample sum of
// squares and the class weights are the weighted ones (prepare_normalization).
// Entry times have no place in these criteria: a fit with delayed entry
// refuses methods 4 and 5 (engine/fit.cpp).
#pragma once

#include "data/dataset.h"
#include "rules/candidate.h"

namespace oxlan {

// The weighted sums of a group of cases.
struct WeightedGroup {
  double weight = 0.0;
  double sum = 0.0;        // of the times
  double squares = 0.0;    // of the squared times
  double classes[2] = {};  // weight of the deaths (class 0) and of the censored cases (class 1)

  void add(const DataSet& data, int i, double sign = 1.0);
  WeightedGroup minus(const WeightedGroup& part) const;
};
WeightedGroup group_of(const DataSet& data, const int* cases, int n);

// The cost of a group taken as one node (the root's, misrate's weighted
// form), with the class the cost assigns it.
float weighted_misrate(const Normalization& norm, const WeightedGroup& g, int& assigned);

// The criteria, with the signatures of the plain ones: the smallest impurity
// among the divisions whose daughters each weigh min_leaf or more, with the
// daughters' costs, classes and weighted sums. The ordinal one honours the
// cut limit (weighted_cuts); the nominal one walks every subset of the
// node's categories and hands back its best as a category set
// (kCategorySetSplit).
SplitCandidate ord_best_split_weighted(const DataSet& data, Workspace& work, const float* x, const int* sorted, int n,
                                       const NodeTotals& node);
SplitCandidate catg_best_split_weighted(const DataSet& data, Workspace& work, const float* x, int K, const int* cases,
                                        int n, const NodeTotals& node);

}  // namespace oxlan
