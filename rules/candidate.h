// What every splitting criterion is handed about a node and what it hands
// back: the best division of the node on one covariate, with the daughters'
// statistics that the growing loop records when the division wins.
#pragma once

#include <array>
#include <cmath>
#include <limits>

#include "data/dataset.h"

namespace oxlan {

// Responses of a data set: the survival time and the indicator.
inline constexpr int kResponses = 2;

// The score of a candidate without an admissible division: not a number, so
// that it beats no score and passes no method's acceptance test.
inline constexpr float kNoScore = std::numeric_limits<float>::quiet_NaN();

// The cuts of an ordinal covariate that a criterion scores: the cut after run
// l - 1 of the node's runs of equal values, for first <= l <= last (none when
// first > last).
struct CutRange {
  int first = 1;
  int last = 0;
};

// The daughter-size rule of the split search: a division is admissible when
// each daughter holds min_leaf cases or more (GrowthRules::min_leaf). The
// search hands it to the criteria, which score only the divisions it admits.
struct DaughterSizes {
  int min_leaf = GrowthRules{}.min_leaf;

  bool admits(int left, int right) const { return left >= min_leaf && right >= min_leaf; }
  // The admissible cuts of n ascending values in g runs, run k (1..g) at
  // positions ends[k-1] .. ends[k]-1 as distinct_x leaves them: the left
  // group grows with the cut, so they are one range.
  CutRange cuts(const int* ends, int g, int n) const {
    CutRange range{1, g - 1};
    while (range.first <= range.last && ends[range.first] < min_leaf) ++range.first;
    while (range.last >= range.first && n - ends[range.last] < min_leaf) --range.last;
    return range;
  }
};

// What the split search hands every criterion about the node.
struct NodeTotals {
  const float* sums = nullptr;  // the node's row of Trees::sumy1, as the method's growth fills it
  float root_cost = 0.0f;       // methods 4, 5: the root's cost, the start of the daughters' class costs
  DaughterSizes sizes{};        // the divisions the criterion may score
};

// One daughter of a candidate's division, as the growing loop records it.
// Each method fills the fields it names; the others stay 0.
struct Daughter {
  float stat = 0.0f;    // methods 1, 4, 5: its loss (1) or cost (4, 5), which becomes its node_stat
  float time = 0.0f;    // method 1: its total time
  float deaths = 0.0f;  // methods 1, 2, 3: its deaths, the sum of 1 - indicator
  // Methods 4, 5, per continuous response r: the sum and sum of squares of
  // its values (entries r and r + n_out of its node sums).
  std::array<float, kResponses> sum{};
  std::array<float, kResponses> squares{};
  // Methods 4, 5, per binary response r: the class find_costs assigns it,
  // and entry r of its node sums, which nothing reads: from the ordinal
  // search the left daughter's deaths and the node's entry less them, from
  // the nominal search 0.
  std::array<int, kResponses> assigned_class{};
  std::array<float, kResponses> class_entry{};
};

// The best division of one covariate. Only an admissible candidate's cut and
// daughters describe a division.
struct SplitCandidate {
  // The criterion's score of the best admissible division, or kNoScore: a
  // division is admissible when the search's DaughterSizes admits it and it
  // meets the criterion's own rule (method 1: a finite score with positive
  // total times; methods 2, 3: a positive score).
  float value = kNoScore;
  float cut = 0.0f;  // ordinal: the cut (x <= cut goes left); nominal: the subset number or kCategorySetSplit
  CategorySet right_categories;  // cut kCategorySetSplit (the ordered nominal search): the categories going right
  Daughter left;
  Daughter right;

  bool admissible() const { return !std::isnan(value); }
};

}  // namespace oxlan
