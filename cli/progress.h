// The progress line of the command line on standard error: the method, the
// node last reported and the share of its covariates searched so far, and
// inside a long nominal subset walk the share of its subsets walked and,
// after the first seconds, an estimate of the time left; redrawn in place
// and erased when the method is done. Nodes searched side by side report in
// any order; each keeps its own counts until all its covariates are searched.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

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
  // A line of its own: "oxlan: TEXT".
  void status(const std::string& text);
  // Cross-validation: `done` of `total` fits finished; safe to call from
  // several threads.
  void fits_done(int done, int total);
  // Writes a line of text (ending in a line break) in place of the progress
  // line, which the next report draws again.
  void note(const std::string& text);
  // Erases the line.
  void finish();

 private:
  // What has been reported of one node's search.
  struct NodeCounts {
    int done = 0;  // covariates searched
    // The node's subset walks: subsets announced, walked, and when the first began.
    long long walk_subsets = 0;
    long long walk_walked = 0;
    std::chrono::steady_clock::time_point walk_start{};
  };
  // Draws the line for `node`, at most ten times a second, and forgets the
  // node once all its covariates are searched.
  void show(int node);
  void draw(const std::string& line);
  void erase();

  std::FILE* out_;
  int covariates_;
  std::mutex mutex_;
  int method_ = 0;
  std::map<int, NodeCounts> nodes_;  // the nodes of the method being searched
  int shown_length_ = 0;
  Clock clock_;
  std::chrono::steady_clock::time_point last_shown_{};
};

// Walks of more subsets than this are warned of: at the log-rank test's
// speed they take seconds to minutes.
constexpr long long kLongWalk = 1LL << 20;

// The warning of a long subset walk, once per covariate in a run (growing,
// or every fit of a cross-validation).
class WalkWarnings {
 public:
  explicit WalkWarnings(const DataSet& data) : data_(data), warned_(static_cast<size_t>(data.n_meas), false) {}

  // The warning's text, or empty when the walk is short or was warned of;
  // safe to call from several threads.
  std::string warning(const WalkProgress& walk);

 private:
  const DataSet& data_;
  std::mutex mutex_;
  std::vector<bool> warned_;
};

}  // namespace oxlan
