// Progress on standard error, at most ten redraws a second so that a log file
// taking it (--progress) stays small.
#include "cli/progress.h"

#include <string>

namespace oxlan {

void Progress::start_method(int method) {
  const std::lock_guard lock(mutex_);
  method_ = method;
  node_ = -1;
  done_ = 0;
}

void Progress::covariate_searched(int node) {
  const std::lock_guard lock(mutex_);
  if (node != node_) {
    node_ = node;
    done_ = 0;
  }
  ++done_;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_shown_ < std::chrono::milliseconds(100)) return;
  last_shown_ = now;
  const int share = done_ >= covariates_ ? 100 : done_ * 100 / covariates_;
  const int length = std::fprintf(out_, "\roxlan: method %d, node %d: %3d%%", method_, node_, share);
  if (length > 0 && length - 1 < shown_length_) std::fprintf(out_, "%*s", shown_length_ - (length - 1), "");
  if (length > 0 && length - 1 > shown_length_) shown_length_ = length - 1;
  std::fflush(out_);
}

void Progress::finish() {
  const std::lock_guard lock(mutex_);
  if (shown_length_ > 0) {
    std::fprintf(out_, "\r%*s\r", shown_length_, "");
    std::fflush(out_);
  }
  shown_length_ = 0;
  last_shown_ = {};
}

}  // namespace oxlan
