// The two searches of the Kaplan-Meier distance rule over plain arrays: every
// candidate cut of an ordinal covariate scored side by side, one event time at
// a time, and the Gray-code walk over a nominal covariate's category subsets
// cut into ranges. Both give, for every candidate, exactly the float that
// km_dist gives for its counts, so the winner is the one-at-a-time search's.
#pragma once

#include "data/dataset.h"
#include "rules/candidate.h"

namespace oxlan {

class ThreadPool;
class WalkMeter;

// A node's event-time grid and cases as the all-cuts sweep sees them. The
// candidate cuts are numbered 0..cuts-1 by growing left group; a case belongs
// to the left group of cut c exactly when c >= its first cut, and is at risk at
// the event times up to its last one. Every cut scored has min_leaf or more cases on
// the right at risk at t_0 (km_dist gives 0 otherwise).
struct KmCutSweep {
  int m = 0;                          // distinct event times
  int cuts = 0;                       // candidate cuts
  const float* times = nullptr;       // [D] the node's event times, ascending
  const int* start = nullptr;         // [m + 1] start_k of t_k among them, start_m = D
  const int* at_risk = nullptr;       // [m] n_k
  const int* left_at_first = nullptr; // [cuts] nL_0 of each cut
  // Cases whose last time at risk is t_k (k < m - 1): leave[leave_start[k] ..
  // leave_start[k + 1] - 1], each 2 * first cut + 1 if the case dies at t_k,
  // first cuts ascending within each k.
  const int* leave_start = nullptr;   // [m + 1]
  const int* leave = nullptr;         // [n]
};

// The sweep of a node's n cases, given in rank order (the number of event
// times each is at risk at, u, and its indicator), its candidate cuts by
// left-group size (ascending) and its event-time grid. The cuts that km_dist
// would score 0 for want of right cases at t_0 (the last ones) are left out.
// The lists go to the caller's buffers leave_start (m + 1 entries) and leave
// (n entries); left_at_first is sized here. The pool, when given, builds the
// lists of a large node.
KmCutSweep km_cut_sweep(int n, const int* times_at_risk, const float* case_status, const IntVec& left_size, int m,
                        const float* times, const int* start, const int* at_risk, int* leave_start, int* leave,
                        IntVec& left_at_first, int min_leaf = GrowthRules{}.min_leaf, ThreadPool* pool = nullptr);

// score[c] = the distance of cut c, for the cuts first..last-1.
void km_score_cut_range(const KmCutSweep& sweep, int first, int last, float* score);

// score[c] = the distance of cut c, for every cut. Blocks of cuts run in
// parallel on the pool when the node is large; null runs them on the caller.
void km_score_cuts(const KmCutSweep& sweep, float* score, ThreadPool* pool);

// The Gray-code walk of a nominal node (category positions 0..p-1): per
// position its cases at risk and its deaths per event time, and its case count.
struct KmSubsetWalk {
  int n = 0;                          // cases of the node
  int p = 0;                          // present categories
  int m = 0;                          // distinct event times
  const int* at_risk = nullptr;       // [m] n_k
  const int* start = nullptr;         // [m + 1] start_k of the sorted event list
  const float* times = nullptr;       // [D] the sorted event times
  const int* const* position_at_risk = nullptr;  // [p][m]
  const int* const* position_deaths = nullptr;   // [p][m]
  const int* position_cases = nullptr;           // [p]
  DaughterSizes sizes{};                         // the subsets the walk scores
  const WalkMeter* meter = nullptr;              // the walk's progress reports; null: none
};

// A subset number and its distance.
struct KmSubsetBest {
  float value = 0.0f;
  long long number = 1;
};

// The first subset of largest distance among the walk's steps first..last
// that walk.sizes admits (value 0 and number 1 when none scores
// above 0); the left group's counts are built directly for subset first - 1.
KmSubsetBest km_walk_subsets(const KmSubsetWalk& walk, long long first, long long last);

// The same over the whole walk, 1 .. 2^(p-1) - 1. Ranges of subset numbers run
// in parallel on the pool when the walk is long.
KmSubsetBest km_best_subset(const KmSubsetWalk& walk, ThreadPool* pool);

}  // namespace oxlan
