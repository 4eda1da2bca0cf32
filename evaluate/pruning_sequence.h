// The pruning sequence of a grown tree. Pruning at X keeps a split exactly
// when some split at or below it has a log-rank chi-square above X (the
// bottom-up pass collapses a split only once every split below it has been
// collapsed), so the pruned trees are nested and change only at the distinct
// values of that subtree maximum.
#pragma once

#include <vector>

#include "tree/model.h"

namespace oxlan {

// One tree of the sequence: the smallest threshold that prunes to it, a
// round threshold that does too, and its leaves.
struct PruneStep {
  float from = 0.0f;       // pruning at any X from `from` up to the next step's gives this tree
  float threshold = 0.0f;  // the shortest decimal in that range, near its middle: what a user can type
  int leaves = 0;
};

// Per node of the grown tree, the largest log-rank chi-square of the splits
// in its subtree (the node's own included); -infinity for a terminal node and
// +infinity where a split's chi-square is not a number (pruning never
// collapses such a split, nor any split above it).
std::vector<float> subtree_max_lrank(const TreeRecord& tree);

// The whole sequence, by increasing threshold and decreasing leaves: first
// from 0 (the grown tree, unless a split's chi-square is 0), then from every
// distinct positive finite subtree maximum, each the smallest threshold that
// collapses the splits whose maximum it is. The first step's round threshold
// is 0; the last one's (the smallest tree) the shortest decimal from its
// `from` up to twice that.
std::vector<PruneStep> pruning_sequence(const TreeRecord& tree);

// The decimal of fewest significant digits X with lo <= X < hi as floats
// (hi infinite: below 2 lo), nearest the geometric middle of the range (the
// smallest when hi is infinite); lo when no decimal of up to 9 digits fits.
float round_threshold(float lo, float hi);

// The leaves of the tree pruned at `stat` (as the engine prunes).
int pruned_leaves(const TreeRecord& tree, float stat);

}  // namespace oxlan
