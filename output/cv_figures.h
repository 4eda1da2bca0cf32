// The pictures of a cross-validation run and of a forest, drawn from plain
// tables so that any caller (the cv command, a growing run that chooses its
// pruning, the forest command) can feed them: the held-out scores of each
// method, the score against the size of the pruned tree that judges a pruning
// choice, as rpart's plotcp does, a forest's permutation importance and its
// predicted survival curves.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace oxlan {

// One row of a score panel: the held-out folds' values (NaN for a fold
// without a value, left out) and their mean and standard deviation.
struct ScoreRow {
  std::string name;
  std::vector<double> folds;
  double mean = 0, sd = 0;
};

struct ScorePanel {
  std::string title;
  std::vector<ScoreRow> rows;
  double floor = 0, ceiling = 1;       // the values' possible range: the axis and its bars stay inside
  std::optional<double> reference;     // a dashed vertical line, e.g. C = 0.5
  std::string reference_label;         // its legend entry
};

// One <svg> element: per row the folds as points, the mean as a bar and
// +-1 sd as a line clipped to the plot; an axis of 4 to 6 round ticks, the
// reference line and a legend.
std::string score_panel_svg(const ScorePanel& panel);

// One pruning threshold of a method: the means over the held-out folds.
struct PruneRow {
  double threshold = 0;
  double leaves = 0;                 // mean terminal nodes of the pruned trees
  double ibs_mean = 0, ibs_se = 0;   // integrated Brier score and its standard error (sd / sqrt(fits))
  double c_mean = 0, c_se = 0;       // Harrell's C and its standard error; NaN when no fold had one
  bool best = false, one_se = false; // the smallest mean IBS (by_c: the largest mean C); the 1-SE choice
  int series = 0;                    // its curve: an index into PrunePlot::series
};

struct PrunePlot {
  std::string title;
  std::vector<PruneRow> rows;        // in threshold order (within each curve)
  std::optional<double> null_ibs;    // the null model's mean IBS
  // The names of several curves (such as one per leaf size), for the legend;
  // empty or one name: a single curve, unnamed.
  std::vector<std::string> series;
  bool by_c = false;                 // chosen by C: the choices and the 1-SE line on the C panel
};

// One <svg> element: mean IBS (upper panel) and mean C (lower) against the
// mean number of terminal nodes, +-1 SE bars, the 1-SE line (best mean IBS
// plus its SE), the null model's IBS, C = 0.5, the best and 1-SE choices
// marked and a legend; without any C, the IBS alone. Chosen by C, the 1-SE
// line (best mean C minus its SE) and the marks are on the C panel. Empty
// rows give an empty plot with its axes. With several curves, each has a
// colour of its own (series_colour) and a legend entry, its points nudged
// sideways so that bars at the same size stay apart, and only the chosen
// curve's thresholds are written above the plot.
std::string prune_plot_svg(const PrunePlot& plot);

// Horizontal bars, one per named value, from 0 (values may be negative),
// largest first as given; an axis of round ticks under them.
struct BarChart {
  std::string title;
  std::vector<std::pair<std::string, double>> bars;  // NaN values are left out
  std::string axis_label;
};
std::string bar_chart_svg(const BarChart& chart);

// Survival step curves on one time axis from 0, one colour each, and a
// legend naming them: curve k is survival[k][j] from time[j] (1 before time[0]) to end; the colours run
// from blue to vermillion in the curves' order.
struct CurveChart {
  std::string title;
  std::vector<double> time;                    // ascending
  std::vector<std::vector<double>> survival;   // per curve, one value per time
  std::vector<std::string> names;
  double end = 0;                              // the curves' last time
  std::string time_label;
};
std::string curve_chart_svg(const CurveChart& chart);

// Round tick values covering [lo, hi] (the first at or below lo, the last at
// or above hi), a step of 1, 2, 2.5 or 5 times a power of ten: 4 to 6 of
// them where a step allows, else the count nearest 5. The axes of these
// pictures run from the first tick to the last.
std::vector<double> axis_ticks(double lo, double hi);

}  // namespace oxlan
