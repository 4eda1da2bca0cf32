// Runs of equal values, category marks and the Gray-code walk.
#include "rules/primitives.h"

#include <algorithm>

namespace oxlan {

// Small array routines and a progress meter serve the splitting code. distinct_x writes run
// boundaries into the caller's array, and limit_cuts thins that array in place. gray_step names
// the one bit that differs between neighbouring codes of grayrep, so a walk can update its left
// group by one category per step. WalkMeter decides once, in its constructor, whether a walk is
// reported or polled for cancellation.
void distinct_x(const float* x, int n, int& m, int* ends) {
  m = 1;
  ends[0] = ends[1] = 0;
  int start = 0;
  for (int i = 0; i < n; ++i) {
    if (x[i] == x[start]) {
      ++ends[m];
    } else {
      ++m;
      ends[m] = ends[m - 1] + 1;
      start = ends[m - 1];
    }
  }
}

void limit_cuts(int max_cuts, int n, int& g, int* ends) {
  if (max_cuts <= 0 || g - 1 <= max_cuts) return;
  // The products below are formed in 64 bits, since ends[l] * parts can exceed an int.
  const long long parts = static_cast<long long>(max_cuts) + 1;
  // Distance of cut l from quantile j, scaled by B + 1 to stay in integers.
  const auto distance = [&](int l, long long j) {
    const long long d = ends[l] * parts - j * n;
    return d < 0 ? -d : d;
  };
  int kept = 0;
  int l = 1;
  for (long long j = 1; j <= max_cuts; ++j) {
    // The targets ascend, so the nearest cut never moves left.
    while (l + 1 <= g - 1 && distance(l + 1, j) < distance(l, j)) ++l;
    // Neighbouring targets may share a nearest cut, which is stored once. kept never passes l, so
    // the write destroys no boundary still to be read. With n = 10, B = 1 and ends 0,1,4,7,10, the
    // result is 0,4,10.
    if (kept == 0 || ends[kept] != ends[l]) ends[++kept] = ends[l];
  }
  ends[kept + 1] = n;
  g = kept + 1;
}

int split_cases(const float* x, int* marks, int slots, const int* cases, int count) {
  for (int g = 0; g < slots; ++g) marks[g] = 0;
  for (int k = 0; k < count; ++k) marks[category_slot(x[cases[k]])] = 1;
  int marked = 0;
  for (int g = 0; g < slots; ++g) marked += marks[g];
  return marked < 2 ? 1 : marked;
}

void grayrep(long long k, int* bits, int n) {
  const long long gray = k ^ (k >> 1);
  for (int i = 0; i < n; ++i) bits[i] = static_cast<int>((gray >> i) & 1);
}

GrayStep gray_step(long long s) {
  int position = 0;
  while (((s >> position) & 1) == 0) ++position;
  // For s = 6 (binary 110) the position is 1 and bit 2 is set, so that category leaves: the code
  // goes from 111 to 101.
  return {position, ((s >> (position + 1)) & 1) == 0};
}

WalkMeter::WalkMeter(const Workspace& work, int categories, long long subsets, long long step_cost) {
  const auto& report = work.state().settings.subsets_walked;
  const bool cancellable = work.pool != nullptr && work.pool->cancellable();
  if ((!report && !cancellable) || subsets < kMeteredWalk) return;
  active_ = true;
  if (report) report_ = &report;
  if (cancellable) pool_ = work.pool;
  // About 2^24 units of work between reports, a few milliseconds.
  constexpr long long kStrideWork = 1LL << 24;
  while (stride_ < (1LL << 16) && (stride_ < 64 || stride_ * 2 * std::max(step_cost, 1LL) <= kStrideWork)) stride_ *= 2;
  progress_ = {work.node, work.covariate, categories, subsets, 0};
  if (report_ != nullptr) report(progress_);
}

void WalkMeter::walked() const {
  if (pool_ != nullptr) pool_->check_cancel();
  if (report_ == nullptr) return;
  WalkProgress progress = progress_;
  // A report carries the steps of one stride, not a running total, as the meter keeps no count.
  progress.walked = stride_;
  (*report_)(progress);
}

}  // namespace oxlan
