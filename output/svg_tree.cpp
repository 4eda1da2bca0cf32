// Layout and drawing of the tree picture. Sizes are in CSS px; every text box
// is as wide as the width bound of its text, and every container is sized
// from the boxes it holds before anything is placed.
#include "output/svg_tree.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <optional>

#include "output/cut_label.h"
#include "output/svg_curve.h"
#include "output/svg_text.h"

namespace oxlan {

namespace {

constexpr double kMargin = 12;      // around the figure
constexpr double kPad = 4;          // inside node, leaf and label boxes
constexpr double kSmallFont = kMinFontPx;  // ids, counts, ticks, captions
constexpr double kDrop = 10;
constexpr double kSwatch = 5, kSwatchWidth = 28;  // a terminal node's colour bar, in the boxes style        // from a parent's box down to the bar over its daughters
constexpr double kLabelGap = 4;     // from the bar down to a rule's label
constexpr double kRowGap = 10;      // from the lowest label down to the next row
constexpr double kTickLength = 3;
// The curve keeps clear of the plot's frame, so that the line and its marks
// at survival 1 and 0 stay inside it.
constexpr double kInsetX = 3, kInsetY = 4;
// Coordinates to 0.1 px; curve steps closer than this merged, as in the panel.
constexpr CurveDrawing kCurve{1, 0.25};

// The styles of the figure, from the roomiest to the most compact; a figure
// takes the first that fits its size at a legible scale. Fields: gap; title,
// name and rule fonts; wrap width; plot width and height; compact, boxes,
// stagger, terse.
constexpr TreeStyle kStyles[] = {
    // Plots large enough for early drops to read as steps.
    {16, 14, 12, 11, 180, 160, 100, false, false, false},
    {16, 14, 12, 11, 180, 112, 72, false, false, false},
    // Small plots; counts and rules in narrow columns.
    {8, 12, 10, 10, 96, 76, 50, true, false, false},
    {8, 12, 10, 10, 80, 76, 50, true, false, true},
    {6, 12, 10, 10, 80, 64, 40, true, false, true},
    // Terminal nodes as boxes (their curves are the panel's), in one row, then two.
    {6, 12, 10, 10, 80, 0, 0, true, true, false},
    {6, 12, 10, 10, 72, 0, 0, true, true, true},
    {4, 12, 10, 10, 90, 0, 0, true, true, true, true},
};
// Leaf plots as wide trees had them before figures were fitted to a size.
constexpr size_t kMostLargePlots = 12;

double plot_x(double plot_left, double plot_width, double from, double to, double t) {
  return plot_left + kInsetX + (plot_width - 2 * kInsetX) * (t - from) / (to - from);
}
double plot_y(double plot_top, double plot_height, double s) {
  return plot_top + kInsetY + (plot_height - 2 * kInsetY) * (1 - s);
}

double line_height(double font) { return std::ceil(font * 1.25); }

std::string band_note(const ConfBand& band) {
  return " Shaded: the " + fixed_number(100 * band.level, 2) + "% pointwise confidence band (Greenwood, " +
         conf_type_name(band.type) + ").";
}

std::string figure_title(const TreeView& view) {
  const size_t count = view.nodes.size();
  return "method " + std::to_string(view.method) + " (" + method_name(view.method) + "): pruned tree, " +
         std::to_string(count) + (count == 1 ? " node, " : " nodes, ") + std::to_string(view.leaves.size()) +
         " terminal";
}

struct Line {
  std::string text;
  double font;
};

double lines_width(const std::vector<Line>& lines) {
  double width = 0;
  for (const Line& line : lines) width = std::max(width, text_width_bound(line.text, line.font));
  return width;
}

double lines_height(const std::vector<Line>& lines) {
  double height = 0;
  for (const Line& line : lines) height += line_height(line.font);
  return height;
}

void add_wrapped(std::vector<Line>& lines, const std::string& text, double font, double max_width) {
  for (std::string& piece : wrap_text(text, font, max_width)) lines.push_back({std::move(piece), font});
}

// The counts on one line, or, where that is wider than `width`, one count a line.
void add_counts(std::vector<Line>& lines, const ViewNode& v, bool compact, double width) {
  const std::string n = "n = " + std::to_string(v.cases);
  const std::string d = (compact ? "d = " : "deaths = ") + std::to_string(v.deaths);
  if (text_width_bound(n + ", " + d, kSmallFont) <= width) {
    lines.push_back({n + ", " + d, kSmallFont});
  } else {
    lines.push_back({n, kSmallFont});
    lines.push_back({d, kSmallFont});
  }
}

// The split's log-rank chi-square, as partykit shows a split's p-value.
std::string chi_square_text(const ViewNode& v) { return "\u03C7\u00B2 = " + fixed_number(v.lrank, 1); }

std::string median_text(const ViewNode& v) {
  return v.km.median ? "median " + shortest_decimal(*v.km.median) : std::string("median ") + kMedianNotReached;
}

// Round tick times from 0 (or the axis start) to the end: steps of 1, 2, 2.5
// or 5 times a power of ten, as many as fit under the plot with their labels
// apart, and no two labels alike once printed with the report's two decimals.
// Unlike the panel's round_ticks, the ticks stay within the axis, which ends
// at the largest time (the caption names it), and at most six fit a small plot.
std::vector<double> time_ticks(double from, double to, double plot_width) {
  const double span = to - from;
  for (double step_base = std::pow(10.0, std::floor(std::log10(span)) - 1);; step_base *= 10) {
    for (const double m : {1.0, 2.0, 2.5, 5.0}) {
      const double step = step_base * m;
      std::vector<double> ticks;
      for (double t = std::ceil(from / step) * step; t <= to + step * 1e-9; t += step) ticks.push_back(t);
      double widest = 0;
      bool distinct = true;
      for (size_t k = 0; k < ticks.size(); ++k) {
        const std::string label = report_number(ticks[k]);
        widest = std::max(widest, text_width_bound(label, kSmallFont));
        if (k > 0 && label == report_number(ticks[k - 1])) distinct = false;
      }
      const double spacing = ticks.size() > 1 ? (plot_width - 2 * kInsetX) * step / span : plot_width;
      if (ticks.size() <= 6 && distinct && spacing >= widest + 6) return ticks;
    }
  }
}

// The horizontal reach of a subtree, per level, from its root's centre.
struct Extent {
  std::vector<double> lo, hi;
  explicit Extent(int levels) : lo(levels, HUGE_VAL), hi(levels, -HUGE_VAL) {}
  bool used(int level) const { return lo[level] <= hi[level]; }
  void add(int level, double from, double to) {
    lo[level] = std::min(lo[level], from);
    hi[level] = std::max(hi[level], to);
  }
  void merge(const Extent& other, double shift) {
    for (size_t level = 0; level < lo.size(); ++level) {
      if (other.used(static_cast<int>(level))) add(static_cast<int>(level), other.lo[level] + shift, other.hi[level] + shift);
    }
  }
};

class Builder {
 public:
  // `caption` false: a part of a figure, whose caption stands under the other part.
  Builder(const TreeView& view, const TreeStyle& style, std::string title, bool caption = true,
          std::string note = {})
      : view_(view), style_(style), title_(std::move(title)), caption_(caption), note_(std::move(note)) {}

  TreeLayout build();

 private:
  int add(PlacedBox box) {
    layout_.boxes.push_back(std::move(box));
    return static_cast<int>(layout_.boxes.size()) - 1;
  }
  // Lines centred in a column of the given width, from `top`, inside box `inside`.
  double add_lines(const std::vector<Line>& lines, double centre, double top, int inside, int node);
  void add_text(const std::string& text, double font, double x, double y, int inside, int node,
                PlacedBox::Kind kind = PlacedBox::Kind::text) {
    add({kind, node, inside, x, y, text_width_bound(text, font), line_height(font), text, font, false});
  }

  const TreeView& view_;
  const TreeStyle& style_;
  std::string title_;
  bool caption_;
  std::string note_;  // a sentence that ends the caption, when the plots show more
  TreeLayout layout_;
};

double Builder::add_lines(const std::vector<Line>& lines, double centre, double top, int inside, int node) {
  for (const Line& line : lines) {
    add_text(line.text, line.font, centre - text_width_bound(line.text, line.font) / 2, top, inside, node);
    top += line_height(line.font);
  }
  return top;
}

TreeLayout Builder::build() {
  const std::vector<ViewNode>& nodes = view_.nodes;
  const int count = static_cast<int>(nodes.size());
  int ids = 0;
  for (const ViewNode& node : nodes) ids = std::max(ids, node.id + 1);
  std::vector<int> position(ids + 1, -1);
  for (int p = 0; p < count; ++p) position[nodes[p].id] = p;

  // Time axis shared by every plot.
  layout_.time_from = std::min(0.0, static_cast<double>(view_.min_time));
  layout_.time_to = std::max(static_cast<double>(view_.max_time), layout_.time_from);
  if (layout_.time_to <= layout_.time_from) layout_.time_to = layout_.time_from + 1;
  const bool plots = !style_.boxes;
  // Compact styles close the rows up.
  const double drop = style_.terse ? 4 : style_.compact ? 6 : kDrop, label_gap = style_.compact ? 2 : kLabelGap,
               row_gap = style_.terse ? 4 : style_.compact ? 6 : kRowGap;
  struct {
    double width, height;
  } const plot{style_.plot_width, style_.plot_height};
  if (plots) layout_.ticks = time_ticks(layout_.time_from, layout_.time_to, plot.width);
  double tick_overhang = 0;  // how far a tick label may reach beyond the plot's sides
  for (const double t : layout_.ticks)
    tick_overhang = std::max(tick_overhang, text_width_bound(report_number(t), kSmallFont) / 2);

  // Contents and sizes of every box, before placing any.
  std::vector<std::vector<Line>> node_lines(count), rule_lines(count), leaf_lines(count);
  std::vector<double> box_width(count), box_height(count), rule_width(count), rule_height(count);
  const double leaf_top_lines = line_height(kSmallFont);  // the leaf's number above its plot
  const double leaf_plot_block = plots ? plot.height + line_height(kSmallFont) : kSwatch + 2;  // plot and tick labels, or the colour swatch
  for (int p = 0; p < count; ++p) {
    const ViewNode& v = nodes[p];
    if (v.left >= 0) {
      std::vector<Line>& lines = node_lines[p];
      if (style_.terse) {
        add_wrapped(lines, "node " + std::to_string(v.id) + ": " + v.covariate, style_.name_font, style_.wrap_width);
        add_counts(lines, v, true, style_.wrap_width);
      } else {
        if (style_.compact) {
          add_wrapped(lines, "node " + std::to_string(v.id) + ": " + v.covariate, style_.name_font, style_.wrap_width);
        } else {
          lines.push_back({"node " + std::to_string(v.id), kSmallFont});
          add_wrapped(lines, v.covariate, style_.name_font, style_.wrap_width);
        }
        add_counts(lines, v, style_.compact, style_.wrap_width);
        lines.push_back({chi_square_text(v), kSmallFont});
      }
      box_width[p] = lines_width(lines) + 2 * kPad;
      box_height[p] = lines_height(lines) + 2 * kPad;
    } else if (v.continued) {
      leaf_lines[p] = {{"n = " + std::to_string(v.cases), kSmallFont}, {"continued", kSmallFont},
                       {"on the right", kSmallFont}};
      box_width[p] = std::max(lines_width(leaf_lines[p]), text_width_bound("node " + std::to_string(v.id), kSmallFont)) +
                     2 * kPad;
      box_height[p] = leaf_top_lines + lines_height(leaf_lines[p]) + 2 * kPad;
    } else {
      std::vector<Line>& lines = leaf_lines[p];
      lines.push_back({"n = " + std::to_string(v.cases), kSmallFont});
      lines.push_back({(style_.compact ? "d = " : "deaths = ") + std::to_string(v.deaths), kSmallFont});
      if (style_.compact) {  // narrow: the median's value under its name
        lines.push_back({"median", kSmallFont});
        lines.push_back({v.km.median ? shortest_decimal(*v.km.median) : kMedianNotReached, kSmallFont});
      } else {
        lines.push_back({median_text(v), kSmallFont});
      }
      // Every plot has tick labels, which may reach beyond its sides.
      box_width[p] = std::max({lines_width(lines), plots ? plot.width + 2 * tick_overhang : kSwatchWidth,
                               text_width_bound("node " + std::to_string(v.id), kSmallFont)}) + 2 * kPad;
      box_height[p] = leaf_top_lines + leaf_plot_block + lines_height(lines) + 2 * kPad;
    }
    if (v.parent >= 0) {
      add_wrapped(rule_lines[p], v.rule, style_.rule_font, style_.wrap_width);
      rule_width[p] = lines_width(rule_lines[p]) + 2 * kPad;
      rule_height[p] = lines_height(rule_lines[p]) + kPad;
    }
  }

  // The y axis's labels, left of the first plot.
  const double axis_title_width = line_height(kSmallFont);
  double tick_label_width = 0;
  for (const char* s : {"0", "0.5", "1"}) tick_label_width = std::max(tick_label_width, text_width_bound(s, kSmallFont));
  const double axis_width =
      plots ? std::max(axis_title_width + 2 + tick_label_width, text_width_bound("time", kSmallFont)) + 4 : 0;

  // Columns: each inner node midway between its daughters' subtrees, which
  // stand side by side as close as they can while, level by level, their
  // boxes, labels and edge lines keep style_.gap apart. Levels: 2d the row of the
  // inner nodes of depth d, 2d + 1 the band of their edges' labels, 2 * depths
  // the row of the terminal nodes.
  int depths = 0;
  for (const ViewNode& v : nodes) {
    if (v.left >= 0) depths = std::max(depths, v.depth + 1);
  }
  // Staggered, every second terminal node stands in a second row, a level lower.
  const int leaf_level = 2 * depths;
  const int last_level = leaf_level + (style_.stagger ? 1 : 0);
  std::vector<int> leaf_row(count, 0);
  for (size_t k = 0; k < view_.leaves.size(); ++k) leaf_row[view_.leaves[k]] = style_.stagger ? static_cast<int>(k % 2) : 0;
  const auto level_of = [&](int p) { return nodes[p].left >= 0 ? 2 * nodes[p].depth : leaf_level + leaf_row[p]; };
  // Staggered, a terminal node's rule stands on it, in its row, rather than in
  // its parent's band, where the rules of all the terminal nodes would stand side by side.
  const auto attached = [&](int p) { return style_.stagger && nodes[p].left < 0 && nodes[p].parent >= 0; };
  std::vector<double> offset(count, 0.0);  // a daughter's centre from its parent's
  const std::function<Extent(int)> place = [&](int p) {
    Extent extent(last_level + 1);
    const ViewNode& v = nodes[p];
    if (v.left >= 0) {
      const int l = position[v.left], r = position[v.right];
      const Extent left = place(l), right = place(r);
      double apart = 0;
      for (int level = 0; level <= last_level; ++level) {
        if (left.used(level) && right.used(level)) apart = std::max(apart, left.hi[level] - right.lo[level] + style_.gap);
      }
      offset[l] = -apart / 2, offset[r] = apart / 2;
      extent.merge(left, offset[l]);
      extent.merge(right, offset[r]);
      extent.add(level_of(p) + 1, offset[l], offset[r]);  // the bar over the daughters
    }
    extent.add(level_of(p), -box_width[p] / 2, box_width[p] / 2);
    if (v.parent >= 0) {
      // The edge from the parent's bar: its label in the parent's band, then
      // its line down through the levels between.
      const int band = 2 * nodes[position[v.parent]].depth + 1;
      if (attached(p)) {
        extent.add(level_of(p), -rule_width[p] / 2, rule_width[p] / 2);
        for (int level = band; level < level_of(p); ++level) extent.add(level, 0, 0);
      } else {
        extent.add(band, -rule_width[p] / 2, rule_width[p] / 2);
        for (int level = band + 1; level < level_of(p); ++level) extent.add(level, 0, 0);
      }
    }
    return extent;
  };
  std::vector<double> centre(count, 0.0);
  const Extent tree = count > 0 ? place(0) : Extent(1);
  for (int p = 1; p < count; ++p) centre[p] = centre[position[nodes[p].parent]] + offset[p];
  // Shift right to the margin, leaving room for the y axis left of the first terminal node.
  double shift = 0;
  for (int level = 0; level <= last_level; ++level) {
    if (tree.used(level)) shift = std::max(shift, kMargin - tree.lo[level]);
  }
  if (!view_.leaves.empty()) {
    const int first = view_.leaves.front();
    shift = std::max(shift, kMargin + axis_width - (centre[first] - box_width[first] / 2) + style_.gap / 2);
  }
  for (double& x : centre) x += shift;
  double columns_right = 0;
  for (int level = 0; level <= last_level; ++level) {
    if (tree.used(level)) columns_right = std::max(columns_right, tree.hi[level] + shift);
  }
  const double columns_width = columns_right - kMargin - axis_width;

  // Title, then one row per depth of inner nodes, each followed by the band of its edges' labels.
  double y = kMargin;
  add_text(title_, style_.title_font, kMargin, y, -1, -1, PlacedBox::Kind::title);
  y += line_height(style_.title_font) + 8;

  std::vector<double> row_top(depths), bar(depths);
  for (int d = 0; d < depths; ++d) {
    double row_height = 0, band = 0;
    for (int p = 0; p < count; ++p) {
      if (nodes[p].left < 0 || nodes[p].depth != d) continue;
      row_height = std::max(row_height, box_height[p]);
      for (const int d : {position[nodes[p].left], position[nodes[p].right]})
        if (!attached(d)) band = std::max(band, rule_height[d]);
    }
    row_top[d] = y;
    bar[d] = y + row_height + drop;
    y = bar[d] + label_gap + band + row_gap;
  }
  const double leaf_top = y;
  const auto label_above = [&](int p) { return attached(p) ? rule_height[p] : 0.0; };
  double first_row_height = 0;
  for (const int p : view_.leaves)
    if (leaf_row[p] == 0) first_row_height = std::max(first_row_height, label_above(p) + box_height[p]);
  const double second_row_top = leaf_top + first_row_height + row_gap;

  std::vector<double> top(count);
  for (int p = 0; p < count; ++p)
    top[p] = nodes[p].left >= 0 ? row_top[nodes[p].depth]
                                : (leaf_row[p] == 0 ? leaf_top : second_row_top) + label_above(p);

  // Inner nodes and their texts.
  for (int p = 0; p < count; ++p) {
    if (nodes[p].left < 0) continue;
    const int box = add({PlacedBox::Kind::node, nodes[p].id, -1, centre[p] - box_width[p] / 2, top[p], box_width[p],
                         box_height[p], "", 0, false});
    add_lines(node_lines[p], centre[p], top[p] + kPad, box, nodes[p].id);
  }

  // Edges and their labels.
  for (int p = 0; p < count; ++p) {
    const ViewNode& v = nodes[p];
    if (v.left < 0) continue;
    const double bar_y = bar[v.depth];
    const int l = position[v.left], r = position[v.right];
    layout_.edges.push_back({v.id, centre[p], top[p] + box_height[p], centre[p], bar_y});
    layout_.edges.push_back({v.id, centre[l], bar_y, centre[r], bar_y});
    for (const int d : {l, r}) {
      const double label_top = attached(d) ? top[d] - rule_height[d] : bar_y + label_gap;
      layout_.edges.push_back({v.id, centre[d], bar_y, centre[d], attached(d) ? label_top : top[d]});
      const int box = add({PlacedBox::Kind::rule, nodes[d].id, -1, centre[d] - rule_width[d] / 2, label_top,
                           rule_width[d], rule_height[d], "", 0, false});
      add_lines(rule_lines[d], centre[d], label_top + kPad / 2, box, nodes[d].id);
    }
  }

  // Terminal nodes: number, plot, its tick labels, counts and median; the y axis by the first.
  double leaf_bottom = leaf_top;
  bool axis_drawn = false;
  for (size_t k = 0; k < view_.leaves.size(); ++k) {
    const int p = view_.leaves[k];
    const int id = nodes[p].id;
    const double left = centre[p] - box_width[p] / 2;
    const int block = add({PlacedBox::Kind::leaf, id, -1, left, top[p], box_width[p], box_height[p], "", 0, false});
    leaf_bottom = std::max(leaf_bottom, top[p] + box_height[p]);
    double line_y = top[p] + kPad;
    line_y = add_lines({{"node " + std::to_string(id), kSmallFont}}, centre[p], line_y, block, id);
    if (nodes[p].continued) {
      add_lines(leaf_lines[p], centre[p], line_y, block, id);
      continue;
    }
    if (!plots) {
      add({PlacedBox::Kind::swatch, id, block, centre[p] - kSwatchWidth / 2, line_y + 1, kSwatchWidth, kSwatch, "", 0,
           false});
      add_lines(leaf_lines[p], centre[p], line_y + kSwatch + 2, block, id);
      continue;
    }
    const double plot_left = centre[p] - plot.width / 2;
    add({PlacedBox::Kind::plot, id, block, plot_left, line_y, plot.width, plot.height, "", 0, false});
    const double plot_bottom = line_y + plot.height;
    for (const double t : layout_.ticks) {
      const std::string text = report_number(t);
      const double x = plot_x(plot_left, plot.width, layout_.time_from, layout_.time_to, t);
      add_text(text, kSmallFont, x - text_width_bound(text, kSmallFont) / 2, plot_bottom, block, id);
    }
    if (!axis_drawn) {
      axis_drawn = true;
      // The y axis, once, left of this plot; the time axis's name left of its tick labels.
      const double right = left - 2;
      const struct {
        const char* text;
        double s;
      } marks[] = {{"1", 1.0}, {"0.5", 0.5}, {"0", 0.0}};
      for (const auto& mark : marks) {
        const double w = text_width_bound(mark.text, kSmallFont);
        const double h = line_height(kSmallFont);
        double mid = plot_y(line_y, plot.height, mark.s);
        mid = std::clamp(mid, line_y + h / 2, plot_bottom - h / 2);  // the end labels stay level with the plot
        add_text(mark.text, kSmallFont, right - w, mid - h / 2, -1, -1, PlacedBox::Kind::axis);
      }
      const double title_height = text_width_bound("survival", kSmallFont);
      add({PlacedBox::Kind::axis, -1, -1, right - tick_label_width - 2 - axis_title_width,
           line_y + plot.height / 2 - title_height / 2, axis_title_width, title_height, "survival", kSmallFont, true});
      add_text("time", kSmallFont, right - text_width_bound("time", kSmallFont), plot_bottom, -1, -1,
               PlacedBox::Kind::axis);
    }
    add_lines(leaf_lines[p], centre[p], plot_bottom + line_height(kSmallFont), block, id);
  }

  // What the plots show, under them, wrapped to the figure's width.
  const double content_width = std::max(axis_width + columns_width, 320.0);
  const std::string counts = style_.compact ? "n = cases, d = deaths (cases with an event)"
                                            : "n = cases, deaths = cases with an event";
  const std::string caption =
      plots ? "Terminal nodes: Kaplan-Meier estimate of survival (0 to 1) against time (" +
                  report_number(layout_.time_from) + " to " + report_number(layout_.time_to) +
                  "), the same axes in every plot; ticks on a curve mark censored cases. " + counts +
                  ", median = Kaplan-Meier median survival time." + note_
            : "Terminal nodes: " + counts + ", median = Kaplan-Meier median survival time; the colour bar is the "
              "node's curve in the Kaplan-Meier panel." +
                  (style_.terse ? " Each split's log-rank chi-square is in the tables." : "");
  y = leaf_bottom + 8;
  for (const std::string& line : wrap_text(caption, kSmallFont, content_width)) {
    if (!caption_) break;
    add_text(line, kSmallFont, kMargin, y, -1, -1, PlacedBox::Kind::caption);
    y += line_height(kSmallFont);
  }

  double right = kMargin + content_width;
  for (const PlacedBox& box : layout_.boxes) right = std::max(right, box.x + box.width);
  layout_.width = std::ceil(right + kMargin);
  layout_.height = std::ceil(y + kMargin);
  return layout_;
}

// Coordinates with one decimal, without a trailing ".0".
std::string num(double value) { return fixed_number(value, 1); }

// Appends a path command with its numbers, e.g. "M12 30" or "V48.5".
void cmd(std::string& d, char c, double a) {
  d += c;
  d += num(a);
}
void cmd(std::string& d, char c, double a, double b) {
  cmd(d, c, a);
  d += ' ';
  d += num(b);
}

// A line centred in its box, or from its left side (`start`).
void write_text(std::string& out, const PlacedBox& box, const char* fill = nullptr, bool start = false) {
  const double cx = box.x + box.width / 2, cy = box.y + box.height / 2;
  // The baseline that centres a line's ascent and descent in its box.
  const double shift = 0.345 * box.font_px;
  out += "<text x=\"" + num(start ? box.x : cx) + "\" y=\"" + num(cy + shift) + "\" font-size=\"" +
         num(box.font_px) + "\"";
  if (start) out += " text-anchor=\"start\"";
  if (box.vertical) out += " transform=\"rotate(-90 " + num(cx) + " " + num(cy) + ")\"";
  if (fill != nullptr) out += std::string(" fill=\"") + fill + "\"";
  out += '>';
  out += xml_text(box.text);
  out += "</text>\n";
}

void write_plot(std::string& out, const TreeLayout& layout, const PlacedBox& plot, const ViewNode& leaf,
                const char* colour, const std::optional<ConfBand>& bands) {
  const auto x_of = [&](double t) { return plot_x(plot.x, plot.width, layout.time_from, layout.time_to, t); };
  const auto y_of = [&](double s) { return plot_y(plot.y, plot.height, s); };
  const double bottom = plot.y + plot.height;
  out += "<g class=\"plot\">\n<rect x=\"" + num(plot.x) + "\" y=\"" + num(plot.y) + "\" width=\"" + num(plot.width) +
         "\" height=\"" + num(plot.height) + "\" fill=\"none\" stroke=\"#999\"/>\n";
  std::string grid;
  cmd(grid, 'M', plot.x, y_of(0.5)), cmd(grid, 'H', plot.x + plot.width);
  out += "<path d=\"" + grid + "\" stroke=\"#ccc\" stroke-dasharray=\"3 3\"/>\n";
  std::string ticks;
  for (const double t : layout.ticks) cmd(ticks, 'M', x_of(t), bottom), cmd(ticks, 'v', -kTickLength);
  for (const double s : {0.0, 0.5, 1.0}) cmd(ticks, 'M', plot.x, y_of(s)), cmd(ticks, 'h', kTickLength);
  out += "<path d=\"" + ticks + "\" stroke=\"#999\"/>\n";
  if (leaf.cases > 0) {
    const KmCurve& km = leaf.km;
    const double start = std::max(0.0, layout.time_from);
    if (bands) {
      const std::string band = km_band_path(km, start, x_of, y_of, *bands, kCurve);
      if (!band.empty()) out += "<path class=\"band\" d=\"" + band + "\" fill=\"" + colour + "\" fill-opacity=\"0.18\" stroke=\"none\"/>\n";
    }
    const std::string d = km_step_path(km, start, x_of, y_of, kCurve);
    out += "<path d=\"" + d + "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"1.5\"/>\n";
    const std::string marks = censor_mark_path(km, leaf.censored, x_of, y_of, 3, kCurve);
    if (!marks.empty()) out += "<path d=\"" + marks + "\" stroke=\"" + std::string(colour) + "\"/>\n";
  }
  out += "</g>\n";
}

// The terminal nodes of `view`'s nodes from left to right, as positions.
std::vector<int> leaves_in_order(const std::vector<ViewNode>& nodes) {
  std::vector<int> position;
  for (size_t p = 0; p < nodes.size(); ++p) {
    if (nodes[p].id >= static_cast<int>(position.size())) position.resize(nodes[p].id + 1, -1);
    position[nodes[p].id] = static_cast<int>(p);
  }
  std::vector<int> leaves, stack;
  if (!nodes.empty()) stack.push_back(nodes.front().id);
  while (!stack.empty()) {
    const int p = position[stack.back()];
    stack.pop_back();
    if (nodes[p].left < 0) {
      leaves.push_back(p);
    } else {
      stack.push_back(nodes[p].right);
      stack.push_back(nodes[p].left);
    }
  }
  return leaves;
}

// The figure of `view` with the subtree of node `cut` drawn apart, right of
// the rest, where a box stands for it; both on the same time axis.
TreeLayout split_layout(const TreeView& view, int cut, const TreeStyle& style, const std::string& note) {
  std::vector<bool> below(view.nodes.size(), false);  // in cut's subtree, cut included
  for (size_t p = 0; p < view.nodes.size(); ++p) {
    const ViewNode& v = view.nodes[p];
    below[p] = v.id == cut || (v.parent >= 0 && below[&view.node(v.parent) - view.nodes.data()]);
  }
  TreeView rest = view, part = view;
  rest.nodes.clear(), part.nodes.clear();
  const int depth = view.node(cut).depth;
  for (size_t p = 0; p < view.nodes.size(); ++p) {
    ViewNode v = view.nodes[p];
    if (v.id == cut) {
      ViewNode stub = v;
      stub.left = stub.right = -1;
      stub.continued = true;
      rest.nodes.push_back(stub);
      v.parent = -1, v.rule.clear(), v.rule_key.clear();
    }
    if (!below[p]) {
      rest.nodes.push_back(v);
    } else {
      v.depth -= depth;
      part.nodes.push_back(std::move(v));
    }
  }
  rest.leaves = leaves_in_order(rest.nodes);
  part.leaves = leaves_in_order(part.nodes);
  TreeLayout layout = Builder(rest, style, figure_title(view), true, note).build();
  const TreeLayout right = Builder(part, style, "node " + std::to_string(cut) + ", continued", false).build();
  const double dx = layout.width - kMargin;
  const int first = static_cast<int>(layout.boxes.size());
  for (PlacedBox box : right.boxes) {
    box.x += dx;
    if (box.inside >= 0) box.inside += first;
    layout.boxes.push_back(std::move(box));
  }
  for (Segment s : right.edges) {
    s.x1 += dx, s.x2 += dx;
    layout.edges.push_back(s);
  }
  layout.width = dx + right.width;
  layout.height = std::max(layout.height, right.height);
  return layout;
}

}  // namespace

TreeLayout tree_layout(const TreeView& view) {
  return Builder(view, kStyles[view.leaves.size() <= kMostLargePlots ? 0 : 1], figure_title(view)).build();
}

TreeLayout tree_layout(const TreeView& view, const FigureSize& size, const std::string& note) {
  const double width = size.width_in * 96, height = size.height_in * 96;
  const double least = kMinPrintPx / kSmallFont;  // the smallest scale that keeps every text legible
  const auto fitted = [&](TreeLayout layout, size_t style) {
    layout.style = static_cast<int>(style);
    layout.scale = std::min({1.0, width / layout.width, height / layout.height});
    return layout;
  };
  TreeLayout layout;
  for (size_t k = 0; k < std::size(kStyles); ++k) {
    layout = fitted(Builder(view, kStyles[k], figure_title(view), true, note).build(), k);
    if (layout.scale >= least) return layout;
    // Too tall: a deep subtree drawn beside the rest, the one that leaves the figure largest.
    if (layout.height * least <= height) continue;
    std::optional<TreeLayout> best;
    for (const ViewNode& v : view.nodes) {
      if (v.parent < 0 || v.left < 0) continue;
      TreeLayout split = fitted(split_layout(view, v.id, kStyles[k], note), k);
      if (split.scale >= least && (!best || split.scale > best->scale)) best = std::move(split);
    }
    if (best) return *best;
  }
  layout.scale = least;
  return layout;
}

std::string tree_svg(const TreeView& view, const PictureOptions& options) {
  const TreeLayout layout = tree_layout(view, options.figure, options.bands ? band_note(*options.bands) : "");
  int ids = 0;
  for (const ViewNode& node : view.nodes) ids = std::max(ids, node.id + 1);
  std::vector<int> leaf_rank(ids + 1, 0);
  for (size_t k = 0; k < view.leaves.size(); ++k) leaf_rank[view.nodes[view.leaves[k]].id] = static_cast<int>(k);

  std::string out;
  const std::string w = num(layout.width), h = num(layout.height);
  // The size it prints at; the drawing keeps the layout's coordinates.
  const std::string shown_w = fixed_number(layout.width * layout.scale, 2), shown_h = fixed_number(layout.height * layout.scale, 2);
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + shown_w + "\" height=\"" + shown_h + "\" viewBox=\"0 0 " +
         w + " " + h + "\" font-family=\"" + kFontFamily + "\" text-anchor=\"middle\">\n";
  out += "<title>" + xml_text("Pruned tree of method " + std::to_string(view.method) + " (" +
                              method_name(view.method) + ")") + "</title>\n";
  out += "<rect width=\"" + w + "\" height=\"" + h + "\" fill=\"white\"/>\n";

  std::string lines;
  for (const Segment& s : layout.edges) {
    cmd(lines, 'M', s.x1, s.y1);
    s.x1 == s.x2 ? cmd(lines, 'V', s.y2) : cmd(lines, 'H', s.x2);
  }
  if (!lines.empty()) out += "<path d=\"" + lines + "\" fill=\"none\" stroke=\"#444\"/>\n";

  for (const PlacedBox& box : layout.boxes) {
    const std::string rect = "<rect x=\"" + num(box.x) + "\" y=\"" + num(box.y) + "\" width=\"" + num(box.width) +
                             "\" height=\"" + num(box.height) + "\"";
    switch (box.kind) {
      case PlacedBox::Kind::node:
        out += rect + " rx=\"4\" fill=\"#f2f2f2\" stroke=\"#444\"/>\n";
        break;
      case PlacedBox::Kind::leaf: {
        // A browser shows the node's path of rules when the pointer rests on it.
        std::string path;
        for (const std::string& rule : rule_path(view, box.node)) path += (path.empty() ? "" : ", ") + rule;
        out += rect + " fill=\"white\" stroke=\"#444\"><title>" +
               xml_text("node " + std::to_string(box.node) + (path.empty() ? "" : ": " + path)) + "</title></rect>\n";
        break;
      }
      case PlacedBox::Kind::rule:
        out += rect + " fill=\"white\"/>\n";
        break;
      case PlacedBox::Kind::swatch:
        out += rect + " fill=\"" + series_colour(leaf_rank[box.node]) + "\"/>\n";
        break;
      case PlacedBox::Kind::plot:
        write_plot(out, layout, box, view.node(box.node), series_colour(leaf_rank[box.node]), options.bands);
        break;
      case PlacedBox::Kind::title:
      case PlacedBox::Kind::caption:
      case PlacedBox::Kind::axis:
        write_text(out, box, box.kind == PlacedBox::Kind::axis ? "#333" : nullptr, box.kind != PlacedBox::Kind::axis);
        break;
      case PlacedBox::Kind::text:
        write_text(out, box);
        break;
    }
  }
  out += "</svg>\n";
  return out;
}

std::string tree_svg(const DataSet& data, const TreeRecord& record, const PictureOptions& options) {
  return tree_svg(tree_view(data, record), options);
}

}  // namespace oxlan
