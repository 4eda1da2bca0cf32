// The Kaplan-Meier distance over weighted (entry, exit] risk sets.
#include "rules/weighted_km.h"

#include <algorithm>
#include <cmath>

#include "rules/nominal_order.h"

namespace oxlan {

namespace {

// A side of a risk set holds nobody when its weight is what rounding leaves
// of sums and differences of the weights.
bool nobody(double side, double all) { return side <= 1e-9 * all; }

// The daughters' weighted deaths of the best division, for the growing loop.
void set_deaths(SplitCandidate& c, double left, double all) {
  c.left.deaths = static_cast<float>(left);
  c.right.deaths = static_cast<float>(all - left);
}

double deaths_of(const DataSet& data, const int* cases, int n) {
  double d = 0.0;
  for (int r = 0; r < n; ++r)
    if (case_died(data, cases[r])) d += case_weight(data, cases[r]);
  return d;
}

}  // namespace

RiskSets km_risk_sets(const DataSet& data, const int* cases, int n) {
  RiskSets all = risk_sets(data, cases, n);
  // Event times whose deaths all weigh 0 are no event times of the copies the
  // weights stand for: renumber the others, and each case's range with them.
  const size_t m = all.time.size();
  std::vector<int> kept_before(m + 1, 0);
  for (size_t j = 0; j < m; ++j) kept_before[j + 1] = kept_before[j] + (all.deaths[j] > 0.0 ? 1 : 0);
  if (kept_before[m] == static_cast<int>(m)) return all;
  RiskSets sets;
  for (size_t j = 0; j < m; ++j) {
    if (!(all.deaths[j] > 0.0)) continue;
    sets.time.push_back(all.time[j]);
    sets.at_risk.push_back(all.at_risk[j]);
    sets.deaths.push_back(all.deaths[j]);
  }
  sets.first.resize(all.first.size());
  sets.end.resize(all.end.size());
  for (size_t r = 0; r < all.first.size(); ++r) {
    sets.first[r] = kept_before[static_cast<size_t>(all.first[r])];
    sets.end[r] = kept_before[static_cast<size_t>(all.end[r])];
  }
  return sets;
}

double weighted_km_distance(const RiskSets& sets, const std::vector<double>& left,
                            const std::vector<double>& left_deaths, double min_leaf) {
  const size_t m = sets.time.size();
  double SL = 1.0, SR = 1.0, area = 0.0, most_right = 0.0;
  for (size_t j = 0; j < m; ++j) {
    const double N = sets.at_risk[j], L = left[j], R = N - L;
    most_right = std::max(most_right, R);
    // The last event time opens no interval.
    if (j + 1 == m) break;
    // Each curve steps wherever its side has someone at risk; with delayed
    // entry a side may have nobody at one time and cases again later.
    const bool left_at_risk = !nobody(L, N), right_at_risk = !nobody(R, N);
    if (left_at_risk) SL *= std::max(0.0, 1.0 - left_deaths[j] / L);
    if (right_at_risk) SR *= std::max(0.0, 1.0 - (sets.deaths[j] - left_deaths[j]) / R);
    if (left_at_risk && right_at_risk)
      area += (static_cast<double>(sets.time[j + 1]) - sets.time[j]) * std::fabs(SL - SR);
  }
  return most_right < min_leaf ? 0.0 : area;
}

SplitCandidate ord_best_split3_weighted(const DataSet& data, Workspace& work, const float* x, const int* sorted, int n,
                                        const NodeTotals& node) {
  SplitCandidate result;
  const RiskSets sets = km_risk_sets(data, sorted, n);
  const size_t m = sets.time.size();
  if (m < 2) return result;
  double total = 0.0;
  const double min_leaf = node.sizes.min_leaf;
  const std::vector<WeightedCut> cuts =
      weighted_cuts(data, x, sorted, n, work.state().settings.max_cuts, min_leaf, total);
  const double all_deaths = deaths_of(data, sorted, n);
  // The left group's weight at risk from its changes at each case's first
  // event time and after its last, summed for each cut.
  std::vector<double> change(m + 1, 0.0), left(m), left_deaths(m, 0.0);
  double best = 0.0, best_deaths = 0.0, O = 0.0;
  int r = 0;
  for (const WeightedCut& cut : cuts) {
    for (; r < cut.end; ++r) {
      const int i = sorted[r];
      const double w = case_weight(data, i);
      change[static_cast<size_t>(sets.first[r])] += w;
      change[static_cast<size_t>(sets.end[r])] -= w;
      if (case_died(data, i) && w > 0.0) {
        left_deaths[static_cast<size_t>(sets.end[r] - 1)] += w;
        O += w;
      }
    }
    double sum = 0.0;
    for (size_t j = 0; j < m; ++j) left[j] = sum += change[j];
    const double v = weighted_km_distance(sets, left, left_deaths, min_leaf);
    if (v > best) {
      best = v;
      best_deaths = O;
      result.value = static_cast<float>(v);
      result.cut = x[sorted[cut.end - 1]];
    }
  }
  if (result.admissible()) set_deaths(result, best_deaths, all_deaths);
  return result;
}

SplitCandidate catg_best_split3_weighted(const DataSet& data, Workspace&, const float* x, int, const int* cases, int n,
                                         const NodeTotals& node) {
  SplitCandidate result;
  const RiskSets sets = km_risk_sets(data, cases, n);
  const size_t m = sets.time.size();
  if (m < 2) return result;
  // The categories present, by slot ascending.
  std::vector<int> slot_position(NOMINAL_SLOTS, -1), slots;
  for (int r = 0; r < n; ++r) {
    const int s = category_slot(x[cases[r]]);
    if (slot_position[s] < 0) {
      slot_position[s] = 0;
      slots.push_back(s);
    }
  }
  std::sort(slots.begin(), slots.end());
  const int p = static_cast<int>(slots.size());
  if (p < 2) return result;
  for (int k = 0; k < p; ++k) slot_position[slots[k]] = k;
  // Per category: its weight at risk and its weighted deaths at each event
  // time, and its weight.
  std::vector<std::vector<double>> at_risk(p, std::vector<double>(m + 1, 0.0)), deaths(p, std::vector<double>(m, 0.0));
  std::vector<double> weight(p, 0.0), died(p, 0.0);
  double total = 0.0, all_deaths = 0.0;
  for (int r = 0; r < n; ++r) {
    const int i = cases[r];
    const int k = slot_position[category_slot(x[i])];
    const double w = case_weight(data, i);
    at_risk[k][static_cast<size_t>(sets.first[r])] += w;  // changes, summed below
    at_risk[k][static_cast<size_t>(sets.end[r])] -= w;
    weight[k] += w;
    total += w;
    if (case_died(data, i) && w > 0.0) {
      deaths[k][static_cast<size_t>(sets.end[r] - 1)] += w;
      died[k] += w;
      all_deaths += w;
    }
  }
  for (std::vector<double>& category : at_risk) {
    double sum = 0.0;
    for (double& a : category) a = sum += a;
    category.pop_back();
  }
  // Gray-code walk over the subsets of categories 1..p-1 joining category 0
  // on the left, so that each division is scored once.
  const double min_leaf = node.sizes.min_leaf;
  std::vector<double> left = at_risk[0], left_deaths = deaths[0];
  std::vector<bool> in_left(p, false);
  in_left[0] = true;
  int left_count = 1;
  double O = died[0], w_left = weight[0], best = 0.0, best_deaths = 0.0;
  const long long steps = 1LL << (p - 1);
  // Step 0 scores category 0 alone on the left.
  for (long long g = 0; g < steps; ++g) {
    if (g > 0) {
      const int k = 1 + __builtin_ctzll(static_cast<unsigned long long>(g));  // the category that changes side
      const double sign = in_left[k] ? -1.0 : 1.0;
      in_left[k] = !in_left[k];
      left_count += in_left[k] ? 1 : -1;
      for (size_t j = 0; j < m; ++j) {
        left[j] += sign * at_risk[k][j];
        left_deaths[j] += sign * deaths[k][j];
      }
      O += sign * died[k];
      w_left += sign * weight[k];
    }
    if (left_count == p || w_left < min_leaf || total - w_left < min_leaf) continue;
    const double v = weighted_km_distance(sets, left, left_deaths, min_leaf);
    if (v > best) {
      best = v;
      best_deaths = O;
      result.value = static_cast<float>(v);
      result.cut = kCategorySetSplit;
      result.right_categories.reset();
      for (int j = 0; j < p; ++j)
        if (!in_left[j]) result.right_categories.set(slots[j]);
    }
  }
  if (result.admissible()) set_deaths(result, best_deaths, all_deaths);
  return result;
}

}  // namespace oxlan
