// Kaplan-Meier curve of a group of cases: at every distinct death time t, the
// number at risk n (time >= t), the deaths d, the survival S(t) = prod (1 - d/n)
// and Greenwood's standard error S(t) * sqrt(sum d / (n (n - d))).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "data/dataset.h"

namespace oxlan {

struct KmCurve {
  std::vector<float> time;        // distinct death times, ascending
  std::vector<int> n_risk;        // cases with time >= time[j]
  std::vector<int> n_event;       // deaths at time[j]
  // Weighted curves (km_curve_of_cases on data with weights or delayed
  // entry) only: the weights at risk (entry < time[j] <= exit) and of the
  // deaths; n_risk and n_event then count the records.
  std::vector<double> risk_weight, event_weight;
  std::vector<double> survival;   // S(time[j])
  std::vector<double> std_err;    // Greenwood; NaN where S reaches 0 (undefined there)
  float max_time = 0.0f;          // the group's largest time, death or censored: the end of the curve
  std::optional<double> median;   // see km_median
};

// The curve of the cases with times[k] and death[k] (true for a death).
KmCurve km_curve(const std::vector<float>& times, const std::vector<bool>& death);

// The curve of the listed cases of a data set: km_curve of their times, or,
// with weights or delayed entry, the product-limit estimate over each death
// time's risk set of the cases with entry < t <= time, each counting its
// weight, S(t) = prod (1 - d/n) of the weighted deaths d and weights at risk
// n, and Greenwood's error of those sums (as R's survfit with weights on
// Surv(entry, time, event)).
KmCurve km_curve_of_cases(const DataSet& data, const std::vector<int>& cases);

// The smallest death time at which S falls to 0.5 or below; where S equals
// 0.5 exactly (to 1e-9) the midpoint between that time and the next death
// time, as R's survival does. Empty when S stays above 0.5. Times count as
// their shortest decimals (shown_value), the numbers the data file wrote:
// 4.3039, not 4.303899765014648.
std::optional<double> km_median(const std::vector<float>& time, const std::vector<double>& survival);

// S(t) of a curve: 1 before the first death time, the last step at or before
// t after it. Beyond max_time: 0 when the curve has reached 0, else empty,
// where the curve is not defined.
std::optional<double> km_survival_at(const std::vector<float>& time, const std::vector<double>& survival,
                                     float max_time, double t);

// Pointwise confidence limits of S(t) from Greenwood's variance, as R's
// survfit computes them (conf.type): with se = std_err / S, the standard
// error of log S, and z the normal quantile of (1 + level) / 2,
//   log_log  S^exp(+-z se / log S), undefined where S is 0 or 1 (the default)
//   log      S exp(-+z se), the upper limit at most 1; undefined where S is 0
//   plain    S -+ z se S, within [0, 1]
enum class ConfType { log_log, log, plain };

struct ConfBand {
  ConfType type = ConfType::log_log;
  double level = 0.95;  // in (0, 1)
};

// The type's name as survfit spells it ("log-log", "log", "plain"), and back:
// empty for a name that is none of them.
const char* conf_type_name(ConfType type);
std::optional<ConfType> conf_type_of(const std::string& name);

// The normal quantile z with P(Z <= z) = p, for p in (0, 1).
double normal_quantile(double p);

struct ConfLimits {
  double lower = 0, upper = 0;  // NaN where the limits are undefined
};

// The limits at a step of survival `s` with Greenwood standard error
// `std_err` (of S, as KmCurve holds it; NaN where S reached 0, and then the
// limits too). Where S is 1, before the first death, 1 and 1: survfit gives
// them before the first time of its curve, and for log-log NA after it.
ConfLimits conf_limits(double s, double std_err, const ConfBand& band);

// The limits at time t, on the steps of km_survival_at: before the first
// death time those of S = 1; beyond max_time NaN.
ConfLimits conf_limits_at(const std::vector<float>& time, const std::vector<double>& survival,
                          const std::vector<double>& std_err, float max_time, double t, const ConfBand& band);

// S(t) as a prediction gives it (predict, R's and Python's survival): a
// leaf's curve with its last value carried forward past the leaf's largest
// time up to `end`, the largest training time of the tree, so that every
// leaf's curve is defined on [0, end] (up to end's shortest decimal, the
// number the data wrote). Beyond `end` as km_survival_at.
std::optional<double> predicted_survival(const std::vector<float>& time, const std::vector<double>& survival,
                                         float max_time, float end, double t);

// The confidence limits of that prediction: those of the leaf's last step
// carried forward with S up to `end`; beyond it NaN.
ConfLimits predicted_conf_limits(const std::vector<float>& time, const std::vector<double>& survival,
                                 const std::vector<double>& std_err, float max_time, float end, double t,
                                 const ConfBand& band);

}  // namespace oxlan
