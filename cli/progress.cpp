// Progress on standard error, at most ten redraws a second so that a log file
// taking it (--progress) stays small.
#include "cli/progress.h"

#include <signal.h>
#include <unistd.h>

#include <string>

namespace oxlan {

namespace {

// The line on screen, for the signal handler: its length and descriptor.
volatile sig_atomic_t shown_on_screen = 0;
volatile sig_atomic_t screen_fd = -1;

}  // namespace

void erase_progress_line_for_signal() {
  const int length = shown_on_screen;
  const int fd = screen_fd;
  if (length <= 0 || fd < 0) return;
  static const char blanks[] = "                                                                ";
  ssize_t ignored = ::write(fd, "\r", 1);
  for (int left = length; left > 0;) {
    const int n = left < static_cast<int>(sizeof blanks - 1) ? left : static_cast<int>(sizeof blanks - 1);
    ignored = ::write(fd, blanks, static_cast<size_t>(n));
    left -= n;
  }
  ignored = ::write(fd, "\r", 1);
  (void)ignored;
  shown_on_screen = 0;
}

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
  screen_fd = ::fileno(out_);
  shown_on_screen = shown_length_;
}

void Progress::finish() {
  const std::lock_guard lock(mutex_);
  if (shown_length_ > 0) {
    std::fprintf(out_, "\r%*s\r", shown_length_, "");
    std::fflush(out_);
  }
  shown_length_ = 0;
  shown_on_screen = 0;
  last_shown_ = {};
}

}  // namespace oxlan
