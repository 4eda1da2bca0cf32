// Primitives that the splitting rules and the split application share: runs
// of equal values in a sorted column, the marks of a node's nominal
// categories, and the Gray-code walk over category subsets.
#pragma once

#include "data/dataset.h"
#include "parallel/thread_pool.h"

namespace oxlan {

// Runs of equal values of the ascending x[0..n-1]: m runs, run k (1..m) at
// positions ends[k-1] .. ends[k]-1. ends needs n + 1 entries.
void distinct_x(const float* x, int n, int& m, int* ends);

// The opt-in limit on the cuts of an ordinal covariate. The runs ends[0..g]
// of n ascending values (as distinct_x leaves them) offer g - 1 cuts, the cut
// after run l leaving ends[l] cases on the left. With max_cuts = B > 0 and
// more than B cuts, only these are kept: for each j = 1..B, the cut whose left
// size is nearest to j n / (B + 1), the smaller one on a tie, each cut once.
// The runs between kept cuts are merged, so that g - 1 becomes the number of
// kept cuts. Otherwise nothing changes.
void limit_cuts(int max_cuts, int n, int& g, int* ends);

// Clears marks[0..slots-1], marks the slot of every listed case, and returns
// the number of marked slots, or 1 when fewer than two are marked.
int split_cases(const float* x, int* marks, int slots, const int* cases, int count);

// Gray code of k into bits[0..n-1], least significant bit first.
void grayrep(long long k, int* bits, int n);

// One step s (s >= 1) of the Gray-code walk over the present categories: the
// category at position `position` joins the left group, or leaves it.
struct GrayStep {
  int position;
  bool joins;
};
GrayStep gray_step(long long s);

// Reports a nominal subset walk's progress to the front end
// (RunSettings::subsets_walked): a walk of at least kMeteredWalk subsets is
// announced when the meter is made, and step(s), called at each step s of
// the walk, reports every stride of steps. `step_cost` is a step's work (the
// event times it sums over, or 1), which sets the stride. At each stride it
// also polls the fit's cancel check (ThreadPool::check_cancel), so that a
// long walk stops within milliseconds. Stretches of one walk run side by side
// may share the meter.
class WalkMeter {
 public:
  WalkMeter(const Workspace& work, int categories, long long subsets, long long step_cost);
  void step(long long s) const {
    if (active_ && (s & (stride_ - 1)) == 0) walked();
  }

 private:
  void walked() const;
  bool active_ = false;
  const ThreadPool* pool_ = nullptr;  // polled for cancellation; null: not cancellable
  const std::function<void(const WalkProgress&)>* report_ = nullptr;
  long long stride_ = 1;
  WalkProgress progress_;
};

}  // namespace oxlan
