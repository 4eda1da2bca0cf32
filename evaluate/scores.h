// Out-of-sample scores of survival curves: Harrell's concordance, the
// integrated Brier score weighted by the inverse probability of censoring
// (Graf et al. 1999), the restricted mean survival time, and the Kaplan-Meier
// curves they need. Plain vectors in, numbers out: every front end (the
// command line, R, Python) calls these with its own records.
//
// Records are given as a time and an event flag (1 event, 0 censored).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace oxlan {

// A right-continuous survival step curve: 1 before time[0], survival[k] on
// [time[k], time[k+1]), and the last value carried forward past the last
// time. Times ascending and distinct.
struct StepCurve {
  std::vector<double> time;
  std::vector<double> survival;
};

// The curve's value at t, and just before t (its left limit).
double curve_at(const StepCurve& curve, double t);
double curve_before(const StepCurve& curve, double t);

// The Kaplan-Meier curve of the records: at each distinct event time t,
// survival is multiplied by 1 - d/n, n the records with a time >= t.
StepCurve kaplan_meier(const std::vector<double>& time, const std::vector<int>& event);

// The Kaplan-Meier curve G of the censoring distribution: the censored records
// are its events. A record censored at an event time is at risk at it, and an
// event at a censoring time is counted at risk there too, as survival's
// survfit(Surv(time, 1 - status) ~ 1) does.
StepCurve censoring_km(const std::vector<double>& time, const std::vector<int>& event);

// The same curves with case weights (empty: 1 each): the counts at risk and
// of events are sums of weights, so a whole weight k counts as k copies.
StepCurve kaplan_meier(const std::vector<double>& time, const std::vector<int>& event,
                       const std::vector<double>& weight);
StepCurve censoring_km(const std::vector<double>& time, const std::vector<int>& event,
                       const std::vector<double>& weight);

// The Kaplan-Meier curve of records at risk over (entry, time] with case
// weights, as survfit(Surv(entry, time, status) ~ 1, weights = w): at each
// event time t the weights of the records with entry < t <= time are at
// risk. Empty entry: entries 0; empty weight: weights 1.
StepCurve kaplan_meier(const std::vector<double>& time, const std::vector<int>& event,
                       const std::vector<double>& entry, const std::vector<double>& weight);

// The restricted mean survival time: the area under the curve on [0, tau].
double rmst(const StepCurve& curve, double tau);

// Pair counts of Harrell's concordance, as survival::concordance(Surv(time,
// status) ~ risk, reverse = TRUE) counts them with its defaults: a pair is
// comparable when the record with the smaller time had an event; a record
// censored at another's event time counts as the longer one; two events at
// the same time are tied in time and left out. A higher risk should mean a
// shorter time.
struct Concordance {
  double concordant = 0;
  double discordant = 0;
  double tied_risk = 0;  // comparable pairs with equal risks
  double tied_time = 0;  // events at the same time (not comparable)
  // (concordant + tied_risk / 2) / (concordant + discordant + tied_risk);
  // empty when no pair is comparable.
  std::optional<double> value() const;
};

// Counted in O(n log n).
Concordance concordance(const std::vector<double>& time, const std::vector<int>& event,
                        const std::vector<double>& risk);

// The counts of records at risk over (entry, time] with case weights, as
// survival::concordance(Surv(entry, time, status) ~ risk, reverse = TRUE,
// weights = w) counts them: an event at t is compared with every other
// record at risk at t (entry < t <= time; one censored at t counts as the
// longer, one with an event at t is tied in time), the pair counting the
// product of the two weights. Empty entry: entries 0; empty weight:
// weights 1. Counted pair by pair, in O(n x events).
Concordance concordance(const std::vector<double>& time, const std::vector<int>& event,
                        const std::vector<double>& risk, const std::vector<double>& entry,
                        const std::vector<double>& weight);

// The integrated Brier score on [0, tau], divided by tau: the records'
// predicted curves are curves[curve_of[i]], G the censoring curve (from the
// training records or the scored ones). BS(t), the mean over records of
//   S_i(t)^2 [t_i <= t, event] / G(t_i-) + (1 - S_i(t))^2 [t_i > t] / G(t),
// is a right-continuous step function that changes only at the records'
// times and where a curve or G steps; it is integrated exactly, piece by
// piece between those times. A weight whose G is 0 (a training G that ends
// before a scored time) counts as 0. tau > 0; no records gives NaN.
double integrated_brier(const std::vector<double>& time, const std::vector<int>& event,
                        const std::vector<StepCurve>& curves, const std::vector<int>& curve_of,
                        const StepCurve& censoring, double tau);

// With case weights w_i (empty: 1 each): BS(t) is the w-weighted mean of the
// records' losses, G the weighted censoring curve given by the caller; a
// record of whole weight k counts as k copies. Records of total weight 0
// give NaN.
double integrated_brier(const std::vector<double>& time, const std::vector<int>& event,
                        const std::vector<double>& weight, const std::vector<StepCurve>& curves,
                        const std::vector<int>& curve_of, const StepCurve& censoring, double tau);

// The same score where every record has a curve of its own on one grid of
// times (a forest's predictions), taken record by record so that memory
// holds a few curves at a time: curve(i, s) fills s[k] with record i's
// survival on [grid[k], grid[k + 1]) (1 before grid[0]). Equal to
// integrated_brier with curves[i] = record i's curve, up to rounding; the
// records' sums are added in one fixed order, so the result does not depend
// on `threads` (0 every hardware thread).
double integrated_brier_by_record(const std::vector<double>& time, const std::vector<int>& event,
                                  const std::vector<double>& grid,
                                  const std::function<void(size_t i, std::vector<double>& s)>& curve,
                                  const StepCurve& censoring, double tau, int threads);
// The same with case weights w_i (empty: 1 each): the w-weighted mean of the
// records' losses, G the weighted censoring curve given by the caller.
double integrated_brier_by_record(const std::vector<double>& time, const std::vector<int>& event,
                                  const std::vector<double>& weight, const std::vector<double>& grid,
                                  const std::function<void(size_t i, std::vector<double>& s)>& curve,
                                  const StepCurve& censoring, double tau, int threads);

// The default horizon: the 75th percentile of the times, R's quantile(type
// = 7): the value at position 0.75 (n - 1) of the sorted times, linearly
// interpolated.
double default_horizon(std::vector<double> time);

// Everything a score reports for one tree on one set of records.
struct TreeScore {
  std::optional<double> c;  // Harrell's C of risk -RMST(tau); empty: no comparable pair
  Concordance pairs;
  double ibs = 0;           // integrated Brier score of the tree's curves
  double ibs_null = 0;      // of the null model's one curve
  double skill = 0;         // 1 - ibs / ibs_null
  int leaves = 0;           // curves
};

// Scores records predicted by curves[curve_of[i]] against the null curve,
// with the censoring curve G, up to tau. Risks are -rmst(curve, tau), so that
// records of one curve are tied in risk.
TreeScore score_tree(const std::vector<double>& time, const std::vector<int>& event,
                     const std::vector<StepCurve>& curves, const std::vector<int>& curve_of,
                     const StepCurve& null_curve, const StepCurve& censoring, double tau);

// Records at risk over (entry, time] with case weights (either may be empty):
// C counts the pairs at risk together, each by the product of its weights.
// Without entry times the IBS and the null model's are weighted by w, G being
// the weighted censoring curve. With entry times the IBS is not available
// (NaN): ibs_available says why.
TreeScore score_tree(const std::vector<double>& time, const std::vector<int>& event,
                     const std::vector<double>& entry, const std::vector<double>& weight,
                     const std::vector<StepCurve>& curves, const std::vector<int>& curve_of,
                     const StepCurve& null_curve, const StepCurve& censoring, double tau);

// Whether the integrated Brier score is defined for records with these
// columns: not with entry times, whose inverse probability of censoring
// weights would need the distribution of entry times as well.
inline bool ibs_available(const std::vector<double>& entry) { return entry.empty(); }

// Why it is not: "the IBS is not available with entry times: <kIbsWithEntryReason>".
inline constexpr const char* kIbsWithEntryReason =
    "its inverse probability of censoring weights assume every record at risk from time 0";

}  // namespace oxlan
