// The search over all covariates for a node's best split under one method:
// each usable covariate's candidate from the method's criterion, the winner
// by the method's comparison, and the log-rank statistic lrank of the
// winning split. The search reads the trees and writes nothing into them, so
// that nodes can be searched side by side; the growing loop records the
// result.
#pragma once

#include <optional>

#include "rules/candidate.h"
#include "parallel/thread_pool.h"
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
// covariate after the other. per_case: n_obs entries by case number for the
// node's event-time grid (methods 2, 3), written at the node's cases only;
// null: the grid holds its own.
NodeSplit find_best_split(const MethodInfo& method, const DataSet& data, Workspace& work, const Trees& trees,
                          int node, int* per_case = nullptr);

// A workspace of a search task's own beside the fit's, its memory reserved
// from the pool's scratch budget (ThreadPool::kScratchBudget) while it lives.
class TaskWorkspace {
 public:
  // pool, fit and grid: what the workspace lends the searches (read before
  // the tasks start, since a search may lend the fit's workspace others).
  TaskWorkspace(ThreadPool& pool, const FitState* fit, const NodeGrid* grid = nullptr)
      : pool_(pool), fit_(fit), grid_(grid) {}
  ~TaskWorkspace();
  TaskWorkspace(const TaskWorkspace&) = delete;
  TaskWorkspace& operator=(const TaskWorkspace&) = delete;

  // True when the workspace serves nodes of `cases` cases: sized so before,
  // or sized now within the budget; false, with nothing sized, otherwise.
  bool holds(const DataSet& data, int cases);
  Workspace& get() { return *work_; }

 private:
  ThreadPool& pool_;
  const FitState* fit_;
  const NodeGrid* grid_;
  std::optional<Workspace> work_;
  int cases_ = 0;
  long long bytes_ = 0;
};

// Gives the heap's free pages back to the system. The searches free large
// blocks of a node's size on every thread; glibc keeps them in its arenas,
// where the resident memory of a run would otherwise grow node after node and
// method after method. Nothing on other C libraries.
void release_free_memory();

}  // namespace oxlan
