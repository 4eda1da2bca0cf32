// The cross-validation pictures: round axes of 4 to 6 ticks, the sd and SE
// bars kept inside the plot, the reference lines, and a pruning plot that
// marks both choices.
#include "output/cv_figures.h"
#include "output/svg_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace oxlan {
namespace {

TEST(AxisTicks, FourToSixRoundTicksCoveringTheRange) {
  const struct {
    double lo, hi;
    std::vector<double> ticks;
  } cases[] = {
      {0.155, 0.215, {0.15, 0.175, 0.2, 0.225}},  // 0.02 would give 0.14 to 0.22, but 0.025 comes first
      {0.45, 0.72, {0.4, 0.5, 0.6, 0.7, 0.8}},
      {0, 1, {0, 0.25, 0.5, 0.75, 1}},
      {1, 18, {0, 5, 10, 15, 20}},
      {3, 3, {3, 3.25, 3.5, 3.75, 4}},  // no spread: one unit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.lo) + " to " + std::to_string(c.hi));
    const std::vector<double> ticks = axis_ticks(c.lo, c.hi);
    ASSERT_EQ(ticks.size(), c.ticks.size());
    for (size_t k = 0; k < ticks.size(); ++k) EXPECT_NEAR(ticks[k], c.ticks[k], 1e-12);
  }
  // Any range: 4 to 6 ticks or the nearest count, always covering it.
  for (double lo = 0.001; lo < 500; lo *= 1.37) {
    for (const double spread : {0.01, 0.3, 1.0, 7.0, 90.0}) {
      const std::vector<double> ticks = axis_ticks(lo, lo + spread * lo);
      EXPECT_GE(ticks.size(), 3u);
      EXPECT_LE(ticks.size(), 7u);
      EXPECT_LE(ticks.front(), lo + 1e-9 * lo);
      EXPECT_GE(ticks.back(), lo + spread * lo - 1e-9 * lo);
    }
  }
}

// Attribute `name` of every element `tag` of `svg`, in order.
std::vector<double> attributes(const std::string& svg, const std::string& tag, const std::string& name) {
  std::vector<double> values;
  const std::regex element("<" + tag + "\\b[^>]*>");
  const std::regex attribute("\\b" + name + "=\"([-0-9.]+)\"");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element); it != std::sregex_iterator(); ++it) {
    std::smatch m;
    const std::string text = it->str();
    if (std::regex_search(text, m, attribute)) values.push_back(std::stod(m[1]));
  }
  return values;
}

// The first <rect> after the background: the plot's frame.
struct Frame {
  double x, y, width, height;
};
Frame frame(const std::string& svg) {
  const std::vector<double> x = attributes(svg, "rect", "x"), y = attributes(svg, "rect", "y"),
                            w = attributes(svg, "rect", "width"), h = attributes(svg, "rect", "height");
  return {x.at(0), y.at(0), w.at(1), h.at(1)};
}

TEST(ScorePanel, BarsAndPointsStayInsideThePlot) {
  // A wide spread: mean 0.1 and sd 0.4 would reach below zero.
  ScorePanel panel{"Integrated Brier score", {}, 0, 1, 0.2, "null model"};
  panel.rows.push_back({"null model", {0.2, 0.21, 0.19}, 0.2, 0.01});
  panel.rows.push_back({"1 likelihood", {0.01, 0.02, NAN, 0.3}, 0.1, 0.4});
  const std::string whole = score_panel_svg(panel);
  const std::string svg = whole.substr(0, whole.find("<g class=\"legend\">"));
  const Frame f = frame(svg);
  for (const double x : attributes(svg, "circle", "cx")) {
    EXPECT_GE(x, f.x);
    EXPECT_LE(x, f.x + f.width);
  }
  EXPECT_EQ(attributes(svg, "circle", "cx").size(), 6u);  // the finite folds
  for (const char* end : {"x1", "x2"}) {
    for (const double x : attributes(svg, "line", end)) {
      EXPECT_GE(x, f.x - 1e-9);
      EXPECT_LE(x, f.x + f.width + 1e-9);
    }
  }
  // The axis starts at 0, not below; the dashed reference line is drawn.
  EXPECT_NE(svg.find("text-anchor=\"middle\">0</text>"), std::string::npos) << svg;
  EXPECT_EQ(svg.find(">-0."), std::string::npos);
  EXPECT_NE(svg.find("stroke-dasharray=\"5 3\""), std::string::npos);
  EXPECT_NE(whole.find(">null model</text>"), std::string::npos);
}

TEST(PrunePlot, MeansWithBarsTheChoicesAndTheReferenceLines) {
  PrunePlot plot{"2 logrank: pruning thresholds", {}, 0.22, {}};
  plot.rows = {{0, 17.6, 0.207, 0.006, 0.574, 0.01, false, false},
               {4, 9.1, 0.196, 0.005, 0.583, 0.012, false, false},
               {6.63, 6, 0.188, 0.004, 0.58, 0.02, true, false},
               {10, 3, 0.190, 0.004, 0.55, NAN, false, true}};
  const std::string svg = prune_plot_svg(plot);
  // Per row a point in each panel (r 3), a ring on the best (r 6.5) and, in the legend, samples.
  const std::vector<double> r = attributes(svg, "circle", "r");
  EXPECT_EQ(std::count(r.begin(), r.end(), 3.0), 2 * 4 + 1);
  EXPECT_EQ(std::count(r.begin(), r.end(), 6.5), 1);
  EXPECT_NE(svg.find("width=\"16\" height=\"16\""), std::string::npos);  // the 1-SE square
  for (const char* dash : {"2 3", "6 3", "5 3"}) EXPECT_NE(svg.find(std::string("stroke-dasharray=\"") + dash), std::string::npos) << dash;
  for (const char* label : {">0</text>", ">4</text>", ">6.63</text>", ">10</text>", ">1-SE choice</text>"})
    EXPECT_NE(svg.find(label), std::string::npos) << label;
  // Nothing outside the canvas.
  const double width = attributes(svg, "svg", "width").at(0), height = attributes(svg, "svg", "height").at(0);
  for (const double x : attributes(svg, "text", "x")) EXPECT_LE(x, width);
  for (const double y : attributes(svg, "text", "y")) EXPECT_LE(y, height);
  // No rows: the axes alone.
  EXPECT_NE(prune_plot_svg({"empty", {}, std::nullopt, {}}).find("</svg>"), std::string::npos);
}

// Several curves (a growing run's leaf sizes): a path of its own colour per
// curve, a legend entry naming each, the thresholds of the chosen curve alone
// above the plot, the null model's line; one curve draws as it always did.
TEST(PrunePlot, SeveralCurvesEachInItsColourWithTheChosenCurvesThresholds) {
  PrunePlot plot{"2 logrank: leaf sizes and pruning thresholds", {}, 0.25, {"min leaf 5", "min leaf 20"}};
  plot.rows = {{0, 17, 0.21, 0.006, NAN, NAN, false, false, 0},  {3.5, 8, 0.20, 0.005, NAN, NAN, true, false, 0},
               {1.25, 9, 0.205, 0.004, NAN, NAN, false, false, 1}, {7.75, 4, 0.203, 0.004, NAN, NAN, false, true, 1},
               {40, 1, 0.25, 0.004, NAN, NAN, false, false, 1}};
  const std::string svg = prune_plot_svg(plot);
  for (const int k : {0, 1}) {
    const std::string stroke = std::string("fill=\"none\" stroke=\"") + series_colour(k) + "\" stroke-width=\"1.5\"";
    EXPECT_NE(svg.find(stroke), std::string::npos) << k;
  }
  for (const char* label : {">min leaf 5</text>", ">min leaf 20</text>", ">null model", ">1.25</text>",
                            ">7.75</text>", ">40</text>", "of min leaf 20</text>"})
    EXPECT_NE(svg.find(label), std::string::npos) << label;
  EXPECT_EQ(svg.find(">3.5</text>"), std::string::npos);  // a threshold of the other curve
  EXPECT_NE(svg.find("stroke-dasharray=\"2 3\""), std::string::npos);
  // Each curve's points apart from the other's at the same size.
  const std::vector<double> cx = attributes(svg, "circle", "cx");
  EXPECT_EQ(std::set<double>(cx.begin(), cx.end()).size() >= 5, true);

  PrunePlot one = plot;
  one.series = {"min leaf 5"};
  PrunePlot unnamed = plot;
  unnamed.series.clear();
  EXPECT_EQ(prune_plot_svg(one), prune_plot_svg(unnamed));
  EXPECT_EQ(prune_plot_svg(unnamed).find("min leaf"), std::string::npos);
}

}  // namespace
}  // namespace oxlan
