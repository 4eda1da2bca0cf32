// Method 1 on data with case weights or delayed entry: the exponential
// likelihood with each case's time at risk, exit - entry, as its exposure,
// and weighted deaths and exposures. A group with weighted exposure T and
// weighted deaths d scores l(T, d) = d - d ln(d / T) (0 without deaths), as
// the plain criterion does; with whole weights, as many copies of the case.
#pragma once

#include "data/dataset.h"
#include "rules/candidate.h"

namespace oxlan {

// The weighted exposure and deaths of the listed cases.
struct Exposure {
  double time = 0.0;
  double deaths = 0.0;
};
Exposure exposure_of(const DataSet& data, const int* cases, int n);

// Every case's CaseTerms, for FitState::case_terms.
void prepare_case_terms(const DataSet& data, std::vector<CaseTerms>& terms);

// The criteria, with the signatures of the plain ones: the smallest finite
// score among the divisions whose daughters each weigh min_leaf or more and
// have a positive exposure, the ordinal one at the cuts that weighted_cuts
// lists under the cut limit. The nominal criterion walks every subset of the
// node's categories and hands back its best as a category set
// (kCategorySetSplit).
SplitCandidate ord_best_split1_weighted(const DataSet& data, Workspace& work, const float* x, const int* sorted,
                                        int n, const NodeTotals& node);
SplitCandidate catg_best_split1_weighted(const DataSet& data, Workspace& work, const float* x, int K,
                                         const int* cases, int n, const NodeTotals& node);

}  // namespace oxlan
