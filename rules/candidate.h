// What every splitting criterion is handed about a node and what it hands
// back: the best division of the node on one covariate, with the daughters'
// statistics that the growing loop records when the division wins.
#pragma once

#include <array>

#include "data/dataset.h"

namespace oxlan {

// Responses of a data set: the survival time and the indicator.
inline constexpr int kResponses = 2;

// The score that a division of methods 1, 4 and 5 must beat for the node to
// be split by methods 4 and 5, and the score of a division that no rule may
// take: a nominal covariate with fewer than two categories in the node, or
// (methods 4, 5) a side with fewer than min_leaf cases.
inline constexpr float kNoSplitScore = 100000.0f;

// The node's totals that a criterion starts its running sums from.
struct NodeTotals {
  const float* sums = nullptr;  // the node's row of Trees::sumy1, as the method's growth fills it
  float root_cost = 0.0f;       // methods 4, 5: the root's cost, the start of the daughters' class costs
};

// The best division of one covariate. Only an admissible candidate's cut and
// daughters' fields describe a division.
struct SplitCandidate {
  float value = 0.0f;  // the criterion's score of the best division; when none was taken, its sentinel
  float cut = 0.0f;    // ordinal: the cut (x <= cut goes left); nominal: the subset number or kCategorySetSplit
  // The best division met the criterion's rules: sides of min_leaf cases or
  // more, and (method 1) a finite score with positive total times, (methods
  // 2, 3) a positive score.
  bool admissible = false;
  float left = 0.0f;   // daughters' loss (method 1) or cost (methods 4, 5)
  float right = 0.0f;
  // Per response r, the daughters' summaries: left in [r][0], [r][1], right
  // in [r][2], [r][3]. Method 1: total time and deaths of each side (r = 0);
  // methods 2, 3: deaths of each side in [0][1] and [0][3]; methods 4, 5:
  // sum and sum of squares of the time (r = 0), deaths on the left and the
  // node's deaths less them (the ordinal search) or 0 (the nominal one) in
  // [1][1] and [1][3].
  std::array<std::array<float, 4>, kResponses> sums{};
  std::array<int, kResponses> left_class{};  // methods 4, 5: class given to each binary response
  std::array<int, kResponses> right_class{};
  CategorySet right_categories;  // cut kCategorySetSplit (the ordered nominal search): the categories going right
};

}  // namespace oxlan
