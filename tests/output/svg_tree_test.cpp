// The tree picture's layout over every shape of tree the program can grow:
// boxes that never meet, never leave the canvas and hold their text; edges
// that cross only the boxes of their own nodes.
#include "output/svg_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>

#include "output/svg_text.h"
#include "output/view_fixture.h"
#include "support/engine_run.h"

namespace oxlan {
namespace {

constexpr double kEps = 1e-6;

bool overlap(const PlacedBox& a, const PlacedBox& b) {
  return a.x < b.x + b.width - kEps && b.x < a.x + a.width - kEps && a.y < b.y + b.height - kEps &&
         b.y < a.y + a.height - kEps;
}

bool contains(const PlacedBox& outer, const PlacedBox& inner) {
  return inner.x >= outer.x - kEps && inner.y >= outer.y - kEps && inner.x + inner.width <= outer.x + outer.width + kEps &&
         inner.y + inner.height <= outer.y + outer.height + kEps;
}

// A segment crosses a box's interior.
bool crosses(const Segment& s, const PlacedBox& b) {
  const double x1 = std::min(s.x1, s.x2), x2 = std::max(s.x1, s.x2);
  const double y1 = std::min(s.y1, s.y2), y2 = std::max(s.y1, s.y2);
  return x1 < b.x + b.width - kEps && x2 > b.x + kEps && y1 < b.y + b.height - kEps && y2 > b.y + kEps;
}

std::string describe(const PlacedBox& b) {
  return "box of node " + std::to_string(b.node) + " kind " + std::to_string(static_cast<int>(b.kind)) + " '" +
         b.text + "' at " + std::to_string(b.x) + "," + std::to_string(b.y) + " size " + std::to_string(b.width) +
         "x" + std::to_string(b.height);
}

// Every check of a layout; returns the first fault found, empty when none.
std::string layout_fault(const TreeView& view, const TreeLayout& layout) {
  const std::vector<PlacedBox>& boxes = layout.boxes;
  for (size_t i = 0; i < boxes.size(); ++i) {
    const PlacedBox& b = boxes[i];
    if (b.x < -kEps || b.y < -kEps || b.x + b.width > layout.width + kEps || b.y + b.height > layout.height + kEps)
      return "outside the canvas: " + describe(b);
    if (b.inside >= 0 && !(b.inside < static_cast<int>(i) && contains(boxes[b.inside], b)))
      return "outside its container: " + describe(b);
    if (b.kind == PlacedBox::Kind::text || b.kind == PlacedBox::Kind::title || b.kind == PlacedBox::Kind::axis ||
        b.kind == PlacedBox::Kind::caption) {
      if (b.font_px < kMinFontPx) return "text below the smallest size: " + describe(b);
      const double along = b.vertical ? b.height : b.width, across = b.vertical ? b.width : b.height;
      if (along + kEps < text_width_bound(b.text, b.font_px) || across + kEps < b.font_px)
        return "text wider than its box: " + describe(b);
    }
    for (size_t j = 0; j < i; ++j) {
      if (boxes[j].inside == b.inside && overlap(boxes[j], b))
        return "overlap: " + describe(boxes[j]) + " and " + describe(b);
    }
  }
  // Every node drawn under its number, every edge labelled.
  for (const ViewNode& v : view.nodes) {
    const PlacedBox::Kind kind = v.left >= 0 ? PlacedBox::Kind::node : PlacedBox::Kind::leaf;
    int shapes = 0, rules = 0;
    for (const PlacedBox& b : boxes) {
      shapes += b.node == v.id && b.kind == kind;
      rules += b.node == v.id && b.kind == PlacedBox::Kind::rule;
    }
    if (shapes != 1 || rules != (v.parent >= 0 ? 1 : 0)) return "node " + std::to_string(v.id) + " drawn wrongly";
  }
  // An edge runs through its own node, its daughters and their labels only.
  for (const Segment& s : layout.edges) {
    const ViewNode& from = view.node(s.node);
    for (const PlacedBox& b : boxes) {
      if (b.inside >= 0 || !crosses(s, b)) continue;
      const bool own = b.node == from.id || ((b.node == from.left || b.node == from.right) &&
                                             (b.kind == PlacedBox::Kind::rule));
      if (!own) return "edge of node " + std::to_string(s.node) + " crosses " + describe(b);
    }
  }
  return {};
}

// A random tree grown as the program grows one: nodes visited in number
// order, daughters appended, at most 39 nodes, splits down to depth 10;
// then pruned at random from the highest number down. Names, rules and
// times vary from short to long.
testing::ViewFixture random_tree(std::mt19937& rng, double split_chance) {
  static const std::vector<std::string> names = {
      "age", "celltype", "wt.loss", "x", "a_covariate_name_with_many_characters_from_a_spreadsheet",
      "Gr\u00f6\u00dfe (cm)", "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", "inst"};
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double scales[] = {0.01, 1.0, 30.0, 1000.0, 123456.0};
  const double scale = scales[rng() % 5];

  std::vector<int> depth = {0};
  std::vector<int> left(1, 0);
  for (int i = 0; i < static_cast<int>(depth.size()); ++i) {
    if (static_cast<int>(depth.size()) < 39 && depth[i] <= 10 && unit(rng) < split_chance) {
      left[i] = static_cast<int>(depth.size());
      depth.push_back(depth[i] + 1), depth.push_back(depth[i] + 1);
      left.push_back(0), left.push_back(0);
    }
  }
  const int count = static_cast<int>(depth.size());
  std::vector<int> grown_leaves;
  for (int i = 0; i < count; ++i) {
    if (left[i] == 0) grown_leaves.push_back(i);
  }
  // Cases: one to a dozen per grown leaf, deaths and censorings at random.
  std::vector<float> times;
  std::vector<bool> deaths;
  std::vector<int> leaf_of;
  for (const int leaf : grown_leaves) {
    const int n = 1 + static_cast<int>(rng() % 12);
    for (int k = 0; k < n; ++k) {
      times.push_back(static_cast<float>(scale * unit(rng)));
      deaths.push_back(unit(rng) < 0.6);
      leaf_of.push_back(leaf);
    }
  }
  testing::ViewFixture f(times, deaths, names);
  f.data.labels[1] = {"adeno", "large", "smallcell", "squamous", "a label of some length", "\u2264 x"};
  for (int i = 0; i < count; ++i) {
    if (left[i] == 0) continue;
    const int covariate = static_cast<int>(rng() % names.size());
    f.split(i, covariate, static_cast<float>(scale * (unit(rng) - 0.3)));
    NodeRecord& node = f.record.nodes[i];
    node.missing_seen = unit(rng) < 0.3;
    node.missing = unit(rng) < 0.5 ? Side::left : Side::right;
    if (covariate == 1 || covariate == 7) {
      node.nominal = true;
      for (int slot = 0; slot < (covariate == 1 ? 7 : 26); ++slot) {
        (unit(rng) < 0.5 ? node.left_slots : node.right_slots).set(slot == 25 ? 80 : slot);
      }
    }
  }
  for (size_t c = 0; c < times.size(); ++c) f.place(static_cast<int>(c), leaf_of[c]);

  // Pruning: a node whose daughters are both terminal may become terminal.
  std::vector<NodeRecord>& nodes = f.record.nodes;
  for (int i = count - 1; i >= 0; --i) {
    NodeRecord& node = nodes[i];
    if (node.pruned_leaf || !node.in_pruned_tree) continue;
    if (!nodes[node.left].pruned_leaf || !nodes[node.left + 1].pruned_leaf || unit(rng) >= 0.3) continue;
    node.pruned_leaf = true;
    for (const int d : {node.left, node.left + 1}) nodes[d].in_pruned_tree = nodes[d].pruned_leaf = false;
  }
  for (LeafNumber& leaf : f.record.leaf_of_case) {
    while (!nodes[leaf].pruned_leaf) leaf = static_cast<LeafNumber>(nodes[leaf].parent);
  }
  return f;
}

// Splits node after node as the growing loop would, from a list of nodes to split.
testing::ViewFixture shaped_tree(const std::vector<int>& split_order) {
  std::vector<float> times;
  std::vector<bool> deaths;
  for (int c = 0; c < 40; ++c) times.push_back(static_cast<float>(c % 17 + 1)), deaths.push_back(c % 3 != 0);
  testing::ViewFixture f(times, deaths, {"age", "karno"});
  for (const int node : split_order) f.split(node, node % 2, 50.0f + node);
  for (int c = 0; c < 40; ++c) {
    int leaf = 0;
    while (f.record.nodes[leaf].left != 0) leaf = f.record.nodes[leaf].left + (c >> (f.record.nodes[leaf].depth % 5) & 1);
    f.place(c, leaf);
  }
  return f;
}

TEST(SvgTreeLayout, TheLargestShapesKeepTheirBoxesApart) {
  std::vector<int> left_chain, right_chain, zigzag, balanced;
  for (int d = 0, l = 0, r = 0, z = 0; d < 11; ++d) {
    left_chain.push_back(l), right_chain.push_back(r), zigzag.push_back(z);
    l = 2 * d + 1, r = 2 * d + 2, z = 2 * d + 1 + (d % 2);
  }
  for (int i = 0; i < 19; ++i) balanced.push_back(i);  // 39 nodes, 20 leaves
  for (const auto& order : {left_chain, right_chain, zigzag, balanced}) {
    const testing::ViewFixture f = shaped_tree(order);
    const TreeView view = tree_view(f.data, f.record);
    const std::string fault = layout_fault(view, tree_layout(view));
    EXPECT_EQ(fault, "") << "tree of " << view.nodes.size() << " nodes";
    // Fitted to a page, in whatever style or split, still apart and legible.
    const TreeLayout fitted = tree_layout(view, FigureSize{});
    EXPECT_EQ(layout_fault(view, fitted), "") << "fitted tree of " << view.nodes.size() << " nodes";
    EXPECT_GE(fitted.scale * kMinFontPx, kMinPrintPx - 1e-9);
  }
  // The root alone.
  const testing::ViewFixture root = shaped_tree({});
  const TreeView view = tree_view(root.data, root.record);
  EXPECT_EQ(layout_fault(view, tree_layout(view)), "");
}

TEST(SvgTreeLayout, GeneratedTreesOfEveryShapeKeepTheirBoxesApart) {
  std::mt19937 rng(20261224);
  int deepest = 0, largest = 0;
  for (int trial = 0; trial < 1500; ++trial) {
    const double chance = 0.35 + 0.65 * (trial % 10) / 9.0;
    const testing::ViewFixture f = random_tree(rng, chance);
    const TreeView view = tree_view(f.data, f.record);
    for (const ViewNode& v : view.nodes) deepest = std::max(deepest, v.depth);
    largest = std::max(largest, static_cast<int>(view.nodes.size()));
    const std::string fault = layout_fault(view, tree_layout(view));
    ASSERT_EQ(fault, "") << "trial " << trial;
    if (trial % 5 == 0) {
      // Fitted to a small page, so that every style and split is tried.
      const TreeLayout fitted = tree_layout(view, FigureSize{5, 4});
      ASSERT_EQ(layout_fault(view, fitted), "") << "trial " << trial << ", fitted in style " << fitted.style;
    }
    if (const char* dir = std::getenv("OXLAN_SVG_DIR"); dir != nullptr && trial % 500 == 9) {
      std::ofstream(std::string(dir) + "/generated-" + std::to_string(trial) + ".svg") << tree_svg(view);
    }
  }
  // The trials reached the limits of the growing loop.
  EXPECT_EQ(deepest, 11);
  EXPECT_EQ(largest, 39);
}

// Plots at least 160 x 100 px up to 12 terminal nodes (112 x 72 beyond), the
// time axis's numbers under every one, each inner node's log-rank
// chi-square in its box, and "1 node" for the root alone.
TEST(SvgTreeLayout, PlotSizesTickLabelsAndChiSquares) {
  const struct {
    std::vector<int> split_order;
    double width, height;
  } cases[] = {{{}, 160, 100}, {{0, 1, 2}, 160, 100}, {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 160, 100},
               {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 112, 72}};
  for (const auto& c : cases) {
    testing::ViewFixture f = shaped_tree(c.split_order);
    for (NodeRecord& node : f.record.nodes) node.lrank = 12.34f + static_cast<float>(node.id);
    const TreeView view = tree_view(f.data, f.record);
    const TreeLayout layout = tree_layout(view);
    int plots = 0, tick_labels = 0;
    std::vector<std::string> texts;
    for (const PlacedBox& box : layout.boxes) {
      texts.push_back(box.text);
      if (box.kind == PlacedBox::Kind::plot) {
        ++plots;
        EXPECT_EQ(box.width, c.width);
        EXPECT_EQ(box.height, c.height);
      }
      if (box.kind == PlacedBox::Kind::text && !box.text.empty() &&
          std::find_if(layout.ticks.begin(), layout.ticks.end(),
                       [&](double t) { return report_number(t) == box.text; }) != layout.ticks.end())
        ++tick_labels;
    }
    const int leaves = static_cast<int>(view.leaves.size());
    EXPECT_EQ(plots, leaves);
    EXPECT_GE(tick_labels, leaves * static_cast<int>(layout.ticks.size()));
    for (const ViewNode& v : view.nodes) {
      if (v.left < 0) continue;
      const std::string chi = "\u03C7\u00B2 = " + fixed_number(12.34 + v.id, 1);
      EXPECT_NE(std::find(texts.begin(), texts.end(), chi), texts.end()) << chi;
    }
    const std::string title = layout.boxes.front().text;
    EXPECT_NE(title.find(view.nodes.size() == 1 ? ": pruned tree, 1 node, 1 terminal" : " nodes, "),
              std::string::npos)
        << title;
  }
}

TEST(TreeSvg, OneElementWithItsSizeAndReadableText) {
  const testing::ViewFixture f = shaped_tree({0, 1});
  const std::string svg = tree_svg(f.data, f.record);
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"", 0), 0u);
  EXPECT_EQ(svg.find("<?xml"), std::string::npos);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  int texts = 0;
  const std::string attribute = "font-size=\"";
  for (size_t at = svg.find(attribute); at != std::string::npos; at = svg.find(attribute, at + 1), ++texts)
    EXPECT_GE(std::stod(svg.substr(at + attribute.size())), kMinFontPx);
  EXPECT_GT(texts, 10);
  for (const char* shown : {"age \u2264 50", "age &gt; 50", "karno \u2264 51", "node 4", "median "})
    EXPECT_NE(svg.find(shown), std::string::npos) << shown;
}

// 20000 cases, every other one a death, in one terminal node: its plot, some
// 110 px wide, keeps a curve step per quarter pixel and a censoring mark per
// half pixel at most, and the curve still ends at 0, the last case's death.
TEST(TreeSvg, ALargeLeafCurveIsThinnedToThePlotsResolution) {
  std::vector<float> times(20000);
  std::vector<bool> deaths(times.size());
  for (size_t c = 0; c < times.size(); ++c) times[c] = static_cast<float>(c + 1), deaths[c] = c % 2 == 1;
  const testing::ViewFixture f(times, deaths);
  const std::string svg = tree_svg(f.data, f.record);
  const auto attribute = [&](size_t from, const std::string& name) {
    const size_t begin = svg.find(name + "=\"", from) + name.size() + 2;
    return svg.substr(begin, svg.find('"', begin) - begin);
  };
  const size_t plot = svg.find("<g class=\"plot\">");
  ASSERT_NE(plot, std::string::npos);
  const double bottom = std::stod(attribute(plot, "y")) + std::stod(attribute(plot, "height"));
  const size_t curve = svg.find("stroke-width=\"1.5\"", plot);
  const std::string d = attribute(svg.rfind("<path", curve), "d");
  const std::string marks = attribute(svg.find("<path", curve), "d");
  EXPECT_LE(std::count(d.begin(), d.end(), 'H'), 4 * 160 + 1);  // a one-leaf tree: the large plot, 160 x 100
  EXPECT_LE(std::count(marks.begin(), marks.end(), 'M'), 2 * (160 + 100));
  EXPECT_GT(std::count(marks.begin(), marks.end(), 'M'), 100);
  const size_t last_drop = d.rfind('V');
  EXPECT_NEAR(std::stod(d.substr(last_drop + 1)), bottom - 4, 0.11) << d.substr(last_drop);
}

// Names and labels from a data file may hold markup and bytes that are not
// UTF-8: the picture stays well-formed XML (checked by Python's parser).
TEST(TreeSvg, MarkupAndStrayBytesInNamesStayText) {
  testing::ViewFixture f = shaped_tree({0, 1});
  f.data.names = {"a<b & \"c\"", "caf\xe9 ]]> '\x01'"};
  f.data.labels = {{}, {}};
  const std::string svg = tree_svg(f.data, f.record);
  EXPECT_NE(svg.find("a&lt;b &amp; &quot;c&quot; \u2264 50"), std::string::npos);
  EXPECT_EQ(svg.find("a<b"), std::string::npos);

  const std::string path = ::testing::TempDir() + "/markup.svg";
  std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" << svg;
  const int status = std::system(
      ("/usr/bin/python3 -c 'import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])' " + path).c_str());
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << path << " is not well-formed";
}

// A data file whose trees fill all 39 nodes and keep most of them after
// pruning: the hazard steps with every covariate; a nominal covariate with
// codes above 8 and missing values.
std::string write_deep_file() {
  const std::string path = ::testing::TempDir() + "/deep.dat";
  std::ofstream out(path);
  out << "r c o o o o n o\n";
  std::mt19937 rng(39);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int codes[] = {0, 3, 5, 9, 12, 30};
  for (int i = 0; i < 4000; ++i) {
    double x[5], hazard = 1.0;
    for (double& v : x) v = std::floor(100 * unit(rng));
    const int code = codes[rng() % 6];
    for (const double v : x) hazard *= v > 50 ? 2.2 : v > 25 ? 1.4 : 1.0;
    hazard *= code > 8 ? 2.5 : 1.0;
    const double time = std::ceil(-std::log(1 - unit(rng)) / hazard * 2000);
    out << time << ' ' << (unit(rng) < 0.8) << ' ' << x[0] << ' ' << x[1] << ' ' << x[2] << ' ' << x[3] << ' '
        << (unit(rng) < 0.05 ? std::string("NA") : std::to_string(code)) << ' ' << x[4] << '\n';
  }
  return path;
}

// The examples' trees and a deep tree of all five methods; with
// OXLAN_SVG_DIR set, their pictures are written there to be looked at.
TEST(TreeSvg, ExampleTreesLayOutCleanly) {
  const char* dir = std::getenv("OXLAN_SVG_DIR");
  const std::string deep = write_deep_file();
  for (const std::string example : {"examples/veteran.csv", "examples/lung.csv", deep.c_str()}) {
    testing::EngineRun run;
    if (example == deep) {
      testing::run_engine(deep, {1, 2, 3, 4, 5}, run);
    } else {
      testing::run_example(example, {1, 2, 3, 4, 5}, run);
    }
    int largest = 0;
    for (const TreeRecord& record : run.records) {
      const TreeView view = tree_view(run.data, record);
      largest = std::max(largest, static_cast<int>(view.nodes.size()));
      EXPECT_EQ(layout_fault(view, tree_layout(view)), "") << example << " method " << record.method;
      if (dir == nullptr) continue;
      const size_t slash = example.rfind('/') + 1;
      const std::string stem = example.substr(slash, example.rfind('.') - slash);
      std::ofstream(std::string(dir) + "/" + stem + "-m" + std::to_string(record.method) + ".svg")
          << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" << tree_svg(view);
    }
    if (example == deep) {
      EXPECT_GE(largest, 35) << "the deep file's trees are not deep";
    }
  }
}

}  // namespace
}  // namespace oxlan
