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

KmCurve km_curve_of_cases(const DataSet& data, const std::vector<int>& cases) {
  const FloatVec& exit = data.y[0];
  const auto died = [&](int i) { return data.y[1][i] == 0.0f; };
  if (!data.weighted() && !data.delayed_entry()) {
    std::vector<float> times;
    std::vector<bool> death;
    times.reserve(cases.size());
    death.reserve(cases.size());
    for (const int i : cases) {
      times.push_back(exit[i]);
      death.push_back(died(i));
    }
    return km_curve(times, death);
  }
  const auto entry = [&](int i) { return data.entry.empty() ? 0.0f : data.entry[i]; };
  const auto weight = [&](int i) { return data.weight.empty() ? 1.0 : static_cast<double>(data.weight[i]); };
  // Cases by exit and by entry: a sweep over the death times adds each case
  // once its entry lies before the time and takes it off after its exit.
  std::vector<int> by_exit(cases), by_entry(cases);
  std::sort(by_exit.begin(), by_exit.end(), [&](int a, int b) { return exit[a] < exit[b]; });
  std::sort(by_entry.begin(), by_entry.end(), [&](int a, int b) { return entry(a) < entry(b); });
  KmCurve curve;
  double s = 1.0, greenwood = 0.0, at_risk = 0.0;
  int rows = 0;
  size_t entered = 0;
  const size_t n = cases.size();
  for (size_t k = 0; k < n;) {
    const float t = exit[by_exit[k]];
    for (; entered < n && entry(by_entry[entered]) < t; ++entered) {
      at_risk += weight(by_entry[entered]);
      ++rows;
    }
    double deaths = 0.0;
    int death_rows = 0, leaving = 0;
    double leaving_weight = 0.0;
    for (; k < n && exit[by_exit[k]] == t; ++k) {
      const int i = by_exit[k];
      if (died(i)) {
        deaths += weight(i);
        ++death_rows;
      }
      leaving_weight += weight(i);
      ++leaving;
    }
    if (death_rows > 0 && deaths > 0.0) {
      s *= 1.0 - deaths / at_risk;
      const bool all_died = deaths >= at_risk;
      if (!all_died) greenwood += deaths / (at_risk * (at_risk - deaths));
      curve.time.push_back(t);
      curve.n_risk.push_back(rows);
      curve.n_event.push_back(death_rows);
      curve.risk_weight.push_back(at_risk);
      curve.event_weight.push_back(deaths);
      curve.survival.push_back(all_died ? 0.0 : s);
      curve.std_err.push_back(all_died ? std::nan("") : s * std::sqrt(greenwood));
    }
    at_risk -= leaving_weight;
    rows -= leaving;
  }
  if (n > 0) curve.max_time = exit[by_exit[n - 1]];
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

const char* conf_type_name(ConfType type) {
  switch (type) {
    case ConfType::log_log: return "log-log";
    case ConfType::log: return "log";
    case ConfType::plain: return "plain";
  }
  return "log-log";
}

std::optional<ConfType> conf_type_of(const std::string& name) {
  for (const ConfType type : {ConfType::log_log, ConfType::log, ConfType::plain})
    if (name == conf_type_name(type)) return type;
  return std::nullopt;
}

double normal_quantile(double p) {
  // Newton's method on the normal distribution function, from a start that
  // the logistic approximation gives; a few steps reach full precision.
  double z = std::log(p / (1 - p)) / 1.702;
  for (int k = 0; k < 60; ++k) {
    const double cdf = 0.5 * std::erfc(-z / std::sqrt(2.0));
    const double density = std::exp(-0.5 * z * z) / std::sqrt(2 * M_PI);
    if (density == 0) break;
    const double step = (cdf - p) / density;
    z -= step;
    if (std::fabs(step) < 1e-15 * std::max(1.0, std::fabs(z))) break;
  }
  return z;
}

ConfLimits conf_limits(double s, double std_err, const ConfBand& band) {
  const double nan = std::nan("");
  const double z = normal_quantile(1 - (1 - band.level) / 2);
  const double se = s > 0 && std_err != 0 ? std_err / s : 0;  // of log S
  if (std::isnan(std_err)) return {nan, nan};  // every case at risk died: no variance
  if (s >= 1) return {1, 1};  // before the first death
  switch (band.type) {
    case ConfType::log_log: {
      if (!(s > 0 && s < 1) || std::isnan(se)) return {nan, nan};
      const double w = z * se / std::log(s);
      return {std::exp(-std::exp(std::log(-std::log(s)) - w)), std::exp(-std::exp(std::log(-std::log(s)) + w))};
    }
    case ConfType::log:
      if (!(s > 0) || std::isnan(se)) return {nan, nan};
      return {std::exp(std::log(s) - z * se), std::min(1.0, std::exp(std::log(s) + z * se))};
    case ConfType::plain:
      if (std::isnan(se)) return {nan, nan};
      return {std::max(0.0, s - z * se * s), std::min(1.0, s + z * se * s)};
  }
  return {nan, nan};
}

ConfLimits conf_limits_at(const std::vector<float>& time, const std::vector<double>& survival,
                          const std::vector<double>& std_err, float max_time, double t, const ConfBand& band) {
  if (t > static_cast<double>(max_time)) return {std::nan(""), std::nan("")};
  const auto after = std::upper_bound(time.begin(), time.end(), t,
                                      [](double value, float step) { return value < static_cast<double>(step); });
  if (after == time.begin()) return conf_limits(1.0, 0.0, band);
  const size_t j = static_cast<size_t>(after - time.begin()) - 1;
  return conf_limits(survival[j], std_err[j], band);
}

std::optional<double> predicted_survival(const std::vector<float>& time, const std::vector<double>& survival,
                                         float max_time, float end, double t) {
  const float last = std::max(max_time, end);
  // A time written as the data wrote the largest one (4.3039 for the float
  // 4.30389976) is that time, not past it.
  if (t > last && t <= shown_value(last)) t = last;
  return km_survival_at(time, survival, last, t);
}

ConfLimits predicted_conf_limits(const std::vector<float>& time, const std::vector<double>& survival,
                                 const std::vector<double>& std_err, float max_time, float end, double t,
                                 const ConfBand& band) {
  const float last = std::max(max_time, end);
  if (t > last && t <= shown_value(last)) t = last;
  return conf_limits_at(time, survival, std_err, last, t, band);
}

}  // namespace oxlan
