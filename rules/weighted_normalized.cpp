// The normalized impurity with weighted counts.
#include "rules/weighted_normalized.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "rules/nominal_order.h"
#include "rules/risk_sets.h"

namespace oxlan {

namespace {

constexpr int kTime = 0;
constexpr int kIndicator = 1;

// Within-group sum of squares; rounding residues below -0.000001 count 0.
double within_ss(const WeightedGroup& g) {
  const double f = g.squares - g.sum * g.sum / g.weight;
  return f < -0.000001 ? 0.0 : f;
}

// The impurity of the division into L and R (both of positive weight).
double impurity_of(const Normalization& norm, const WeightedGroup& L, const WeightedGroup& R) {
  double value = 0.0;
  const double T = (L.squares + R.squares) - (L.sum + R.sum) * (L.sum + R.sum) / (L.weight + R.weight);
  if (T > 0.0) {
    const double scale = norm.adp != 0 ? T : static_cast<double>(norm.ssy[kTime]);
    value += norm.tradof * within_ss(L) / scale + norm.tradof * within_ss(R) / scale;
  }
  const FloatVec& yprop = norm.yprop[kIndicator];
  double wL = 0.0, wR = 0.0;
  for (int j = 0; j < 2; ++j) {
    wL += L.classes[j] * yprop[j];
    wR += R.classes[j] * yprop[j];
  }
  for (int j = 0; j < 2; ++j) {
    const double pL = L.classes[j] * yprop[j], pR = R.classes[j] * yprop[j];
    if (pL > 0.0 && wL > 0.0) value -= pL * std::log(pL / wL) / (wL + wR);
    if (pR > 0.0 && wR > 0.0) value -= pR * std::log(pR / wR) / (wL + wR);
  }
  return value;
}

// The cheapest class of a group and its expected misclassification cost,
// from `start`; the lower class wins a tie.
double class_cost(const Normalization& norm, const WeightedGroup& g, double start, int& assigned) {
  const FloatMatrix& cost = norm.cost[kIndicator];
  const FloatVec& yprop = norm.yprop[kIndicator];
  double best = start;
  for (int j = 0; j < 2; ++j) {
    double e = 0.0;
    for (int k = 0; k < 2; ++k) e += g.classes[k] * cost[k][j] * yprop[k];
    if (e < best) {
      best = e;
      assigned = j;
    }
  }
  return best;
}

// A daughter's cost (find_costs's weighted form): its share of the
// whole-sample sum of squares of the time, weighted by tradof, plus the cost
// of its cheapest class; its sums for the node table.
Daughter daughter_of(const Normalization& norm, const WeightedGroup& g, float root_cost, float class_entry) {
  Daughter d;
  double cost = 0.0;
  const double ssy = norm.ssy[kTime];
  if (ssy > 0.0) cost += norm.tradof * within_ss(g) / ssy;
  cost += class_cost(norm, g, static_cast<double>(root_cost) + 1.0, d.assigned_class[kIndicator]);
  d.stat = static_cast<float>(cost);
  d.sum[kTime] = static_cast<float>(g.sum);
  d.squares[kTime] = static_cast<float>(g.squares);
  d.class_entry[kIndicator] = class_entry;
  return d;
}

// Takes the division into `left` and the rest of `all` when it is the first
// or strictly smaller; the left group's deaths go to the daughters' indicator
// entries, which nothing reads, from the ordinal search (the nominal one
// writes 0, as the plain searches do).
bool score(const Normalization& norm, const WeightedGroup& left, const WeightedGroup& all, float root_cost,
           bool ordinal, double& best, SplitCandidate& result) {
  const WeightedGroup right = all.minus(left);
  const double v = impurity_of(norm, left, right);
  if (!std::isfinite(v) || (result.admissible() && !(v < best))) return false;
  best = v;
  result.value = static_cast<float>(v);
  const float dL = ordinal ? static_cast<float>(left.classes[0]) : 0.0f;
  const float dR = ordinal ? static_cast<float>(all.classes[0] - left.classes[0]) : 0.0f;
  result.left = daughter_of(norm, left, root_cost, dL);
  result.right = daughter_of(norm, right, root_cost, dR);
  return true;
}

}  // namespace

void WeightedGroup::add(const DataSet& data, int i, double sign) {
  const double w = sign * case_weight(data, i);
  const double t = data.y[kTime][i];
  weight += w;
  sum += w * t;
  squares += w * t * t;
  classes[case_died(data, i) ? 0 : 1] += w;
}

WeightedGroup WeightedGroup::minus(const WeightedGroup& part) const {
  WeightedGroup g;
  g.weight = weight - part.weight;
  g.sum = sum - part.sum;
  g.squares = squares - part.squares;
  for (int j = 0; j < 2; ++j) g.classes[j] = classes[j] - part.classes[j];
  return g;
}

WeightedGroup group_of(const DataSet& data, const int* cases, int n) {
  WeightedGroup g;
  for (int r = 0; r < n; ++r) g.add(data, cases[r]);
  return g;
}

float weighted_misrate(const Normalization& norm, const WeightedGroup& g, int& assigned) {
  // The time adds 1, as misrate counts it; the indicator its cheapest class.
  assigned = 0;
  double first = 0.0;
  for (int k = 0; k < 2; ++k) first += g.classes[k] * norm.cost[kIndicator][k][0] * norm.yprop[kIndicator][k];
  return static_cast<float>(1.0 + class_cost(norm, g, first, assigned));
}

SplitCandidate ord_best_split_weighted(const DataSet& data, Workspace& work, const float* x, const int* sorted, int n,
                                       const NodeTotals& node) {
  SplitCandidate result;
  const Normalization& norm = work.state().norm;
  double total = 0.0;
  const std::vector<WeightedCut> cuts =
      weighted_cuts(data, x, sorted, n, work.state().settings.max_cuts, node.sizes.min_leaf, total);
  const WeightedGroup all = group_of(data, sorted, n);
  WeightedGroup left;
  double best = 0.0;
  int r = 0;
  for (const WeightedCut& cut : cuts) {
    for (; r < cut.end; ++r) left.add(data, sorted[r]);
    if (score(norm, left, all, node.root_cost, true, best, result)) result.cut = x[sorted[cut.end - 1]];
  }
  return result;
}

SplitCandidate catg_best_split_weighted(const DataSet& data, Workspace& work, const float* x, int, const int* cases,
                                        int n, const NodeTotals& node) {
  SplitCandidate result;
  const Normalization& norm = work.state().norm;
  const PresentCategories present = present_categories(x, cases, n);
  const int p = present.count();
  if (p < 2) return result;
  std::vector<WeightedGroup> of(p);
  for (int r = 0; r < n; ++r) of[present.of(x[cases[r]])].add(data, cases[r]);
  const WeightedGroup all = group_of(data, cases, n);
  const double min_leaf = node.sizes.min_leaf;
  WeightedGroup left = of[0];
  double best = 0.0;
  walk_divisions(
      p,
      [&](int k, double sign) {
        left.weight += sign * of[k].weight;
        left.sum += sign * of[k].sum;
        left.squares += sign * of[k].squares;
        for (int j = 0; j < 2; ++j) left.classes[j] += sign * of[k].classes[j];
      },
      [&](const std::vector<bool>& in_left) {
        if (left.weight < min_leaf || all.weight - left.weight < min_leaf) return;
        if (score(norm, left, all, node.root_cost, false, best, result)) {
          result.cut = kCategorySetSplit;
          result.right_categories = present.right_of(in_left);
        }
      });
  return result;
}

}  // namespace oxlan
