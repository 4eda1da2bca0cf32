// The Kaplan-Meier panel: round ticks, the numbers at risk under the axis,
// one distinct colour and dash per terminal node, and every text inside the
// canvas without touching another, measured with the width bound, over
// generated trees up to the 20 terminal nodes of a 39-node tree.
#include "output/km_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "output/svg_text.h"
#include "output/view_fixture.h"

namespace oxlan {
namespace {

TEST(RoundTicks, StepsOfOneTwoFive) {
  const struct {
    double lo, hi;
    int most;
    std::vector<double> ticks;
  } cases[] = {
      {0, 999, 10, {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}},
      {0, 1022, 10, {0, 200, 400, 600, 800, 1000, 1200}},
      {0, 1022, 4, {0, 500, 1000, 1500}},
      {0, 0.37, 10, {0, 0.05, 0.1, 0.15, 0.2, 0.25, 0.3, 0.35, 0.4}},
      {-3, 7, 5, {-5, 0, 5, 10}},  // step 2 would need 6 intervals, -4 to 8
      {0, 40, 8, {0, 5, 10, 15, 20, 25, 30, 35, 40}},
      {0, 0, 10, {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1}},  // no spread: one unit
      {0, 5, 1, {0, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.lo) + " to " + std::to_string(c.hi) + ", most " + std::to_string(c.most));
    const std::vector<double> ticks = round_ticks(c.lo, c.hi, c.most);
    ASSERT_EQ(ticks.size(), c.ticks.size());
    for (size_t k = 0; k < ticks.size(); ++k) EXPECT_NEAR(ticks[k], c.ticks[k], 1e-9);
  }
}

// A text element as written: anchor point, size, weight, turn, and its text
// with the entities read back.
struct TextBox {
  double x0, y0, x1, y1;
  std::string text;
};

std::string unescaped(std::string s) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, character] : entities) {
    for (size_t at; (at = s.find(entity)) != std::string::npos;) s.replace(at, std::string(entity).size(), character);
  }
  return s;
}

double attribute(const std::string& element, const std::string& name, double otherwise) {
  const std::string key = " " + name + "=\"";
  const size_t at = element.find(key);
  return at == std::string::npos ? otherwise : std::stod(element.substr(at + key.size()));
}

// Every <text>'s box: the width bound along the baseline from its anchor,
// 0.95 em above the baseline and 0.25 em below; a turned text (rotate(-90)
// about its anchor) reads upwards.
std::vector<TextBox> text_boxes(const std::string& svg, double default_font) {
  std::vector<TextBox> boxes;
  for (size_t at = svg.find("<text"); at != std::string::npos; at = svg.find("<text", at + 1)) {
    const size_t close = svg.find('>', at);
    const std::string attributes = svg.substr(at + 5, close - at - 5);
    const std::string text = unescaped(svg.substr(close + 1, svg.find("</text>", close) - close - 1));
    const double x = attribute(attributes, "x", 0), y = attribute(attributes, "y", 0);
    const double font = attribute(attributes, "font-size", default_font);
    EXPECT_GE(font, kMinFontPx) << text;
    const double w = text_width_bound(text, font, attributes.find("font-weight=\"bold\"") != std::string::npos);
    const double before = attributes.find("text-anchor=\"middle\"") != std::string::npos ? w / 2
                          : attributes.find("text-anchor=\"end\"") != std::string::npos  ? w
                                                                                         : 0;
    if (attributes.find("rotate(-90") != std::string::npos) {
      boxes.push_back({x - 0.95 * font, y - (w - before), x + 0.25 * font, y + before, text});
    } else {
      boxes.push_back({x - before, y - 0.95 * font, x - before + w, y + 0.25 * font, text});
    }
  }
  return boxes;
}

void expect_texts_fit(const std::string& svg) {
  const double width = attribute(svg.substr(0, svg.find('>')), "width", 0);
  const double height = attribute(svg.substr(0, svg.find('>')), "height", 0);
  ASSERT_GT(width, 0);
  ASSERT_GT(height, 0);
  const std::vector<TextBox> boxes = text_boxes(svg, attribute(svg.substr(0, svg.find('>')), "font-size", 0));
  ASSERT_FALSE(boxes.empty());
  for (size_t i = 0; i < boxes.size(); ++i) {
    const TextBox& a = boxes[i];
    EXPECT_TRUE(a.x0 >= 0 && a.y0 >= 0 && a.x1 <= width && a.y1 <= height)
        << "'" << a.text << "' leaves the " << width << " x " << height << " canvas: " << a.x0 << ", " << a.y0
        << " to " << a.x1 << ", " << a.y1;
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      const TextBox& b = boxes[j];
      const bool apart = a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0;
      EXPECT_TRUE(apart) << "'" << a.text << "' and '" << b.text << "' overlap";
    }
  }
}

// Three terminal nodes: 1 (age <= 60), 3 (age in (60, 70]), 4 (age > 70).
//   node 1: times 2, 3, 3+, 3, 5+, 6, 8+   (+ censored)
//   node 3: 4+, 9+
//   node 4: 1, 7
testing::ViewFixture three_leaves() {
  testing::ViewFixture f({2, 3, 3, 3, 5, 6, 8, 4, 9, 1, 7},
                         {true, true, false, true, false, true, false, false, false, true, true});
  const int left = f.split(0, 0, 60);
  const int deeper = f.split(left + 1, 0, 70);
  for (int c = 0; c < 7; ++c) f.place(c, left);
  f.place(7, deeper);
  f.place(8, deeper);
  f.place(9, deeper + 1);
  f.place(10, deeper + 1);
  return f;
}

TEST(KmPanel, NumbersAtRiskUnderTheTicksAndALegendOfPaths) {
  const testing::ViewFixture f = three_leaves();
  const std::string svg = km_panel_svg(f.data, f.record);
  // Ticks 0, 1, ..., 9 (the largest time): at risk are the cases with time >= t.
  //   node 1 (2 3 3 3 5 6 8): 7 7 7 6 3 3 2 1 1 0
  //   node 3 (4 9):           2 2 2 2 2 1 1 1 1 1
  //   node 4 (1 7):           2 2 1 1 1 1 1 1 0 0
  const std::vector<TextBox> boxes = text_boxes(svg, 11);
  const auto row = [&](const std::string& label) {
    std::string numbers;
    for (size_t k = 0; k < boxes.size(); ++k) {
      if (boxes[k].text != label) continue;
      for (size_t j = k + 1; j < boxes.size() && boxes[j].y1 == boxes[k].y1; ++j) numbers += boxes[j].text + " ";
      break;
    }
    return numbers;
  };
  EXPECT_EQ(row("Node 1"), "7 7 7 6 3 3 2 1 1 0 ");
  EXPECT_EQ(row("Node 3"), "2 2 2 2 2 1 1 1 1 1 ");
  EXPECT_EQ(row("Node 4"), "2 2 1 1 1 1 1 1 0 0 ");
  EXPECT_NE(svg.find(">Node 1 (n = 7, 4 deaths): age \u2264 60</text>"), std::string::npos) << svg;
  // age > 70 implies age > 60: the legend names one bound per covariate and side.
  EXPECT_NE(svg.find(">Node 4 (n = 2, 2 deaths): age &gt; 70</text>"), std::string::npos) << svg;
  expect_texts_fit(svg);

  // A tree that was never split: one curve, named for all cases.
  const testing::ViewFixture root({1, 2, 3}, {true, false, true});
  const std::string single = km_panel_svg(root.data, root.record);
  EXPECT_NE(single.find(">Node 0 (n = 3, 2 deaths): all cases</text>"), std::string::npos) << single;
  expect_texts_fit(single);
}

// 20000 distinct death times on a panel some 600 px wide: the curve keeps a
// step per quarter pixel at most, and still ends at its last survival, 0.
TEST(KmPanel, ALargeCurveIsThinnedToThePanelsResolution) {
  std::vector<float> times(20000);
  std::vector<bool> deaths(times.size(), true);
  for (size_t c = 0; c < times.size(); ++c) times[c] = static_cast<float>(c + 1);
  const testing::ViewFixture f(times, deaths);
  const std::string svg = km_panel_svg(f.data, f.record);
  // The first path is the curve; the axes' path "M left top V bottom H right" follows it.
  const auto path = [&](size_t from) {
    const size_t begin = svg.find("<path d=\"M", from) + 9;
    return std::make_pair(svg.substr(begin, svg.find('"', begin) - begin), begin);
  };
  const auto [d, at] = path(0);
  const std::string axes = path(svg.find("<g stroke=\"#333333\"")).first;
  const std::string bottom = axes.substr(axes.find('V') + 1, axes.find('H') - axes.find('V') - 1);
  EXPECT_LE(std::count(d.begin(), d.end(), 'H'), 4 * 760);
  EXPECT_EQ(d.rfind("V"), d.find("V" + bottom + "H")) << "the curve does not end at 0";
}

// Random trees of 1 to 20 terminal nodes, long names and labels included:
// each curve its own colour and dash, every text inside and apart.
TEST(KmPanel, EveryTreeShapeFitsItsCanvas) {
  std::mt19937 random(12);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const int n = 60 + static_cast<int>(random() % 2000);
    std::vector<float> times(n);
    std::vector<bool> deaths(n);
    const float scale = trial % 3 == 0 ? 0.05f : trial % 3 == 1 ? 3000.0f : 250000.0f;
    for (int c = 0; c < n; ++c) {
      times[c] = scale * static_cast<float>(random() % 10000) / 10000.0f;
      deaths[c] = random() % 4 != 0;
    }
    const std::string long_name(trial % 2 == 0 ? 90 : 8, 'w');
    testing::ViewFixture f(times, deaths, {"age", "karnofsky.performance", long_name});
    std::vector<int> leaves{0};
    const int target = 1 + trial % 20;
    while (static_cast<int>(leaves.size()) < target) {
      const size_t pick = random() % leaves.size();
      const int left = f.split(leaves[pick], static_cast<int>(random() % 3), static_cast<float>(random() % 1000) - 500);
      leaves[pick] = left;
      leaves.push_back(left + 1);
    }
    for (int c = 0; c < n; ++c) f.place(c, leaves[random() % leaves.size()]);
    const std::string svg = km_panel_svg(f.data, f.record);
    expect_texts_fit(svg);

    std::set<std::string> styles;
    // A curve's group: <g fill="none" stroke="#RRGGBB" stroke-width="2"[ stroke-dasharray="..."]>
    const std::string group = "<g fill=\"none\" stroke=\"";
    for (size_t at = svg.find(group); at != std::string::npos; at = svg.find(group, at + 1))
      styles.insert(svg.substr(at, svg.find('>', at) - at));
    EXPECT_EQ(static_cast<int>(styles.size()), target);
  }
}

}  // namespace
}  // namespace oxlan
