// The cross-validation and forest pictures. Each is laid out in one pass (text widths
// from the width bound, ticks from axis_ticks) and written as SVG with the
// tree picture's fonts, greys and palette.
#include "output/cv_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "output/km_curve.h"
#include "output/svg_curve.h"
#include "output/svg_text.h"

namespace oxlan {

namespace {

constexpr double kPad = 12;
constexpr double kFont = 11;
constexpr double kTitleFont = 13;
constexpr double kTick = 4;
constexpr double kLegendSample = 18;
constexpr const char* kInk = "#333333";
constexpr const char* kGrid = "#e3e3e3";
constexpr const char* kFoldColour = "#56B4E9";   // sky blue
constexpr const char* kMeanColour = "#D55E00";   // vermillion
constexpr const char* kReferenceColour = "#009E73";  // bluish green
constexpr const char* kNullColour = "#777777";
static_assert(kFont >= kMinFontPx);

std::string num(double value) { return fixed_number(value, 2); }

template <class... Pieces>
void put(std::string& out, const Pieces&... pieces) {
  (out.append(pieces), ...);
}

// A tick value with as many decimals as the step between ticks needs.
std::string tick_text(double value, double step) {
  int decimals = 0;
  while (decimals < 12 && std::fabs(step * std::pow(10.0, decimals) - std::round(step * std::pow(10.0, decimals))) > 1e-6)
    ++decimals;
  return fixed_number(value, decimals);
}

void text(std::string& out, double x, double y, const std::string& content, const char* anchor = "start",
          double font = kFont, bool bold = false, bool vertical = false) {
  put(out, "<text x=\"", num(x), "\" y=\"", num(y), "\"");
  if (std::string_view(anchor) != "start") put(out, " text-anchor=\"", anchor, "\"");
  if (font != kFont) put(out, " font-size=\"", num(font), "\"");
  if (bold) put(out, " font-weight=\"bold\"");
  if (vertical) put(out, " transform=\"rotate(-90 ", num(x), " ", num(y), ")\"");
  put(out, ">", xml_text(content), "</text>\n");
}

void line(std::string& out, double x1, double y1, double x2, double y2, const char* stroke, double width = 1,
          const char* dash = nullptr) {
  put(out, "<line x1=\"", num(x1), "\" y1=\"", num(y1), "\" x2=\"", num(x2), "\" y2=\"", num(y2), "\" stroke=\"",
      stroke, "\"");
  if (width != 1) put(out, " stroke-width=\"", num(width), "\"");
  if (dash != nullptr) put(out, " stroke-dasharray=\"", dash, "\"");
  put(out, "/>\n");
}

std::string svg_open(double width, double height, const std::string& title) {
  std::string out;
  put(out, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"", num(width), "\" height=\"", num(height),
      "\" viewBox=\"0 0 ", num(width), " ", num(height), "\" font-family=\"", kFontFamily, "\" font-size=\"",
      num(kFont), "\" role=\"img\">\n<title>", xml_text(title), "</title>\n<rect width=\"", num(width),
      "\" height=\"", num(height), "\" fill=\"#ffffff\"/>\n");
  return out;
}

// A value range with 5% room at each end, kept within [floor, ceiling].
struct Range {
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  void add(double v) {
    if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
  }
  void finish(double floor, double ceiling) {
    if (!(lo <= hi)) lo = floor, hi = ceiling;
    if (hi - lo < 1e-9) lo -= 0.05, hi += 0.05;
    const double room = 0.05 * (hi - lo);
    lo = std::max(floor, lo - room);
    hi = std::min(ceiling, hi + room);
  }
};

// The legend's entries in rows from `x`, wrapping at `right`; returns the
// baseline under the last row.
struct LegendEntry {
  std::string sample;  // SVG of the sample, drawn at (0, 0) to (kLegendSample, 0), translated
  std::string label;
};
double legend(std::string& out, const std::vector<LegendEntry>& entries, double x, double y, double right) {
  out += "<g class=\"legend\">\n";
  double at = x;
  for (const LegendEntry& e : entries) {
    const double width = kLegendSample + 4 + text_width_bound(e.label, kFont) + 14;
    if (at > x && at + width > right) at = x, y += kFont + 6;
    put(out, "<g transform=\"translate(", num(at), " ", num(y - kFont * 0.35), ")\">", e.sample, "</g>\n");
    text(out, at + kLegendSample + 4, y, e.label);
    at += width;
  }
  out += "</g>\n";
  return y + kFont + 6;
}

std::string sample_line(const char* stroke, double width, const char* dash) {
  std::string out;
  line(out, 0, 0, kLegendSample, 0, stroke, width, dash);
  return out;
}

}  // namespace

std::vector<double> axis_ticks(double lo, double hi) {
  if (!(hi > lo)) hi = lo + 1;
  // Steps from coarse to fine; the first whose ticks number 4 to 6, else the
  // one whose count is nearest 5, the coarser on a tie.
  std::vector<double> nearest;
  for (double base = std::pow(10.0, std::ceil(std::log10(hi - lo))); ; base /= 10) {
    for (const double m : {5.0, 2.5, 2.0, 1.0}) {
      const double step = base * m;
      std::vector<double> ticks;
      for (double k = std::floor(lo / step + 1e-9); ; ++k) {
        ticks.push_back(k * step);
        if (k * step >= hi - step * 1e-9) break;
      }
      if (ticks.size() >= 4 && ticks.size() <= 6) return ticks;
      const auto off = [](size_t n) { return n > 5 ? n - 5 : 5 - n; };
      if (nearest.empty() || off(ticks.size()) < off(nearest.size())) nearest = ticks;
      if (ticks.size() > 6) return nearest;
    }
  }
}

std::string score_panel_svg(const ScorePanel& panel) {
  constexpr double kPlotWidth = 300, kRow = 24;
  double label_width = 0;
  for (const ScoreRow& row : panel.rows) label_width = std::max(label_width, text_width_bound(row.name, kFont));
  Range range;
  for (const ScoreRow& row : panel.rows) {
    for (const double v : row.folds) range.add(v);
    range.add(row.mean);
  }
  if (panel.reference) range.add(*panel.reference);
  range.finish(panel.floor, panel.ceiling);
  const std::vector<double> ticks = axis_ticks(range.lo, range.hi);
  range.lo = ticks.front(), range.hi = ticks.back();
  const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : 1;
  double tick_half = 0;
  for (const double t : ticks) tick_half = std::max(tick_half, text_width_bound(tick_text(t, step), kFont) / 2);

  const double left = kPad + label_width + 10;
  const double right = left + kPlotWidth;
  const double top = kPad + kTitleFont + 10;
  const double bottom = top + kRow * static_cast<double>(std::max<size_t>(panel.rows.size(), 1));
  const double width = std::max(right + std::max(kPad, tick_half + 4), kPad + text_width_bound(panel.title, kTitleFont, true) + kPad);
  const auto x_of = [&](double v) { return left + (std::clamp(v, range.lo, range.hi) - range.lo) / (range.hi - range.lo) * kPlotWidth; };

  std::string body;
  text(body, kPad, kPad + kTitleFont, panel.title, "start", kTitleFont, true);
  // Grid at the ticks, the frame, then each row.
  for (const double t : ticks) line(body, x_of(t), top, x_of(t), bottom, kGrid);
  put(body, "<rect x=\"", num(left), "\" y=\"", num(top), "\" width=\"", num(kPlotWidth), "\" height=\"",
      num(bottom - top), "\" fill=\"none\" stroke=\"#999999\"/>\n");
  if (panel.reference && *panel.reference >= range.lo && *panel.reference <= range.hi)
    line(body, x_of(*panel.reference), top, x_of(*panel.reference), bottom, kReferenceColour, 1.5, "5 3");
  for (size_t r = 0; r < panel.rows.size(); ++r) {
    const ScoreRow& row = panel.rows[r];
    const double y = top + kRow * (static_cast<double>(r) + 0.5);
    text(body, left - 8, y + kFont * 0.35, row.name, "end");
    for (const double v : row.folds) {
      if (std::isfinite(v))
        put(body, "<circle cx=\"", num(x_of(v)), "\" cy=\"", num(y - 4), "\" r=\"2.5\" fill=\"", kFoldColour,
            "\" fill-opacity=\"0.8\"/>\n");
    }
    if (!std::isfinite(row.mean)) continue;
    if (std::isfinite(row.sd) && row.sd > 0)
      line(body, x_of(row.mean - row.sd), y + 5, x_of(row.mean + row.sd), y + 5, "#222222", 1.5);
    put(body, "<rect x=\"", num(x_of(row.mean) - 1.5), "\" y=\"", num(y - 3), "\" width=\"3\" height=\"12\" fill=\"",
        kMeanColour, "\"/>\n");
  }
  // The axis under the plot.
  std::string ticks_path;
  for (const double t : ticks) put(ticks_path, "M", num(x_of(t)), " ", num(bottom), "v", num(kTick));
  put(body, "<path d=\"", ticks_path, "\" stroke=\"", kInk, "\"/>\n");
  for (const double t : ticks) text(body, x_of(t), bottom + kTick + kFont + 1, tick_text(t, step), "middle");

  std::string sample_points, sample_mean;
  for (const double x : {4.0, 10.0, 16.0})
    put(sample_points, "<circle cx=\"", num(x), "\" cy=\"0\" r=\"2.5\" fill=\"", kFoldColour, "\"/>");
  put(sample_mean, "<rect x=\"7.5\" y=\"-6\" width=\"3\" height=\"12\" fill=\"", kMeanColour, "\"/>");
  std::vector<LegendEntry> entries{{sample_points, "held-out folds"}, {sample_mean, "mean"},
                                   {sample_line("#222222", 1.5, nullptr), "\u00B11 sd"}};
  if (panel.reference) entries.push_back({sample_line(kReferenceColour, 1.5, "5 3"), panel.reference_label});
  const double end = legend(body, entries, kPad, bottom + kTick + 2 * kFont + 14, width - kPad);
  const double height = std::ceil(end - kFont + kPad);
  return svg_open(width, height, panel.title) + body + "</svg>\n";
}

std::string prune_plot_svg(const PrunePlot& plot) {
  constexpr double kWidth = 560, kCHeight = 110, kPanelGap = 14;
  const bool several = plot.series.size() > 1;
  // Several curves get a taller panel to keep them apart.
  const double ibs_height = several ? 230 : 170;
  // The x axis: mean terminal nodes, whole numbers.
  Range leaves;
  for (const PruneRow& row : plot.rows) leaves.add(row.leaves);
  if (!(leaves.lo <= leaves.hi)) leaves.lo = 1, leaves.hi = 2;
  leaves.lo = std::floor(leaves.lo), leaves.hi = std::max(std::ceil(leaves.hi), leaves.lo + 1);
  std::vector<double> x_ticks = axis_ticks(leaves.lo, leaves.hi);
  if (x_ticks.size() > 1 && x_ticks[1] - x_ticks[0] < 1) {
    x_ticks.clear();
    for (double k = leaves.lo; k <= leaves.hi; ++k) x_ticks.push_back(k);
  }
  leaves.lo = x_ticks.front(), leaves.hi = x_ticks.back();
  const double x_step = x_ticks.size() > 1 ? x_ticks[1] - x_ticks[0] : 1;

  const PruneRow* best = nullptr;
  for (const PruneRow& row : plot.rows)
    if (row.best && best == nullptr) best = &row;
  // The 1-SE line: the best mean IBS plus its standard error (by C: the best
  // mean C minus its standard error); NaN without a best.
  const auto finite_or_0 = [](double v) { return std::isfinite(v) ? v : 0.0; };
  const double one_se_line = !best       ? NAN
                             : plot.by_c ? best->c_mean - finite_or_0(best->c_se)
                                         : best->ibs_mean + finite_or_0(best->ibs_se);
  Range ibs, c;
  for (const PruneRow& row : plot.rows) {
    const double se = std::isfinite(row.ibs_se) ? row.ibs_se : 0, cse = std::isfinite(row.c_se) ? row.c_se : 0;
    ibs.add(row.ibs_mean - se), ibs.add(row.ibs_mean + se);
    c.add(row.c_mean - cse), c.add(row.c_mean + cse);
  }
  if (plot.null_ibs) ibs.add(*plot.null_ibs);
  (plot.by_c ? c : ibs).add(one_se_line);
  c.add(0.5);
  ibs.finish(0, 1);
  c.finish(0, 1);
  const std::vector<double> ibs_ticks = axis_ticks(ibs.lo, ibs.hi), c_ticks = axis_ticks(c.lo, c.hi);
  ibs.lo = ibs_ticks.front(), ibs.hi = ibs_ticks.back();
  c.lo = c_ticks.front(), c.hi = c_ticks.back();

  double y_label_width = 0;
  for (const auto* ticks : {&ibs_ticks, &c_ticks}) {
    const double step = ticks->size() > 1 ? (*ticks)[1] - (*ticks)[0] : 1;
    for (const double t : *ticks) y_label_width = std::max(y_label_width, text_width_bound(tick_text(t, step), kFont));
  }
  const double left = kPad + kFont + 8 + y_label_width + kTick + 4;
  const double right = kWidth - kPad - 8;
  const double ibs_top = kPad + kTitleFont + 2 * kFont + 20;
  const double ibs_bottom = ibs_top + ibs_height;
  // Without any C (a growing run's choice keeps only the IBS) the lower panel is left out.
  const bool has_c = std::any_of(plot.rows.begin(), plot.rows.end(), [](const PruneRow& r) { return std::isfinite(r.c_mean); });
  const double c_top = ibs_bottom + kPanelGap, c_bottom = has_c ? c_top + kCHeight : ibs_bottom;
  const auto x_of = [&](double v) { return left + 6 + (v - leaves.lo) / (leaves.hi - leaves.lo) * (right - left - 12); };
  const auto y_in = [](const Range& r, double top, double bottom) {
    return [r, top, bottom](double v) { return bottom - (std::clamp(v, r.lo, r.hi) - r.lo) / (r.hi - r.lo) * (bottom - top); };
  };
  const auto ibs_y = y_in(ibs, ibs_top, ibs_bottom), c_y = y_in(c, c_top, c_bottom);

  std::string body;
  text(body, kPad, kPad + kTitleFont, plot.title, "start", kTitleFont, true);
  // Both panels: grid, frame, y ticks and the axis's name.
  const auto frame = [&](const std::vector<double>& ticks, double top, double bottom, const auto& y_of,
                         const std::string& name) {
    const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : 1;
    for (const double t : ticks) line(body, left, y_of(t), right, y_of(t), kGrid);
    for (const double t : x_ticks) line(body, x_of(t), top, x_of(t), bottom, kGrid);
    put(body, "<rect x=\"", num(left), "\" y=\"", num(top), "\" width=\"", num(right - left), "\" height=\"",
        num(bottom - top), "\" fill=\"none\" stroke=\"#999999\"/>\n");
    std::string path;
    for (const double t : ticks) put(path, "M", num(left), " ", num(y_of(t)), "h", num(-kTick));
    put(body, "<path d=\"", path, "\" stroke=\"", kInk, "\"/>\n");
    for (const double t : ticks) text(body, left - kTick - 3, y_of(t) + kFont * 0.35, tick_text(t, step), "end");
    text(body, kPad + kFont, (top + bottom) / 2, name, "middle", kFont, false, true);
  };
  frame(ibs_ticks, ibs_top, ibs_bottom, ibs_y, "mean IBS");
  if (has_c) frame(c_ticks, c_top, c_bottom, c_y, "mean C");

  // Reference lines.
  if (plot.null_ibs) line(body, left, ibs_y(*plot.null_ibs), right, ibs_y(*plot.null_ibs), kNullColour, 1.5, "2 3");
  if (std::isfinite(one_se_line)) {
    const double y = plot.by_c ? c_y(one_se_line) : ibs_y(one_se_line);
    line(body, left, y, right, y, kMeanColour, 1, "6 3");
  }
  if (has_c && 0.5 >= c.lo && 0.5 <= c.hi) line(body, left, c_y(0.5), right, c_y(0.5), kReferenceColour, 1.5, "5 3");

  // Means joined in order of size, with their SE bars, clipped to the panel.
  std::vector<const PruneRow*> order;
  for (const PruneRow& row : plot.rows) order.push_back(&row);
  std::stable_sort(order.begin(), order.end(), [](const PruneRow* a, const PruneRow* b) { return a->leaves < b->leaves; });
  const int curves = several ? static_cast<int>(plot.series.size()) : 1;
  // A row's place across: with several curves, each curve a little aside.
  const auto x_at = [&](const PruneRow& row) {
    return x_of(row.leaves) + (several ? 2.5 * (row.series - (curves - 1) / 2.0) : 0.0);
  };
  const auto series = [&](auto mean, auto se, const auto& y_of, const char* colour, int curve) {
    const auto on_curve = [&](const PruneRow* row) { return !several || row->series == curve; };
    std::string path;
    for (const PruneRow* row : order) {
      if (!on_curve(row) || !std::isfinite(mean(*row))) continue;
      put(path, path.empty() ? "M" : "L", num(x_at(*row)), " ", num(y_of(mean(*row))));
    }
    if (!path.empty()) put(body, "<path d=\"", path, "\" fill=\"none\" stroke=\"", colour, "\" stroke-width=\"1.5\"/>\n");
    for (const PruneRow* row : order) {
      const double m = mean(*row), s = se(*row);
      if (!on_curve(row) || !std::isfinite(m)) continue;
      const double x = x_at(*row);
      if (std::isfinite(s) && s > 0) {
        std::string bar;
        put(bar, "M", num(x), " ", num(y_of(m - s)), "V", num(y_of(m + s)), "M", num(x - 3), " ", num(y_of(m - s)),
            "h6M", num(x - 3), " ", num(y_of(m + s)), "h6");
        put(body, "<path d=\"", bar, "\" fill=\"none\" stroke=\"", colour, "\"/>\n");
      }
      put(body, "<circle cx=\"", num(x), "\" cy=\"", num(y_of(m)), "\" r=\"3\" fill=\"", colour, "\"/>\n");
    }
  };
  for (int k = 0; k < curves; ++k) {
    const char* colour = several ? series_colour(k) : "#0072B2";
    series([](const PruneRow& r) { return r.ibs_mean; }, [](const PruneRow& r) { return r.ibs_se; }, ibs_y, colour, k);
    series([](const PruneRow& r) { return r.c_mean; }, [](const PruneRow& r) { return r.c_se; }, c_y, colour, k);
  }

  // The curve whose thresholds are written above the plot: with several, the
  // 1-SE choice's (else the best's).
  int labelled = 0;
  for (const PruneRow& row : plot.rows)
    if (row.best) labelled = row.series;
  for (const PruneRow& row : plot.rows)
    if (row.one_se) labelled = row.series;
  if (labelled < 0 || labelled >= curves) labelled = 0;  // a row of no named curve
  // The choices: a ring on the best, a larger square on the 1-SE choice,
  // and each threshold's value above its point where it has room.
  std::vector<std::pair<double, double>> taken;  // label spans already written above the IBS panel
  for (const PruneRow* row : order) {
    const double x = x_at(*row), y = plot.by_c ? c_y(row->c_mean) : ibs_y(row->ibs_mean);
    // Among several curves, each mark on a white halo, to stand out from the bars.
    if (row->best) {
      if (several)
        put(body, "<circle cx=\"", num(x), "\" cy=\"", num(y), "\" r=\"6.5\" fill=\"none\" stroke=\"#ffffff\" "
            "stroke-width=\"4\"/>\n");
      put(body, "<circle cx=\"", num(x), "\" cy=\"", num(y), "\" r=\"6.5\" fill=\"none\" stroke=\"", kMeanColour,
          "\" stroke-width=\"", several ? "2" : "1.5", "\"/>\n");
    }
    if (row->one_se) {
      if (several)
        put(body, "<rect x=\"", num(x - 8), "\" y=\"", num(y - 8), "\" width=\"16\" height=\"16\" fill=\"none\" "
            "stroke=\"#ffffff\" stroke-width=\"4\"/>\n");
      put(body, "<rect x=\"", num(x - 8), "\" y=\"", num(y - 8), "\" width=\"16\" height=\"16\" fill=\"none\" stroke=\"",
          kInk, "\" stroke-width=\"", several ? "2" : "1.5", "\"/>\n");
    }
    if (several && row->series != labelled) continue;
    const std::string label = fixed_number(row->threshold, 2);
    const double half = text_width_bound(label, kFont) / 2;
    bool free = true;
    for (const auto& [a, b] : taken) free = free && (x + half + 3 < a || x - half - 3 > b);
    if (free) {
      taken.push_back({x - half, x + half});
      text(body, x, ibs_top - 6, label, "middle");
    }
  }
  text(body, left, ibs_top - 6 - kFont - 4,
       std::string("pruning threshold (log-rank \u03C7\u00B2)") +
           (several ? " of " + plot.series[static_cast<size_t>(labelled)] : std::string()),
       "start");

  // The x axis under the lower panel.
  std::string path;
  for (const double t : x_ticks) put(path, "M", num(x_of(t)), " ", num(c_bottom), "v", num(kTick));
  put(body, "<path d=\"", path, "\" stroke=\"", kInk, "\"/>\n");
  for (const double t : x_ticks) text(body, x_of(t), c_bottom + kTick + kFont + 1, tick_text(t, x_step), "middle");
  const double axis_name = c_bottom + kTick + 2 * kFont + 6;
  text(body, (left + right) / 2, axis_name, "mean terminal nodes of the pruned trees", "middle");

  std::string ring, square, point;
  put(ring, "<circle cx=\"9\" cy=\"0\" r=\"6\" fill=\"none\" stroke=\"", kMeanColour, "\" stroke-width=\"1.5\"/>");
  put(square, "<rect x=\"2\" y=\"-7\" width=\"14\" height=\"14\" fill=\"none\" stroke=\"", kInk, "\" stroke-width=\"1.5\"/>");
  put(point, "<path d=\"M9 -6V6M6 -6h6M6 6h6\" stroke=\"#0072B2\"/><circle cx=\"9\" cy=\"0\" r=\"3\" fill=\"#0072B2\"/>");
  std::vector<LegendEntry> entries{{point, "mean \u00B11 SE"},
                                   {ring, plot.by_c ? "best (largest mean C)" : "best (smallest mean IBS)"},
                                   {square, "1-SE choice"},
                                   {sample_line(kMeanColour, 1, "6 3"), plot.by_c ? "best \u2212 1 SE" : "best + 1 SE"}};
  if (several) {
    // The bars in the ink's grey, then each curve in its colour, by name.
    entries.front().sample = "<path d=\"M9 -6V6M6 -6h6M6 6h6\" stroke=\"" + std::string(kInk) +
                             "\"/><circle cx=\"9\" cy=\"0\" r=\"3\" fill=\"" + kInk + "\"/>";
    std::vector<LegendEntry> curves_entries;
    for (size_t k = 0; k < plot.series.size(); ++k) {
      std::string sample;
      put(sample, "<path d=\"M0 0h18\" stroke=\"", series_colour(static_cast<int>(k)), "\" stroke-width=\"1.5\"/>"
          "<circle cx=\"9\" cy=\"0\" r=\"3\" fill=\"", series_colour(static_cast<int>(k)), "\"/>");
      curves_entries.push_back({sample, plot.series[k]});
    }
    entries.insert(entries.begin() + 1, curves_entries.begin(), curves_entries.end());
  }
  if (plot.null_ibs) entries.push_back({sample_line(kNullColour, 1.5, "2 3"), "null model's IBS"});
  if (has_c) entries.push_back({sample_line(kReferenceColour, 1.5, "5 3"), "C = 0.5"});
  const double end = legend(body, entries, kPad, axis_name + kFont + 12, kWidth - kPad);
  const double height = std::ceil(end - kFont + kPad);
  return svg_open(kWidth, height, plot.title) + body + "</svg>\n";
}

}  // namespace oxlan

namespace oxlan {

std::string bar_chart_svg(const BarChart& chart) {
  constexpr double kPlotWidth = 360, kRow = 20;
  std::vector<std::pair<std::string, double>> bars;
  for (const auto& bar : chart.bars)
    if (std::isfinite(bar.second)) bars.push_back(bar);
  double label_width = 0;
  Range range;
  range.add(0);
  for (const auto& [name, value] : bars) {
    label_width = std::max(label_width, text_width_bound(name, kFont));
    range.add(value);
  }
  if (!(range.hi > range.lo)) range.hi = range.lo + 0.01;
  const std::vector<double> ticks = axis_ticks(range.lo, range.hi);
  const double lo = ticks.front(), hi = ticks.back();
  const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : 1;
  double tick_half = 0;
  for (const double t : ticks) tick_half = std::max(tick_half, text_width_bound(tick_text(t, step), kFont) / 2);
  const double left = kPad + label_width + 10;
  const double top = kPad + kTitleFont + 10;
  const double bottom = top + kRow * static_cast<double>(std::max<size_t>(bars.size(), 1));
  const double width = std::max({left + kPlotWidth + std::max(kPad, tick_half + 4),
                                 kPad + text_width_bound(chart.title, kTitleFont, true) + kPad,
                                 left + text_width_bound(chart.axis_label, kFont) + kPad});
  const auto x_of = [&](double v) { return left + (v - lo) / (hi - lo) * kPlotWidth; };

  std::string body;
  text(body, kPad, kPad + kTitleFont, chart.title, "start", kTitleFont, true);
  for (const double t : ticks) line(body, x_of(t), top, x_of(t), bottom, kGrid);
  for (size_t r = 0; r < bars.size(); ++r) {
    const double y = top + kRow * static_cast<double>(r);
    const double a = x_of(std::min(0.0, bars[r].second)), b = x_of(std::max(0.0, bars[r].second));
    text(body, left - 8, y + kRow / 2 + kFont * 0.35, bars[r].first, "end");
    put(body, "<rect x=\"", num(a), "\" y=\"", num(y + 3), "\" width=\"", num(std::max(b - a, 0.5)),
        "\" height=\"", num(kRow - 6), "\" fill=\"", bars[r].second < 0 ? kNullColour : kFoldColour, "\"/>\n");
  }
  line(body, x_of(0), top, x_of(0), bottom, kInk);
  std::string ticks_path;
  for (const double t : ticks) put(ticks_path, "M", num(x_of(t)), " ", num(bottom), "v", num(kTick));
  put(body, "<path d=\"M", num(left), " ", num(bottom), "H", num(left + kPlotWidth), ticks_path, "\" stroke=\"",
      kInk, "\" fill=\"none\"/>\n");
  for (const double t : ticks) text(body, x_of(t), bottom + kTick + kFont + 1, tick_text(t, step), "middle");
  text(body, left, bottom + kTick + 2 * kFont + 8, chart.axis_label);
  const double height = std::ceil(bottom + kTick + 2 * kFont + 8 + kPad);
  return svg_open(width, height, chart.title) + body + "</svg>\n";
}

std::string curve_chart_svg(const CurveChart& chart) {
  constexpr double kPlotWidth = 480, kPlotHeight = 260;
  const double end = std::max(chart.end, chart.time.empty() ? 1.0 : chart.time.back());
  const std::vector<double> xt = axis_ticks(0, end > 0 ? end : 1);
  const std::vector<double> yt{0, 0.25, 0.5, 0.75, 1};
  const double x_step = xt.size() > 1 ? xt[1] - xt[0] : 1;
  const double left = kPad + text_width_bound("0.75", kFont) + kTick + 6 + kFont + 6;
  const double top = kPad + kTitleFont + 12;
  const double bottom = top + kPlotHeight;
  const double width = left + kPlotWidth + kPad + text_width_bound(tick_text(xt.back(), x_step), kFont) / 2;
  const auto x_of = [&](double t) { return left + t / xt.back() * kPlotWidth; };
  const auto y_of = [&](double s) { return bottom - s * kPlotHeight; };

  std::string body;
  text(body, kPad, kPad + kTitleFont, chart.title, "start", kTitleFont, true);
  for (const double t : xt) line(body, x_of(t), top, x_of(t), bottom, kGrid);
  for (const double s : yt) line(body, left, y_of(s), left + kPlotWidth, y_of(s), kGrid);
  put(body, "<rect x=\"", num(left), "\" y=\"", num(top), "\" width=\"", num(kPlotWidth), "\" height=\"",
      num(kPlotHeight), "\" fill=\"none\" stroke=\"#999999\"/>\n");
  std::vector<LegendEntry> entries;
  for (size_t k = 0; k < chart.survival.size(); ++k) {
    KmCurve curve;
    curve.time.assign(chart.time.begin(), chart.time.end());
    curve.survival = chart.survival[k];
    curve.max_time = static_cast<float>(end);
    // Blue to vermillion, in the order the caller gives (the forest's: lowest risk to highest).
    constexpr size_t kOrder[] = {5, 2, 3, 1, 6, 7, 0};
    const char* colour = kOkabeIto[kOrder[k % std::size(kOrder)]];
    put(body, "<path d=\"", km_step_path(curve, 0, x_of, y_of, CurveDrawing{}), "\" fill=\"none\" stroke=\"",
        colour, "\" stroke-width=\"1.5\"/>\n");
    entries.push_back({sample_line(colour, 1.5, nullptr), k < chart.names.size() ? chart.names[k] : ""});
  }
  std::string ticks_path;
  for (const double t : xt) put(ticks_path, "M", num(x_of(t)), " ", num(bottom), "v", num(kTick));
  for (const double s : yt) put(ticks_path, "M", num(left), " ", num(y_of(s)), "h", num(-kTick));
  put(body, "<path d=\"", ticks_path, "\" stroke=\"", kInk, "\"/>\n");
  for (const double t : xt) text(body, x_of(t), bottom + kTick + kFont + 1, tick_text(t, x_step), "middle");
  for (const double s : yt) text(body, left - kTick - 3, y_of(s) + kFont * 0.35, tick_text(s, 0.25), "end");
  text(body, left + kPlotWidth / 2, bottom + kTick + 2 * kFont + 6, chart.time_label, "middle");
  text(body, kPad + kFont, top + kPlotHeight / 2, "survival", "middle", kFont, false, true);
  const double legend_end = legend(body, entries, left, bottom + kTick + 3 * kFont + 18, width - kPad);
  const double height = std::ceil(legend_end - kFont + kPad);
  return svg_open(width, height, chart.title) + body + "</svg>\n";
}

}  // namespace oxlan
