#include "evaluate/scores.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numeric>

#include "parallel/thread_pool.h"

namespace oxlan {

namespace {

// The records' indices by ascending time (ties in input order).
std::vector<size_t> by_time(const std::vector<double>& time) {
  std::vector<size_t> order(time.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return time[a] < time[b]; });
  return order;
}

// Kaplan-Meier of the records whose `flag` equals `counted`, every record at
// risk, each counting its weight (empty: 1). Whole weights are summed
// exactly, so weights of 1 give the unweighted curve bit for bit.
StepCurve product_limit(const std::vector<double>& time, const std::vector<int>& event,
                        const std::vector<double>& weight, int counted) {
  StepCurve curve;
  const std::vector<size_t> order = by_time(time);
  const size_t n = order.size();
  const auto w = [&](size_t i) { return weight.empty() ? 1.0 : weight[i]; };
  // at_risk[k]: the weights of order[k..n), summed from the longest time down.
  std::vector<double> at_risk(n + 1, 0.0);
  for (size_t k = n; k-- > 0;) at_risk[k] = at_risk[k + 1] + w(order[k]);
  double s = 1.0;
  for (size_t k = 0; k < n;) {
    const double t = time[order[k]];
    size_t end = k;
    double d = 0;
    for (; end < n && time[order[end]] == t; ++end)
      if ((event[order[end]] != 0) == (counted != 0)) d += w(order[end]);
    if (d > 0) {
      s *= 1.0 - d / at_risk[k];
      curve.time.push_back(t);
      curve.survival.push_back(s);
    }
    k = end;
  }
  return curve;
}

// Fenwick tree of weights over risk ranks 1..n.
class Counts {
 public:
  explicit Counts(size_t n) : tree_(n + 1, 0) {}
  void add(size_t rank, double weight) {
    for (size_t i = rank; i < tree_.size(); i += i & (~i + 1)) tree_[i] += weight;
  }
  // Weights of ranks 1..rank.
  double up_to(size_t rank) const {
    double total = 0;
    for (size_t i = rank; i > 0; i -= i & (~i + 1)) total += tree_[i];
    return total;
  }

 private:
  std::vector<double> tree_;
};

}  // namespace

double curve_at(const StepCurve& curve, double t) {
  const auto it = std::upper_bound(curve.time.begin(), curve.time.end(), t);
  return it == curve.time.begin() ? 1.0 : curve.survival[static_cast<size_t>(it - curve.time.begin()) - 1];
}

double curve_before(const StepCurve& curve, double t) {
  const auto it = std::lower_bound(curve.time.begin(), curve.time.end(), t);
  return it == curve.time.begin() ? 1.0 : curve.survival[static_cast<size_t>(it - curve.time.begin()) - 1];
}

StepCurve kaplan_meier(const std::vector<double>& time, const std::vector<int>& event) {
  return product_limit(time, event, {}, 1);
}

StepCurve censoring_km(const std::vector<double>& time, const std::vector<int>& event) {
  return product_limit(time, event, {}, 0);
}

StepCurve kaplan_meier(const std::vector<double>& time, const std::vector<int>& event,
                       const std::vector<double>& weight) {
  return product_limit(time, event, weight, 1);
}

StepCurve censoring_km(const std::vector<double>& time, const std::vector<int>& event,
                       const std::vector<double>& weight) {
  return product_limit(time, event, weight, 0);
}

StepCurve kaplan_meier(const std::vector<double>& time, const std::vector<int>& event,
                       const std::vector<double>& entry, const std::vector<double>& weight) {
  if (entry.empty()) return product_limit(time, event, weight, 1);
  const size_t n = time.size();
  const auto w = [&](size_t i) { return weight.empty() ? 1.0 : weight[i]; };
  // From the longest time down: a record joins the risk set at its time and
  // leaves it at its entry (entry < t <= time).
  const std::vector<size_t> by_exit = by_time(time), by_entry = by_time(entry);
  std::vector<double> event_times;
  for (size_t i = 0; i < n; ++i)
    if (event[i] != 0 && w(i) > 0) event_times.push_back(time[i]);
  std::sort(event_times.begin(), event_times.end());
  event_times.erase(std::unique(event_times.begin(), event_times.end()), event_times.end());
  std::vector<double> factor(event_times.size());
  double joined = 0, left = 0;
  size_t next_exit = n, next_entry = n;
  for (size_t k = event_times.size(); k-- > 0;) {
    const double t = event_times[k];
    double d = 0;
    for (; next_exit > 0 && time[by_exit[next_exit - 1]] >= t; --next_exit) {
      const size_t i = by_exit[next_exit - 1];
      joined += w(i);
      if (time[i] == t && event[i] != 0) d += w(i);
    }
    for (; next_entry > 0 && entry[by_entry[next_entry - 1]] >= t; --next_entry) left += w(by_entry[next_entry - 1]);
    factor[k] = 1.0 - d / (joined - left);
  }
  StepCurve curve;
  double s = 1.0;
  for (size_t k = 0; k < event_times.size(); ++k) {
    s *= factor[k];
    curve.time.push_back(event_times[k]);
    curve.survival.push_back(s);
  }
  return curve;
}

double rmst(const StepCurve& curve, double tau) {
  double area = 0, from = 0, s = 1.0;
  for (size_t k = 0; k < curve.time.size() && curve.time[k] < tau; ++k) {
    area += s * (curve.time[k] - from);
    from = curve.time[k];
    s = curve.survival[k];
  }
  return area + s * (tau - from);
}

Concordance concordance(const std::vector<double>& time, const std::vector<int>& event,
                        const std::vector<double>& risk, const std::vector<double>& entry,
                        const std::vector<double>& weight) {
  const size_t n = time.size();
  const auto w = [&](size_t i) { return weight.empty() ? 1.0 : weight[i]; };
  const auto start = [&](size_t i) { return entry.empty() ? 0.0 : entry[i]; };
  Concordance c;
  for (size_t i = 0; i < n; ++i) {
    if (event[i] == 0) continue;
    const double t = time[i];
    for (size_t j = 0; j < n; ++j) {
      if (j == i || !(start(j) < t) || time[j] < t) continue;
      const double pair = w(i) * w(j);
      if (time[j] == t && event[j] != 0) {
        if (j > i) c.tied_time += pair;  // each such pair once
      } else if (risk[i] > risk[j]) {
        c.concordant += pair;
      } else if (risk[i] < risk[j]) {
        c.discordant += pair;
      } else {
        c.tied_risk += pair;
      }
    }
  }
  return c;
}

std::optional<double> Concordance::value() const {
  const double comparable = concordant + discordant + tied_risk;
  if (comparable == 0) return std::nullopt;
  return (concordant + tied_risk / 2) / comparable;
}

namespace {

// Harrell's pair counts over every record (no entry times), each pair
// counting the product of its weights (empty: 1), in O(n log n).
Concordance weighted_concordance(const std::vector<double>& time, const std::vector<int>& event,
                                 const std::vector<double>& risk, const std::vector<double>& weight) {
  const size_t n = time.size();
  const auto w = [&](size_t i) { return weight.empty() ? 1.0 : weight[i]; };
  // Risk ranks 1..distinct, equal risks sharing a rank.
  std::vector<double> levels(risk);
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  std::vector<size_t> rank(n);
  for (size_t i = 0; i < n; ++i)
    rank[i] = static_cast<size_t>(std::lower_bound(levels.begin(), levels.end(), risk[i]) - levels.begin()) + 1;

  // From the longest time down: a time's censored records join the records
  // at risk before its events are compared with them, and its events after.
  const std::vector<size_t> order = by_time(time);
  Counts later(levels.size());
  double in_later = 0;
  Concordance c;
  for (size_t end = n; end > 0;) {
    const double t = time[order[end - 1]];
    size_t begin = end;
    while (begin > 0 && time[order[begin - 1]] == t) --begin;
    for (size_t k = begin; k < end; ++k) {
      if (event[order[k]] == 0) {
        later.add(rank[order[k]], w(order[k]));
        in_later += w(order[k]);
      }
    }
    // Events tied in time: the pairs among them, sum over i < j of w_i w_j.
    double events = 0, squares = 0;
    for (size_t k = begin; k < end; ++k) {
      const size_t i = order[k];
      if (event[i] == 0) continue;
      events += w(i);
      squares += w(i) * w(i);
      const double below = later.up_to(rank[i] - 1);
      const double at_or_below = later.up_to(rank[i]);
      c.concordant += w(i) * below;
      c.tied_risk += w(i) * (at_or_below - below);
      c.discordant += w(i) * (in_later - at_or_below);
    }
    c.tied_time += (events * events - squares) / 2;
    for (size_t k = begin; k < end; ++k) {
      if (event[order[k]] != 0) {
        later.add(rank[order[k]], w(order[k]));
        in_later += w(order[k]);
      }
    }
    end = begin;
  }
  return c;
}

}  // namespace

Concordance concordance(const std::vector<double>& time, const std::vector<int>& event,
                        const std::vector<double>& risk) {
  return weighted_concordance(time, event, risk, {});
}

double integrated_brier(const std::vector<double>& time, const std::vector<int>& event,
                        const std::vector<StepCurve>& curves, const std::vector<int>& curve_of,
                        const StepCurve& censoring, double tau) {
  return integrated_brier(time, event, {}, curves, curve_of, censoring, tau);
}

double integrated_brier(const std::vector<double>& time, const std::vector<int>& event,
                        const std::vector<double>& weight, const std::vector<StepCurve>& curves,
                        const std::vector<int>& curve_of, const StepCurve& censoring, double tau) {
  const size_t n = time.size();
  const auto w = [&](size_t i) { return weight.empty() ? 1.0 : weight[i]; };
  double total = 0;
  for (size_t i = 0; i < n; ++i) total += w(i);
  if (n == 0 || !(total > 0)) return std::numeric_limits<double>::quiet_NaN();
  auto inverse = [](double g) { return g > 0 ? 1.0 / g : 0.0; };

  // Where BS(t) may step inside (0, tau): the records' times, the curves'
  // and G's steps.
  std::vector<double> cuts;
  auto take = [&](double t) {
    if (t > 0 && t < tau) cuts.push_back(t);
  };
  for (const double t : time) take(t);
  for (const StepCurve& curve : curves)
    for (const double t : curve.time) take(t);
  for (const double t : censoring.time) take(t);
  cuts.push_back(0.0);
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

  // Per curve: the weights of its events so far (t_i <= t), and its records
  // still alive (t_i > t).
  const size_t m = curves.size();
  std::vector<double> dead(m, 0.0), alive(m, 0.0);
  for (size_t i = 0; i < n; ++i) alive[static_cast<size_t>(curve_of[i])] += w(i);
  const std::vector<size_t> order = by_time(time);
  size_t next = 0;
  double area = 0;
  for (size_t k = 0; k < cuts.size(); ++k) {
    const double t = cuts[k];
    const double width = (k + 1 < cuts.size() ? cuts[k + 1] : tau) - t;
    for (; next < n && time[order[next]] <= t; ++next) {
      const size_t i = order[next];
      const size_t l = static_cast<size_t>(curve_of[i]);
      alive[l] -= w(i);
      if (event[i] != 0) dead[l] += w(i) * inverse(curve_before(censoring, time[i]));
    }
    const double g = inverse(curve_at(censoring, t));
    double sum = 0;
    for (size_t l = 0; l < m; ++l) {
      if (dead[l] == 0 && alive[l] == 0) continue;
      const double s = curve_at(curves[l], t);
      sum += s * s * dead[l] + (1 - s) * (1 - s) * alive[l] * g;
    }
    area += sum / total * width;
  }
  return area / tau;
}

double integrated_brier_by_record(const std::vector<double>& time, const std::vector<int>& event,
                                  const std::vector<double>& grid,
                                  const std::function<void(size_t i, std::vector<double>& s)>& curve,
                                  const StepCurve& censoring, double tau, int threads) {
  return integrated_brier_by_record(time, event, {}, grid, curve, censoring, tau, threads);
}

double integrated_brier_by_record(const std::vector<double>& time, const std::vector<int>& event,
                                  const std::vector<double>& case_weight, const std::vector<double>& grid,
                                  const std::function<void(size_t i, std::vector<double>& s)>& curve,
                                  const StepCurve& censoring, double tau, int threads) {
  const size_t n = time.size();
  if (n == 0) return std::numeric_limits<double>::quiet_NaN();
  double total_weight = static_cast<double>(n);
  if (!case_weight.empty()) {
    total_weight = 0;
    for (const double w : case_weight) total_weight += w;
    if (!(total_weight > 0)) return std::numeric_limits<double>::quiet_NaN();
  }
  auto inverse = [](double g) { return g > 0 ? 1.0 / g : 0.0; };
  // The pieces of [0, tau) on which every record's curve and G are constant.
  std::vector<double> cuts{0.0};
  for (const double t : grid)
    if (t > 0 && t < tau) cuts.push_back(t);
  for (const double t : censoring.time)
    if (t > 0 && t < tau) cuts.push_back(t);
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  const size_t pieces = cuts.size();
  std::vector<size_t> at(pieces);    // grid steps at or before the piece's start
  std::vector<double> weight(pieces);  // 1 / G at the piece's start
  for (size_t k = 0; k < pieces; ++k) {
    at[k] = static_cast<size_t>(std::upper_bound(grid.begin(), grid.end(), cuts[k]) - grid.begin());
    weight[k] = inverse(curve_at(censoring, cuts[k]));
  }

  // Record i's area: alive (t < t_i) it scores (1 - S)^2 / G(t); from its
  // event on, S^2 / G(t_i-); censored, nothing after its time.
  const auto area_of = [&](size_t i, std::vector<double>& s) {
    curve(i, s);
    const double ti = time[i];
    const double dead = event[i] != 0 ? inverse(curve_before(censoring, ti)) : 0.0;
    double area = 0;
    for (size_t k = 0; k < pieces; ++k) {
      const double a = cuts[k];
      const double b = k + 1 < pieces ? cuts[k + 1] : tau;
      const double sk = at[k] == 0 ? 1.0 : s[at[k] - 1];
      if (ti <= a) {
        area += sk * sk * dead * (b - a);
      } else if (ti >= b) {
        area += (1 - sk) * (1 - sk) * weight[k] * (b - a);
      } else {
        area += (1 - sk) * (1 - sk) * weight[k] * (ti - a) + sk * sk * dead * (b - ti);
      }
    }
    return area;
  };
  // Blocks of a fixed size, summed in block order.
  constexpr size_t kBlock = 64;
  const size_t blocks = (n + kBlock - 1) / kBlock;
  std::vector<double> sums(blocks, 0.0);
  ThreadPool pool(threads);
  std::atomic<size_t> next{0};
  pool.parallel_for(static_cast<int>(std::min<size_t>(static_cast<size_t>(pool.size()), blocks)), [&](int) {
    std::vector<double> s(grid.size());
    for (size_t b = next++; b < blocks; b = next++) {
      for (size_t i = b * kBlock; i < std::min(n, (b + 1) * kBlock); ++i) {
        // A record of weight 0 is never predicted.
        if (!case_weight.empty() && case_weight[i] == 0) continue;
        sums[b] += case_weight.empty() ? area_of(i, s) : case_weight[i] * area_of(i, s);
      }
    }
  });
  double total = 0;
  for (const double sum : sums) total += sum;
  return total / total_weight / tau;
}

double default_horizon(std::vector<double> time) {
  if (time.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::sort(time.begin(), time.end());
  const double h = 0.75 * static_cast<double>(time.size() - 1);
  const size_t lo = static_cast<size_t>(std::floor(h));
  const size_t hi = std::min(lo + 1, time.size() - 1);
  return time[lo] + (h - static_cast<double>(lo)) * (time[hi] - time[lo]);
}

TreeScore score_tree(const std::vector<double>& time, const std::vector<int>& event,
                     const std::vector<StepCurve>& curves, const std::vector<int>& curve_of,
                     const StepCurve& null_curve, const StepCurve& censoring, double tau) {
  return score_tree(time, event, {}, {}, curves, curve_of, null_curve, censoring, tau);
}

TreeScore score_tree(const std::vector<double>& time, const std::vector<int>& event,
                     const std::vector<double>& entry, const std::vector<double>& weight,
                     const std::vector<StepCurve>& curves, const std::vector<int>& curve_of,
                     const StepCurve& null_curve, const StepCurve& censoring, double tau) {
  TreeScore score;
  score.leaves = static_cast<int>(curves.size());
  std::vector<double> curve_risk(curves.size());
  for (size_t l = 0; l < curves.size(); ++l) curve_risk[l] = -rmst(curves[l], tau);
  std::vector<double> risk(time.size());
  for (size_t i = 0; i < time.size(); ++i) risk[i] = curve_risk[static_cast<size_t>(curve_of[i])];
  score.pairs = entry.empty() ? weighted_concordance(time, event, risk, weight)
                              : concordance(time, event, risk, entry, weight);
  score.c = score.pairs.value();
  if (ibs_available(entry)) {
    score.ibs = integrated_brier(time, event, weight, curves, curve_of, censoring, tau);
    score.ibs_null =
        integrated_brier(time, event, weight, {null_curve}, std::vector<int>(time.size(), 0), censoring, tau);
    score.skill = 1 - score.ibs / score.ibs_null;
  } else {
    score.ibs = score.ibs_null = score.skill = std::numeric_limits<double>::quiet_NaN();
  }
  return score;
}

}  // namespace oxlan
