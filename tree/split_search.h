// The search over all covariates for a node's best split under one method:
// each usable covariate's candidate from the method's criterion, the winner
// by the method's comparison, and the log-rank statistic lrank of the
// winning split. The search reads the trees and writes nothing into them, so
// that nodes can be searched side by side; the growing loop records the
// result.
#pragma once

#include "rules/candidate.h"
#include "tree/method.h"
#include "tree/node_table.h"

namespace oxlan {

// What the search of a node found.
struct NodeSplit {
  bool found = false;   // an admissible candidate beat the method's no-split value: the node is split
  int var = 0;          // the winning covariate's row of X
  SplitCandidate best;  // its candidate
  float lrank = 0.0f;   // the log-rank statistic of the winning split
};

// The best split of the node. The covariates are searched side by side on
// work.pool; diagnostics and failures come as from the search of one
// covariate after the other.
NodeSplit find_best_split(const MethodInfo& method, const DataSet& data, Workspace& work, const Trees& trees,
                          int node);

// Gives the heap's free pages back to the system. The searches free large
// blocks of a node's size on every thread; glibc keeps them in its arenas,
// where the resident memory of a run would otherwise grow node after node and
// method after method. Nothing on other C libraries.
void release_free_memory();

}  // namespace oxlan
