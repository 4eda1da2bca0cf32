// The log-rank statistic of every candidate cut of one ordinal covariate in a
// node, computed side by side: each cut's running S and V sit in arrays over
// the cuts and advance one event time at a time, so that the inner loop runs
// over contiguous cuts. Every cut sees exactly the operations of logrank():
// terms in double, S and V stored back to float after each event time, S^2/V
// in float.
#pragma once

namespace oxlan {

class ThreadPool;

// One ordinal covariate in a node, by rank (the node's cases in ascending
// order of the covariate), over the node's m distinct event times.
struct CutProblem {
  int n = 0;                         // cases of the node
  int m = 0;                         // distinct event times
  int D = 0;                         // events
  const int* times_at_risk = nullptr;  // [n]: event times the case of each rank is at risk at (a prefix of them)
  const int* at_risk = nullptr;      // [m]: n_k, cases at risk at event time k
  const int* start = nullptr;        // [m]: start of event time k among the sorted events
  int cuts = 0;                      // candidate cuts
  const int* left_size = nullptr;    // [cuts]: cases on the left of each cut, ascending
  const int* left_deaths = nullptr;  // [cuts]: observed deaths O on the left of each cut
};

// Writes, for every cut c, V into variance[c] and the statistic into stat[c]:
// S^2 / V when V > 0, else 0. Blocks of cuts run on the pool when it is given
// and the node is large enough; the values do not depend on it.
void score_cuts(const CutProblem& problem, float* stat, float* variance, ThreadPool* pool);

}  // namespace oxlan
