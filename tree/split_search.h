// The search over all covariates for a node's best split under one method:
// each usable covariate's candidate from the method's criterion, the winner
// by the method's comparison, and the log-rank statistic lrank of the
// winning split. The search reads the trees and writes nothing into them, so
// that nodes can be searched side by side; the growing loop records the
// result.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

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

// The candidate of covariate v alone for the node, as find_best_split's
// search of it finds it (the node's event-time grid built as there).
SplitCandidate covariate_candidate(const MethodInfo& method, const DataSet& data, Workspace& work, const Trees& trees,
                                   int node, int v, int* per_case = nullptr);

// True when two candidates are the same bit for bit.
bool same_candidate(const SplitCandidate& a, const SplitCandidate& b);

// The candidate of nominal covariate column x (codes 0..K-1) among the
// node's n listed cases: with GrowthRules::nominal_order and two or more
// categories present, the method's ordinal criterion over the categories
// ordered by O - E (rules/nominal_order.h); otherwise its subset walk.
SplitCandidate nominal_candidate(const MethodInfo& method, const DataSet& data, Workspace& work, const float* x,
                                 int K, const int* cases, int n, const NodeTotals& node);

// Bytes of one search's scratch space for a node of n cases.
long long scratch_bytes(int n, Scratch scratch = Scratch::full);

// The scratch budget of the searches side by side in a fit of n_obs records
// on `threads` threads whose criteria need `scratch`: half again the root's
// search in every array, or the root's search in the sweep's arrays alone
// (a third of the bytes, which keeps the peak memory of a large fit down); at
// least the pool's default, and at most that default for every four threads
// and at most kLargestSideBySideBudget. Large data on many threads gain most
// from searching nodes and covariates side by side (a large node's search of
// one covariate waits on memory and fills some eight threads); small data,
// and few threads, keep the default.
constexpr long long kLargestSideBySideBudget = 64LL << 20;
long long side_by_side_budget(int n_obs, int threads, Scratch scratch = Scratch::full);

// A task's workspace with the cases it serves and the scratch budget it holds.
struct SizedWorkspace {
  std::unique_ptr<Workspace> work;
  int cases = 0;
  long long bytes = 0;
  Scratch scratch = Scratch::full;

  // True when it serves searches of `n` cases that need `need`.
  bool serves(int n, Scratch need) const {
    return work && n <= cases && (scratch == Scratch::full || need == Scratch::sweep);
  }
};

// The task workspaces of a growing fit kept between batches, so that the next
// node's searches reuse them instead of sizing fresh ones (which the system
// then zeroes page by page). A kept workspace keeps its share of the pool's
// scratch budget; the shelf gives the shares back when it is destroyed, which
// must be before the pool is. Safe from any thread.
class ScratchShelf {
 public:
  explicit ScratchShelf(ThreadPool& pool) : pool_(pool) {}
  ~ScratchShelf();
  ScratchShelf(const ScratchShelf&) = delete;
  ScratchShelf& operator=(const ScratchShelf&) = delete;

  // The smallest kept workspace that serves `cases` cases needing `scratch`; none if there is none.
  SizedWorkspace take(int cases, Scratch scratch);
  void keep(SizedWorkspace sized);
  // Frees the kept workspaces and gives back their budget; false when none was kept.
  bool free_kept();

 private:
  ThreadPool& pool_;
  std::mutex mutex_;
  std::vector<SizedWorkspace> kept_;
};

// A workspace of a search task's own beside the fit's, its memory reserved
// from the pool's scratch budget (ThreadPool::scratch_budget) while it lives,
// taken from the shelf and put back on it when there is one.
class TaskWorkspace {
 public:
  // pool, fit, grid, shelf and risk: what the workspace lends the searches (read
  // before the tasks start, since a search may lend the fit's workspace others).
  TaskWorkspace(ThreadPool& pool, const FitState* fit, const NodeGrid* grid, ScratchShelf* shelf,
                const RiskSets* risk = nullptr)
      : pool_(pool), fit_(fit), grid_(grid), risk_(risk), shelf_(shelf) {}
  ~TaskWorkspace();
  TaskWorkspace(const TaskWorkspace&) = delete;
  TaskWorkspace& operator=(const TaskWorkspace&) = delete;

  // True when the workspace serves nodes of `cases` cases with the arrays of
  // `scratch`: sized so before, taken from the shelf, or sized now within
  // the budget; false, with nothing sized, otherwise.
  bool holds(const DataSet& data, int cases, Scratch scratch = Scratch::full);
  Workspace& get() { return *own_.work; }

 private:
  void adopt(SizedWorkspace sized);
  void give_back();

  ThreadPool& pool_;
  const FitState* fit_;
  const NodeGrid* grid_;
  const RiskSets* risk_;
  ScratchShelf* shelf_;
  SizedWorkspace own_;
};

// Lends a shelf to the fit's workspace while a tree grows.
class LendShelf {
 public:
  LendShelf(Workspace& work, ScratchShelf& shelf);
  ~LendShelf();
  LendShelf(const LendShelf&) = delete;
  LendShelf& operator=(const LendShelf&) = delete;

 private:
  Workspace& work_;
};

// Gives the heap's free pages back to the system. The searches free large
// blocks of a node's size on every thread; glibc keeps them in its arenas,
// where the resident memory of a run would otherwise grow node after node and
// method after method. Nothing on other C libraries.
void release_free_memory();

}  // namespace oxlan
