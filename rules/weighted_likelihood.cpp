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

// Minus the exponential log-likelihood of a group at its own best rate d / T: deaths 2 over
// exposure 8 give 2 - 2 ln(0.25), about 4.77. Without deaths the limit 0 is returned directly,
// since 0 * log(0) would be NaN. T must be positive, which score checks first.
double group_loss_of(double T, double d) { return d > 0.0 ? d - d * std::log(d / T) : 0.0; }

// One case's weighted exposure and death.
CaseTerms terms_of(const DataSet& data, int i) {
  const double w = case_weight(data, i);
  const float weight = static_cast<float>(w);  // exact: a weight is a float, or 1
  // Exposure runs from entry to exit, times the weight: entry 2, exit 5 and weight 3 give 9. The
  // cast makes the subtraction run in double.
  return {w * (static_cast<double>(data.y[0][i]) - case_entry(data, i)), weight,
          case_died(data, i) ? weight : 0.0f};
}

// The terms of case i: the fit's packed ones when it has them, else from the
// data set's columns (the same numbers).
class Terms {
 public:
  // The packed terms are indexed by case number, so they count only when there is one per case of
  // the data set. The pointer is into the workspace's vector: resizing that vector while this
  // object lives would leave it dangling.
  Terms(const DataSet& data, const Workspace& work)
      : data_(data), packed_(work.state().case_terms.size() == static_cast<size_t>(data.n_obs)
                                 ? work.state().case_terms.data()
                                 : nullptr) {}
  CaseTerms operator()(int i) const { return packed_ != nullptr ? packed_[i] : terms_of(data_, i); }

 private:
  const DataSet& data_;
  const CaseTerms* packed_;
};

// Scores the division with the left group `left` of the node `all`: taken
// when it is the first finite score or strictly smaller than the best.
bool score(SplitCandidate& best, const Exposure& left, const Exposure& all) {
  const Exposure right{all.time - left.time, all.deaths - left.deaths};
  // The right side is a difference, so rounding can leave it at or below 0; such a division is
  // refused before the logarithm sees it.
  if (!(left.time > 0.0) || !(right.time > 0.0)) return false;
  const float l = static_cast<float>(group_loss_of(left.time, left.deaths));
  const float r = static_cast<float>(group_loss_of(right.time, right.deaths));
  // Both losses are rounded to float before they are added and compared, so ties are decided in
  // float and the earlier division keeps its place. Callers set the cut only when this returns
  // true.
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
    const CaseTerms e = terms_of(data, cases[r]);
    sum.time += e.exposure;
    sum.deaths += e.death;
  }
  return sum;
}

void prepare_case_terms(const DataSet& data, std::vector<CaseTerms>& terms) {
  // This length is what Terms checks before it uses the packed terms.
  terms.resize(static_cast<size_t>(data.n_obs));
  for (int i = 0; i < data.n_obs; ++i) terms[static_cast<size_t>(i)] = terms_of(data, i);
}

SplitCandidate ord_best_split1_weighted(const DataSet& data, Workspace& work, const float* x, const int* sorted,
                                        int n, const NodeTotals& node) {
  SplitCandidate best;
  const Terms terms(data, work);
  Exposure all;
  double total = 0.0;
  for (int r = 0; r < n; ++r) {
    const CaseTerms e = terms(sorted[r]);
    all.time += e.exposure;
    all.deaths += e.death;
  }
  const std::vector<WeightedCut> cuts =
      weighted_cuts(data, x, sorted, n, work.state().settings.max_cuts, node.sizes.min_leaf, total);
  Exposure left;
  // r carries on from cut to cut, as the cuts' ends ascend: with ends 2 and 5 the first adds
  // positions 0 and 1, the second 2 to 4. Each case is thus added at most once.
  int r = 0;
  for (const WeightedCut& cut : cuts) {
    for (; r < cut.end; ++r) {
      const CaseTerms e = terms(sorted[r]);
      left.time += e.exposure;
      left.deaths += e.death;
    }
    // With x ascending, this is the largest value in the left group.
    if (score(best, left, all)) best.cut = x[sorted[cut.end - 1]];
  }
  return best;
}

SplitCandidate catg_best_split1_weighted(const DataSet& data, Workspace& work, const float* x, int,
                                         const int* cases, int n, const NodeTotals& node) {
  SplitCandidate best;
  const Terms terms(data, work);
  const PresentCategories present = present_categories(x, cases, n);
  const int p = present.count();
  if (p < 2) return best;
  std::vector<Exposure> of(p);
  std::vector<double> weight(p, 0.0);
  Exposure all;
  double total = 0.0;
  for (int r = 0; r < n; ++r) {
    const int k = present.of(x[cases[r]]);
    const CaseTerms e = terms(cases[r]);
    of[k].time += e.exposure;
    of[k].deaths += e.death;
    all.time += e.exposure;
    all.deaths += e.death;
    weight[k] += e.weight;
    total += e.weight;
  }
  // The walk scores category 0 alone on the left before its first move, so the running sums must
  // start from that category.
  Exposure left = of[0];
  double w_left = weight[0];
  walk_divisions(
      p,
      [&](int k, double sign) {
        // Moves also pass through the undivided node, which is not scored: with p = 3 the left
        // groups are {0}, {0,1}, {0,1,2} (skipped) and {0,2}.
        left.time += sign * of[k].time;
        left.deaths += sign * of[k].deaths;
        w_left += sign * weight[k];
      },
      [&](const std::vector<bool>& in_left) {
        if (w_left < node.sizes.min_leaf || total - w_left < node.sizes.min_leaf) return;
        if (score(best, left, all)) {
          best.cut = kCategorySetSplit;
          // Taken now, because the walk goes on changing in_left after this call.
          best.right_categories = present.right_of(in_left);
        }
      });
  return best;
}

}  // namespace oxlan
