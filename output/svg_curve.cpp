// Thinned step curves and censoring marks of the Kaplan-Meier pictures.
#include "output/svg_curve.h"

#include <algorithm>
#include <cmath>

#include "output/svg_text.h"

namespace oxlan {

namespace {

// Appends a path command, or the space before a second number, and its number.
void put(std::string& d, char command, double value, int decimals) {
  d += command;
  d += fixed_number(value, decimals);
}

}  // namespace

std::string km_step_path(const KmCurve& km, double start, const PlotScale& x, const PlotScale& y,
                         const CurveDrawing& drawing) {
  // `shown` is the level drawn up to `at_x`; `level` the curve's level after
  // the steps not drawn yet.
  double at_x = x(start), shown = y(1.0), level = shown;
  std::string d;
  put(d, 'M', at_x, drawing.decimals);
  put(d, ' ', shown, drawing.decimals);
  for (size_t j = 0; j < km.time.size(); ++j) {
    const double step_x = x(km.time[j]);
    // The first step is always drawn, however close, so that the curve
    // leaves its start level and turns a full corner there.
    if (j == 0 || step_x - at_x >= drawing.merge_px) {
      if (level != shown) put(d, 'V', level, drawing.decimals);
      put(d, 'H', step_x, drawing.decimals);
      at_x = step_x;
      shown = level;
    }
    level = y(km.survival[j]);
  }
  if (level != shown) put(d, 'V', level, drawing.decimals);
  put(d, 'H', x(std::max(static_cast<double>(km.max_time), start)), drawing.decimals);
  return d;
}

std::string km_band_path(const KmCurve& km, double start, const PlotScale& x, const PlotScale& y,
                         const ConfBand& band, const CurveDrawing& drawing) {
  // The steps drawn: their x and limits, the level before the first death first.
  struct Step {
    double x, lower, upper;
  };
  std::vector<Step> steps{{x(start), y(1.0), y(1.0)}};
  size_t defined = 0;  // steps of the curve with limits
  for (size_t j = 0; j < km.time.size(); ++j) {
    const ConfLimits limits = conf_limits(km.survival[j], km.std_err[j], band);
    if (std::isnan(limits.lower) || std::isnan(limits.upper)) break;
    const double step_x = x(km.time[j]);
    if (step_x - steps.back().x < drawing.merge_px && steps.size() > 1) steps.pop_back();
    steps.push_back({step_x, y(limits.lower), y(limits.upper)});
    ++defined;
  }
  if (defined == 0) return {};
  const double end = defined == km.time.size() ? x(std::max(static_cast<double>(km.max_time), start))
                                               : x(km.time[defined]);
  std::string d;
  put(d, 'M', steps[0].x, drawing.decimals);
  put(d, ' ', steps[0].upper, drawing.decimals);
  for (size_t k = 1; k < steps.size(); ++k) {
    put(d, 'H', steps[k].x, drawing.decimals);
    put(d, 'V', steps[k].upper, drawing.decimals);
  }
  put(d, 'H', end, drawing.decimals);
  put(d, 'V', steps.back().lower, drawing.decimals);
  for (size_t k = steps.size() - 1; k > 0; --k) {
    put(d, 'H', steps[k].x, drawing.decimals);
    put(d, 'V', steps[k - 1].lower, drawing.decimals);
  }
  put(d, 'H', steps[0].x, drawing.decimals);
  d += 'Z';
  return d;
}

std::string censor_mark_path(const KmCurve& km, const std::vector<float>& censored, const PlotScale& x,
                             const PlotScale& y, double half_length, const CurveDrawing& drawing) {
  std::string d;
  double mark_x = -HUGE_VAL, mark_y = -HUGE_VAL;
  const double gap = drawing.mark_gap_px > 0 ? drawing.mark_gap_px : 2 * drawing.merge_px;
  for (const float t : censored) {
    const double mx = x(t);
    const double my = y(km_survival_at(km.time, km.survival, km.max_time, t).value_or(1.0));
    if (std::fabs(mx - mark_x) < gap && std::fabs(my - mark_y) < gap) continue;
    put(d, 'M', mx, drawing.decimals);
    put(d, ' ', my - half_length, drawing.decimals);
    put(d, 'v', 2 * half_length, drawing.decimals);
    mark_x = mx;
    mark_y = my;
  }
  return d;
}

}  // namespace oxlan
