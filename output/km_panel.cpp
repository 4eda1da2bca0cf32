// The Kaplan-Meier panel: one layout pass from the pruned tree's view (time
// axis ticks, margins measured with the text width bound, the legend wrapped
// to the panel's width), then the elements written in drawing order: grid,
// curves, censoring marks, axes, texts.
#include "output/km_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "output/svg_curve.h"
#include "output/svg_text.h"
#include "output/tree_view.h"

namespace oxlan {

namespace {

constexpr double kWidth = 960;      // the panel's width; the height follows from the legend
constexpr double kPad = 12;         // blank margin around everything
constexpr double kPlotHeight = 260;
constexpr double kFont = 11;        // ticks, table, legend
constexpr double kTitleFont = 13;
constexpr double kAxisFont = 12;
constexpr double kLine = 15;        // baseline distance of table rows and legend lines
constexpr double kSample = 22;      // length of a legend's line sample
constexpr double kTickLength = 5;
constexpr int kMostTicks = 10;
// Coordinates to 0.01 px; steps under 0.25 px merged; censoring marks at least
// 2.5 px apart, so that a large data set's marks stay marks, not a band.
constexpr CurveDrawing kCurve{2, 0.25, 2.5};

static_assert(kFont >= kMinFontPx);

// Appends the pieces to `out`.
template <class... Pieces>
void put(std::string& out, const Pieces&... pieces) {
  (out.append(pieces), ...);
}

// The dash pattern of the k-th curve: solid, dashed, dotted in the successive
// rounds through the palette.
const char* dash_attribute(int k) {
  static constexpr const char* kDash[3] = {"", " stroke-dasharray=\"8 4\"", " stroke-dasharray=\"2 3\""};
  return kDash[(k / static_cast<int>(kOkabeIto.size())) % 3];
}

// A coordinate with at most two decimals.
std::string num(double value) { return fixed_number(value, 2); }

// A tick value with as many decimals as its step needs.
std::string tick_label(double value, double step) {
  const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", std::min(decimals, 12), value);
  std::string s = text;
  if (s.find_first_not_of("-0.") == std::string::npos) s = "0";  // no "-0"
  return s;
}

struct Text {
  double x, y;                 // anchor point, on the baseline
  std::string text;            // UTF-8, escaped when written
  const char* anchor = "start";
  double font = kFont;
  bool bold = false;
  bool vertical = false;       // turned a quarter counter-clockwise about (x, y)
};

void text_element(std::string& out, const Text& t) {
  put(out, "<text x=\"", num(t.x), "\" y=\"", num(t.y), "\"");
  if (std::string_view(t.anchor) != "start") put(out, " text-anchor=\"", t.anchor, "\"");
  if (t.font != kFont) put(out, " font-size=\"", num(t.font), "\"");
  if (t.bold) put(out, " font-weight=\"bold\"");
  if (t.vertical) put(out, " transform=\"rotate(-90 ", num(t.x), " ", num(t.y), ")\"");
  put(out, ">", xml_text(t.text), "</text>\n");
}

void line(std::string& out, double x1, double y1, double x2, double y2) {
  put(out, "<line x1=\"", num(x1), "\" y1=\"", num(y1), "\" x2=\"", num(x2), "\" y2=\"", num(y2), "\"/>\n");
}

// A legend's lines: the node, its counts and its rules, breaking between
// rules where a line is full, and within a rule only when it is wider than a line.
std::vector<std::string> legend_lines(const TreeView& view, const ViewNode& leaf, double width) {
  std::vector<std::string> pieces{"Node " + std::to_string(leaf.id) + " (n = " + std::to_string(leaf.cases) +
                                  ", " + std::to_string(leaf.deaths) + (leaf.deaths == 1 ? " death" : " deaths") +
                                  "):"};
  const std::vector<std::string> path = rule_path(view, leaf.id);
  if (path.empty()) pieces.back() += " all cases";
  for (size_t k = 0; k < path.size(); ++k) pieces.push_back(path[k] + (k + 1 < path.size() ? "," : ""));
  std::vector<std::string> lines;
  for (const std::string& piece : pieces) {
    if (!lines.empty() && text_width_bound(lines.back() + " " + piece, kFont) <= width) {
      lines.back() += " " + piece;
      continue;
    }
    for (std::string& part : wrap_text(piece, kFont, width)) lines.push_back(std::move(part));
  }
  return lines;
}

}  // namespace

std::vector<double> round_ticks(double lo, double hi, int most) {
  most = std::max(most, 1);
  if (!(hi > lo)) hi = lo + std::max(1.0, std::fabs(lo));
  const double raw = (hi - lo) / most;
  double step = std::pow(10.0, std::floor(std::log10(raw)));
  // The smallest step of the 1-2-5 series that needs at most `most` intervals.
  for (int k = 0;; ++k) {
    const double candidate = step * (k % 3 == 0 ? 1 : k % 3 == 1 ? 2 : 5) * std::pow(10.0, k / 3);
    const double first = std::floor(lo / candidate + 1e-9);
    const double last = std::ceil(hi / candidate - 1e-9);
    if (last - first <= most) {
      std::vector<double> ticks;
      for (double i = first; i <= last; ++i) ticks.push_back(i * candidate);
      if (ticks.size() < 2) ticks.push_back((last + 1) * candidate);
      return ticks;
    }
  }
}

std::string km_panel_svg(const DataSet& data, const TreeRecord& record, const PictureOptions& options) {
  const TreeView view = tree_view(data, record);
  std::vector<const ViewNode*> leaves;
  for (const int p : view.leaves) leaves.push_back(&view.nodes[p]);
  const int n_leaves = static_cast<int>(leaves.size());

  // Cases of each leaf, for the numbers at risk.
  std::vector<int> leaf_index(record.nodes.size(), -1);
  for (int k = 0; k < n_leaves; ++k) leaf_index[leaves[k]->id] = k;
  std::vector<std::vector<float>> times(n_leaves);
  for (size_t c = 0; c < record.leaf_of_case.size(); ++c) {
    const int k = leaf_index[record.leaf_of_case[c]];
    if (k >= 0) times[k].push_back(data.y[0][c]);
  }
  for (std::vector<float>& t : times) std::sort(t.begin(), t.end());
  const auto at_risk = [&](int k, double t) {
    const auto first = std::lower_bound(times[k].begin(), times[k].end(), t,
                                        [](float a, double b) { return static_cast<double>(a) < b; });
    return static_cast<int>(times[k].end() - first);
  };

  // Left column: the y axis's title and labels, or the table's row labels.
  std::vector<std::string> row_labels;
  double row_label_width = 0;
  for (const ViewNode* leaf : leaves) {
    row_labels.push_back("Node " + std::to_string(leaf->id));
    row_label_width = std::max(row_label_width, text_width_bound(row_labels.back(), kFont));
  }
  // The first column of counts is centred on the axis's start.
  double widest_count = text_width_bound("0", kFont);
  for (const ViewNode* leaf : leaves)
    widest_count = std::max(widest_count, text_width_bound(std::to_string(leaf->cases), kFont));
  const double y_labels = kAxisFont + 6 + text_width_bound("1.0", kFont) + kTickLength + 3;
  const double plot_left = kPad + std::max(y_labels, kSample + 6 + row_label_width + 12 + widest_count / 2);

  // Time axis from 0 (or the smallest time, if negative) to the largest
  // time; as many round ticks as leave room for their labels and counts.
  const double start = std::min(0.0, static_cast<double>(view.min_time));
  std::vector<double> ticks;
  double plot_right = 0;
  std::vector<std::string> tick_labels;
  for (int most = kMostTicks;; --most) {
    ticks = round_ticks(start, view.max_time, most);
    const double step = ticks[1] - ticks[0];
    tick_labels.clear();
    double widest = widest_count;
    for (const double t : ticks) {
      tick_labels.push_back(tick_label(t, step));
      widest = std::max(widest, text_width_bound(tick_labels.back(), kFont));
    }
    plot_right = kWidth - std::max(kPad, widest / 2 + 4);
    const double spacing = (plot_right - plot_left) / static_cast<double>(ticks.size() - 1);
    if (spacing >= widest + 8 || most == 1) break;
  }
  const double lo = ticks.front(), hi = ticks.back();
  const double plot_top = kPad + kTitleFont + 12;
  const double plot_bottom = plot_top + kPlotHeight;
  const auto x_of = [&](double t) { return plot_left + (t - lo) / (hi - lo) * (plot_right - plot_left); };
  const auto y_of = [&](double s) { return plot_bottom - s * kPlotHeight; };

  std::vector<Text> texts;
  const std::string title = "Survival in the terminal nodes, method " + std::to_string(record.method) + " (" +
                            method_name(record.method) + ")";
  texts.push_back({kPad, kPad + kTitleFont, title, "start", kTitleFont, true});
  for (int k = 0; k <= 5; ++k) {
    const double s = k / 5.0;
    char label[8];
    std::snprintf(label, sizeof label, "%.1f", s);
    texts.push_back({plot_left - kTickLength - 3, y_of(s) + kFont * 0.35, label, "end"});
  }
  texts.push_back({kPad + kAxisFont, (plot_top + plot_bottom) / 2, "Survival probability", "middle", kAxisFont,
                   false, true});
  const double tick_baseline = plot_bottom + kTickLength + kFont + 2;
  for (size_t k = 0; k < ticks.size(); ++k) texts.push_back({x_of(ticks[k]), tick_baseline, tick_labels[k], "middle"});
  const double axis_title = tick_baseline + kAxisFont + 6;
  texts.push_back({(plot_left + plot_right) / 2, axis_title, "Time", "middle", kAxisFont});

  // Number-at-risk table: a row per leaf, a column per tick.
  const double table_top = axis_title + 22;
  texts.push_back({kPad, table_top, "Number at risk", "start", kFont, true});
  for (int k = 0; k < n_leaves; ++k) {
    const double y = table_top + kLine * (k + 1);
    texts.push_back({kPad + kSample + 6, y, row_labels[k]});
    // No column past the last time, where every count is 0.
    for (const double t : ticks)
      if (t <= view.max_time) texts.push_back({x_of(t), y, std::to_string(at_risk(k, t)), "middle"});
  }

  // Legend: each leaf's number, counts and path of rules, wrapped.
  double y = table_top + kLine * n_leaves + 24;
  std::vector<double> legend_rows;  // baseline of each leaf's first line
  const double legend_x = kPad + kSample + 6;
  for (int k = 0; k < n_leaves; ++k) {
    legend_rows.push_back(y);
    for (const std::string& line : legend_lines(view, *leaves[k], kWidth - kPad - legend_x)) {
      texts.push_back({legend_x, y, line});
      y += kLine;
    }
    y += 3;
  }
  const double height = std::ceil(y - kLine + kFont * 0.3 + kPad);

  std::string out;
  put(out, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"", num(kWidth), "\" height=\"", num(height),
      "\" viewBox=\"0 0 ", num(kWidth), " ", num(height), "\" font-family=\"", kFontFamily, "\" font-size=\"",
      num(kFont), "\" role=\"img\">\n");
  put(out, "<title>", xml_text(title), "</title>\n");
  put(out, "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n");

  // Grid.
  put(out, "<g stroke=\"#e3e3e3\" stroke-width=\"1\">\n");
  for (int k = 1; k <= 5; ++k) line(out, plot_left, y_of(k / 5.0), plot_right, y_of(k / 5.0));
  for (size_t k = 1; k < ticks.size(); ++k) line(out, x_of(ticks[k]), plot_top, x_of(ticks[k]), plot_bottom);
  put(out, "</g>\n");

  // The bands under every curve, lightly, so that where they overlap the curves still read.
  if (options.bands) {
    for (int k = 0; k < n_leaves; ++k) {
      const std::string band = km_band_path(leaves[k]->km, start, x_of, y_of, *options.bands, kCurve);
      if (!band.empty())
        put(out, "<path class=\"band\" d=\"", band, "\" fill=\"", series_colour(k), "\" fill-opacity=\"",
            fixed_number(std::min(0.15, 0.6 / n_leaves), 3), "\"/>\n");
    }
  }

  // Curves and censoring marks, one group per leaf.
  for (int k = 0; k < n_leaves; ++k) {
    const ViewNode& leaf = *leaves[k];
    const KmCurve& km = leaf.km;
    put(out, "<g fill=\"none\" stroke=\"", series_colour(k), "\" stroke-width=\"2\"", dash_attribute(k), ">\n");
    put(out, "<title>Node ", std::to_string(leaf.id), "</title>\n");
    // Curve steps less than a quarter pixel apart are drawn as one drop, and
    // marks less than half a pixel apart as one, so that the curves of a large
    // data set cost no more than the panel's width.
    put(out, "<path d=\"", km_step_path(km, start, x_of, y_of, kCurve), "\"/>\n");
    const std::string marks = censor_mark_path(km, leaf.censored, x_of, y_of, 4, kCurve);
    if (!marks.empty()) put(out, "<path d=\"", marks, "\" stroke-width=\"1.5\" stroke-dasharray=\"none\"/>\n");
    put(out, "</g>\n");
  }

  // Axes and ticks.
  put(out, "<g stroke=\"#333333\" stroke-width=\"1\" fill=\"none\">\n");
  put(out, "<path d=\"M", num(plot_left), " ", num(plot_top), "V", num(plot_bottom), "H", num(plot_right), "\"/>\n");
  put(out, "<path d=\"");
  for (int k = 0; k <= 5; ++k) put(out, "M", num(plot_left), " ", num(y_of(k / 5.0)), "h", num(-kTickLength));
  for (const double t : ticks) put(out, "M", num(x_of(t)), " ", num(plot_bottom), "v", num(kTickLength));
  put(out, "\"/>\n</g>\n");

  // Line samples of the table's rows and of the legend.
  for (int k = 0; k < n_leaves; ++k) {
    for (const double row : {table_top + kLine * (k + 1), legend_rows[k]}) {
      const double sy = row - kFont * 0.35;
      put(out, "<line x1=\"", num(kPad), "\" y1=\"", num(sy), "\" x2=\"", num(kPad + kSample), "\" y2=\"", num(sy),
          "\" stroke=\"", series_colour(k), "\" stroke-width=\"2\"", dash_attribute(k), "/>\n");
    }
  }

  put(out, "<g fill=\"#000000\">\n");
  for (const Text& t : texts) text_element(out, t);
  put(out, "</g>\n</svg>\n");
  return out;
}

}  // namespace oxlan
