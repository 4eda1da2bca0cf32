// Progress on standard error, at most ten redraws a second so that a log file
// taking it (--progress) stays small.
#include "cli/progress.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "data/fatal.h"

namespace oxlan {

namespace {

// The line on screen, for the signal handler: its length and descriptor.
volatile sig_atomic_t shown_on_screen = 0;
volatile sig_atomic_t screen_fd = -1;

// The estimate is shown once a walk has run this long.
constexpr std::chrono::seconds kEstimateAfter{3};

// A duration in whole seconds, as "45 s", "2 min 5 s" or "1 h 20 min".
std::string duration_text(long long seconds) {
  char text[64];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%lld s", seconds);
  } else if (seconds < 3600) {
    std::snprintf(text, sizeof text, "%lld min %lld s", seconds / 60, seconds % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld h %lld min", seconds / 3600, seconds / 60 % 60);
  }
  return text;
}


}  // namespace

// Uses only write() and the two sig_atomic_t values, without mutex_ or stdio: the signal may have
// interrupted a thread that holds the lock or is inside a stdio call.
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
  // Counts are kept by node number, so those left from an earlier method would be added to the new
  // method's nodes.
  nodes_.clear();
}

void Progress::covariate_searched(int node) {
  const std::lock_guard lock(mutex_);
  ++nodes_[node].done;
  show(node);
}

void Progress::subsets_walked(const WalkProgress& walk) {
  const std::lock_guard lock(mutex_);
  NodeCounts& counts = nodes_[walk.node];
  // A report with walked 0 announces a walk and adds its subsets to the node's total; other
  // reports add progress. The clock starts at the node's first walk. With walks of 1000 and 3000
  // subsets announced, 1000 walked is 25%.
  if (walk.walked == 0) {
    if (counts.walk_subsets == 0) counts.walk_start = clock_();
    counts.walk_subsets += walk.subsets;
  } else {
    counts.walk_walked += walk.walked;
  }
  show(walk.node);
}

// The caller holds mutex_. The counts are copied because the entry is erased once all covariates
// are done; that happens before the early return, so finished nodes do not pile up when nothing is
// drawn.
void Progress::show(int node) {
  const NodeCounts counts = nodes_[node];
  if (counts.done >= covariates_) nodes_.erase(node);
  const auto now = clock_();
  if (now - last_shown_ < std::chrono::milliseconds(100)) return;
  last_shown_ = now;
  // The first branch also keeps a covariates_ of 0 from becoming the divisor.
  const int share = counts.done >= covariates_ ? 100 : counts.done * 100 / covariates_;
  std::string line = "\roxlan: method " + std::to_string(method_) + ", node " + std::to_string(node) + ": ";
  char number[32];
  std::snprintf(number, sizeof number, "%3d%%", share);
  line += number;
  if (counts.walk_subsets > 0) {
    const long long walked = std::min(counts.walk_walked, counts.walk_subsets);
    std::snprintf(number, sizeof number, ", subsets %d%%", static_cast<int>(walked * 100 / counts.walk_subsets));
    line += number;
    const double elapsed = std::chrono::duration<double>(now - counts.walk_start).count();
    // The time left assumes a steady pace: 10 s for 1000 of 4000 subsets leaves 10 * 3000 / 1000 =
    // 30 s. With nothing walked there is no pace to divide by.
    if (now - counts.walk_start >= kEstimateAfter && walked > 0) {
      const double left =
          elapsed * static_cast<double>(counts.walk_subsets - walked) / static_cast<double>(walked);
      line += ", about " + duration_text(static_cast<long long>(left + 0.5)) + " left";
    }
  }
  draw(line);
}

void Progress::fits_done(int done, int total) {
  const std::lock_guard lock(mutex_);
  const auto now = clock_();
  // The last fit is drawn however recent the previous redraw, so the line does not stop short of
  // the total.
  if (done < total && now - last_shown_ < std::chrono::milliseconds(100)) return;
  last_shown_ = now;
  draw("\roxlan: cross-validation: " + std::to_string(done) + " of " + std::to_string(total) + " fits done");
}

void Progress::status(const std::string& text) {
  const std::lock_guard lock(mutex_);
  draw("\roxlan: " + text);
}

// Needs mutex_ held and a line that starts with a carriage return. A shorter line is padded to the
// widest since the last erase(): after 60 columns, one of 45 gets 15 blanks and shown_length_
// stays 60.
void Progress::draw(const std::string& line) {
  const int length = static_cast<int>(line.size()) - 1;  // the carriage return takes no column
  std::fputs(line.c_str(), out_);
  if (length < shown_length_) std::fprintf(out_, "%*s", shown_length_ - length, "");
  if (length > shown_length_) shown_length_ = length;
  std::fflush(out_);
  // The descriptor is set before the length, so a handler that sees a positive length also finds
  // where to write.
  screen_fd = ::fileno(out_);
  shown_on_screen = shown_length_;
}

void Progress::note(const std::string& text) {
  const std::lock_guard lock(mutex_);
  // The progress line goes first, or the note would be appended to it.
  erase();
  std::fputs(text.c_str(), out_);
  std::fflush(out_);
}

void Progress::erase() {
  if (shown_length_ > 0) std::fprintf(out_, "\r%*s\r", shown_length_, "");
  shown_length_ = 0;
  shown_on_screen = 0;
  last_shown_ = {};
}

void Progress::finish() {
  const std::lock_guard lock(mutex_);
  erase();
  std::fflush(out_);
}

std::string WalkWarnings::warning(const WalkProgress& walk) {
  if (walk.subsets <= kLongWalk) return {};
  const std::lock_guard lock(mutex_);
  const auto v = static_cast<size_t>(walk.covariate);
  // Each covariate is warned about once, at its first long walk in whatever node. A negative index
  // becomes a huge size_t and is turned away by the same bound.
  if (v >= warned_.size() || warned_[v]) return {};
  warned_[v] = true;
  std::string name = format_message("x%d", walk.covariate + 1);  // a data file's covariates are x1, x2, ...
  if (v < data_.names.size()) name = data_.names[v];
  return format_message(
      "oxlan: warning: nominal covariate \"%s\" has %d categories in node %d, so its split search there scores "
      "%lld subsets of them; this may take minutes (--nominal-order scores %d cuts instead)\n",
      name.c_str(), walk.categories, walk.node, walk.subsets, walk.categories - 1);
}

}  // namespace oxlan
