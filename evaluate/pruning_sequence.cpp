/*
 * Finds the distinct trees that pruning one grown tree can give, with a convenient threshold for
 * each. Everything rests on the largest chi-square in each node's subtree: a split survives a
 * threshold exactly when that maximum exceeds it. The sequence therefore starts a new tree at each
 * distinct maximum, and the rounding picks a short decimal between neighbouring starts.
 */
#include "evaluate/pruning_sequence.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <limits>

namespace oxlan {

std::vector<float> subtree_max_lrank(const TreeRecord& tree) {
  const size_t count = tree.nodes.size();
  std::vector<float> most(count, -std::numeric_limits<float>::infinity());
  // Daughters have higher numbers than their parent: one pass from the top.
  for (size_t i = count; i-- > 0;) {
    const NodeRecord& node = tree.nodes[i];
    if (node.left == 0) continue;
    // The right daughter is the node after the left one, so only the left index is stored.
    const size_t l = static_cast<size_t>(node.left);
    const float own = std::isnan(node.lrank) ? std::numeric_limits<float>::infinity() : node.lrank;
    most[i] = std::max({own, most[l], most[l + 1]});
  }
  return most;
}

int pruned_leaves(const TreeRecord& tree, float stat) {
  // Every kept split adds one leaf to the root's one.
  int leaves = 1;
  for (const float most : subtree_max_lrank(tree))
    if (most > stat) ++leaves;
  return leaves;
}

float round_threshold(float lo, float hi) {
  if (lo == 0.0f) return 0.0f;
  const bool open = !std::isfinite(hi);
  const double low = lo, high = open ? 2.0 * low : static_cast<double>(hi);
  const double middle = open ? low : std::sqrt(low * high);
  const int top = static_cast<int>(std::floor(std::log10(high)));
  for (int e = top; e >= top - 9; --e) {
    const double unit = std::pow(10.0, e);
    // First and last multiples of unit in [low, high): for 3.2 to 4.7 and unit 1 both are 4, so 4
    // is returned; the minus 1 keeps high itself out.
    const double first = std::ceil(low / unit), last = std::ceil(high / unit) - 1;
    if (first > last) continue;
    const double k = std::clamp(std::round(middle / unit), first, last);
    // Through its shortest decimal, so that 0.3 is not 0.30000000000000004.
    char text[40];
    *std::to_chars(text, text + sizeof text - 1, open ? first * unit : k * unit).ptr = '\0';
    const float x = std::strtof(text, nullptr);
    // Conversion to float can move the decimal onto or past a bound, so the range is checked again
    // before a finer unit is tried.
    if (x >= lo && (open || x < hi)) return x;
  }
  return lo;
}

std::vector<PruneStep> pruning_sequence(const TreeRecord& tree) {
  const std::vector<float> most = subtree_max_lrank(tree);
  std::vector<float> starts{0.0f};
  for (const float m : most)
    if (std::isfinite(m) && m > 0.0f) starts.push_back(m);  // pruning at 0 collapses the rest
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  std::vector<PruneStep> steps;
  // Maxima 5 at the root and 2 below it give starts 0, 2 and 5, with 3, 2 and 1 leaves.
  for (size_t k = 0; k < starts.size(); ++k) {
    PruneStep step;
    step.from = starts[k];
    step.threshold = round_threshold(starts[k], k + 1 < starts.size() ? starts[k + 1]
                                                                     : std::numeric_limits<float>::infinity());
    step.leaves = 1;
    for (const float m : most)
      if (m > step.from) ++step.leaves;
    steps.push_back(step);
  }
  return steps;
}

}  // namespace oxlan
