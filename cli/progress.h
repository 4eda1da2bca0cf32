// The progress line of the command line on standard error: the method, the
// node being searched and the share of its covariates searched so far,
// redrawn in place and erased when the method is done.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>

namespace oxlan {

// From a signal handler (async-signal-safe): erases the progress line that
// is on screen, if any, so that the next message starts a clean line.
void erase_progress_line_for_signal();

class Progress {
 public:
  // `covariates`: the usable covariates of every node's search.
  Progress(std::FILE* out, int covariates) : out_(out), covariates_(covariates > 0 ? covariates : 1) {}
  ~Progress() { finish(); }  // also when the run ends early, before its message
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void start_method(int method);
  // One covariate of `node` searched; safe to call from several threads.
  void covariate_searched(int node);
  // Erases the line.
  void finish();

 private:
  std::FILE* out_;
  int covariates_;
  std::mutex mutex_;
  int method_ = 0;
  int node_ = -1;
  int done_ = 0;
  int shown_length_ = 0;
  std::chrono::steady_clock::time_point last_shown_{};
};

}  // namespace oxlan
