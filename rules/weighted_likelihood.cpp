// The exponential likelihood criterion with weights and exposures.
#include "rules/weighted_likelihood.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "rules/likelihood.h"
#include "rules/nominal_order.h"
#include "rules/risk_sets.h"

namespace oxlan {

namespace {

double group_loss_of(double T, double d) { return d > 0.0 ? d - d * std::log(d / T) : 0.0; }

// One case's weighted exposure and death.
Exposure exposure(const DataSet& data, int i) {
  const double w = case_weight(data, i);
  return {w * (static_cast<double>(data.y[0][i]) - case_entry(data, i)), case_died(data, i) ? w : 0.0};
}

// Scores the division with the left group `left` of the node `all`: taken
// when it is the first finite score or strictly smaller than the best.
bool score(SplitCandidate& best, const Exposure& left, const Exposure& all) {
  const Exposure right{all.time - left.time, all.deaths - left.deaths};
  if (!(left.time > 0.0) || !(right.time > 0.0)) return false;
  const float l = static_cast<float>(group_loss_of(left.time, left.deaths));
  const float r = static_cast<float>(group_loss_of(right.time, right.deaths));
  const float v = l + r;
  if (!std::isfinite(v) || (best.admissible() && !(v < best.value))) return false;
  best.value = v;
  best.left = Daughter{.stat = l, .time = static_cast<float>(left.time), .deaths = static_cast<float>(left.deaths)};
  best.right = Daughter{.stat = r, .time = static_cast<float>(right.time), .deaths = static_cast<float>(right.deaths)};
  return true;
}

}  // namespace

Exposure exposure_of(const DataSet& data, const int* cases, int n) {
  Exposure sum;
  for (int r = 0; r < n; ++r) {
    const Exposure e = exposure(data, cases[r]);
    sum.time += e.time;
    sum.deaths += e.deaths;
  }
  return sum;
}

SplitCandidate ord_best_split1_weighted(const DataSet& data, Workspace& work, const float* x, const int* sorted,
                                        int n, const NodeTotals& node) {
  SplitCandidate best;
  const Exposure all = exposure_of(data, sorted, n);
  double total = 0.0;
  const std::vector<WeightedCut> cuts =
      weighted_cuts(data, x, sorted, n, work.state().settings.max_cuts, node.sizes.min_leaf, total);
  Exposure left;
  int r = 0;
  for (const WeightedCut& cut : cuts) {
    for (; r < cut.end; ++r) {
      const Exposure e = exposure(data, sorted[r]);
      left.time += e.time;
      left.deaths += e.deaths;
    }
    if (score(best, left, all)) best.cut = x[sorted[cut.end - 1]];
  }
  return best;
}

SplitCandidate catg_best_split1_weighted(const DataSet& data, Workspace&, const float* x, int, const int* cases,
                                         int n, const NodeTotals& node) {
  SplitCandidate best;
  const PresentCategories present = present_categories(x, cases, n);
  const int p = present.count();
  if (p < 2) return best;
  std::vector<Exposure> of(p);
  std::vector<double> weight(p, 0.0);
  Exposure all;
  double total = 0.0;
  for (int r = 0; r < n; ++r) {
    const int k = present.of(x[cases[r]]);
    const Exposure e = exposure(data, cases[r]);
    of[k].time += e.time;
    of[k].deaths += e.deaths;
    all.time += e.time;
    all.deaths += e.deaths;
    weight[k] += case_weight(data, cases[r]);
    total += case_weight(data, cases[r]);
  }
  Exposure left = of[0];
  double w_left = weight[0];
  walk_divisions(
      p,
      [&](int k, double sign) {
        left.time += sign * of[k].time;
        left.deaths += sign * of[k].deaths;
        w_left += sign * weight[k];
      },
      [&](const std::vector<bool>& in_left) {
        if (w_left < node.sizes.min_leaf || total - w_left < node.sizes.min_leaf) return;
        if (score(best, left, all)) {
          best.cut = kCategorySetSplit;
          best.right_categories = present.right_of(in_left);
        }
      });
  return best;
}

}  // namespace oxlan
