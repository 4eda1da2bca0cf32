// The progress line of the command line on standard error: the method, the
// node being searched and the share of its covariates searched so far, and
// inside a long nominal subset walk the share of its subsets walked and,
// after the first seconds, an estimate of the time left; redrawn in place
// and erased when the method is done.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "data/dataset.h"

namespace oxlan {

// From a signal handler (async-signal-safe): erases the progress line that
// is on screen, if any, so that the next message starts a clean line.
void erase_progress_line_for_signal();

class Progress {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `covariates`: the usable covariates of every node's search. `clock` tells
  // the time (tests set it).
  Progress(std::FILE* out, int covariates, Clock clock = std::chrono::steady_clock::now)
      : out_(out), covariates_(covariates > 0 ? covariates : 1), clock_(std::move(clock)) {}
  ~Progress() { finish(); }  // also when the run ends early, before its message
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void start_method(int method);
  // One covariate of `node` searched; safe to call from several threads.
  void covariate_searched(int node);
  // A nominal subset walk started or moved on (RunSettings::subsets_walked);
  // safe to call from several threads.
  void subsets_walked(const WalkProgress& walk);
  // Writes a line of text (ending in a line break) in place of the progress
  // line, which the next report draws again.
  void note(const std::string& text);
  // Erases the line.
  void finish();

 private:
  // Moves to `node`, forgetting the last node's counts.
  void at_node(int node);
  // Draws the line, at most ten times a second.
  void show();
  void erase();

  std::FILE* out_;
  int covariates_;
  std::mutex mutex_;
  int method_ = 0;
  int node_ = -1;
  int done_ = 0;
  int shown_length_ = 0;
  Clock clock_;
  std::chrono::steady_clock::time_point last_shown_{};
  // The subset walks of the node: subsets announced, walked, and when the first began.
  long long walk_subsets_ = 0;
  long long walk_walked_ = 0;
  std::chrono::steady_clock::time_point walk_start_{};
};

}  // namespace oxlan
