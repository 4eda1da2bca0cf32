// Kaplan-Meier curve of a group of cases: at every distinct death time t, the
// number at risk n (time >= t), the deaths d, the survival S(t) = prod (1 - d/n)
// and Greenwood's standard error S(t) * sqrt(sum d / (n (n - d))).
#pragma once

#include <optional>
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

}  // namespace oxlan
