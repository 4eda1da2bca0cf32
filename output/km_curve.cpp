// Kaplan-Meier curves of the terminal nodes, for the tree file and predict.
#include "output/km_curve.h"

#include "output/cut_label.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace oxlan {

KmCurve km_curve(const std::vector<float>& times, const std::vector<bool>& death) {
  KmCurve curve;
  const size_t n = times.size();
  // The cases by time (the order within equal times does not matter: their
  // deaths are counted together), sorted by value for locality.
  std::vector<std::pair<float, bool>> cases(n);
  for (size_t c = 0; c < n; ++c) cases[c] = {times[c], death[c]};
  std::sort(cases.begin(), cases.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  double s = 1.0;
  double greenwood = 0.0;
  size_t k = 0;
  while (k < n) {
    const float t = cases[k].first;
    const int at_risk = static_cast<int>(n - k);
    int deaths = 0;
    for (; k < n && cases[k].first == t; ++k) deaths += cases[k].second ? 1 : 0;
    if (deaths == 0) continue;
    s *= 1.0 - static_cast<double>(deaths) / at_risk;
    const bool all_died = deaths == at_risk;
    if (!all_died) greenwood += static_cast<double>(deaths) / (static_cast<double>(at_risk) * (at_risk - deaths));
    curve.time.push_back(t);
    curve.n_risk.push_back(at_risk);
    curve.n_event.push_back(deaths);
    curve.survival.push_back(s);
    curve.std_err.push_back(all_died ? std::nan("") : s * std::sqrt(greenwood));
  }
  if (n > 0) curve.max_time = cases[n - 1].first;
  curve.median = km_median(curve.time, curve.survival);
  return curve;
}

std::optional<double> km_median(const std::vector<float>& time, const std::vector<double>& survival) {
  constexpr double kTolerance = 1e-9;
  for (size_t j = 0; j < survival.size(); ++j) {
    if (survival[j] > 0.5 + kTolerance) continue;
    if (std::fabs(survival[j] - 0.5) <= kTolerance && j + 1 < time.size())
      return (shown_value(time[j]) + shown_value(time[j + 1])) / 2.0;
    return shown_value(time[j]);
  }
  return std::nullopt;
}

std::optional<double> km_survival_at(const std::vector<float>& time, const std::vector<double>& survival,
                                     float max_time, double t) {
  if (t > max_time) {
    // A curve that has reached 0 stays there; one that ended above 0 is
    // not known beyond its last time.
    if (!survival.empty() && survival.back() == 0.0) return 0.0;
    return std::nullopt;
  }
  const auto after = std::upper_bound(time.begin(), time.end(), t,
                                      [](double value, float step) { return value < step; });
  if (after == time.begin()) return 1.0;
  return survival[static_cast<size_t>(after - time.begin()) - 1];
}

std::optional<double> predicted_survival(const std::vector<float>& time, const std::vector<double>& survival,
                                         float max_time, float end, double t) {
  const float last = std::max(max_time, end);
  // A time written as the data wrote the largest one (4.3039 for the float
  // 4.30389976) is that time, not past it.
  if (t > last && t <= shown_value(last)) t = last;
  return km_survival_at(time, survival, last, t);
}

}  // namespace oxlan
