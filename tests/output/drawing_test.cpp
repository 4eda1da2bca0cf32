// The tree drawing: the layout and its pushes, the radius rules, the page of a
// small tree byte for byte, pruned trees, and the split labels.
#include "output/drawing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "output/hand_tree.h"
#include "output/report.h"
#include "support/capture.h"

namespace oxlan {
namespace {

using testing::HandTree;
using testing::written_by;

struct Layout {
  FloatVec position;
  IntVec level;
};

Layout layout_of(const HandTree& hand) {
  Layout layout;
  const TreeLinks links = pruned_links(hand.tree);
  draw_tree(hand.node_count(), links.left_daughter, links.parent, LAYOUT_SPACING, LAYOUT_GAP, LAYOUT_CLEARANCE,
            layout.position, layout.level);
  return layout;
}

std::vector<std::string> lines_containing(const std::string& text, const std::string& word) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.find(word) != std::string::npos) found.push_back(line);
  return found;
}

// The radius of a page: from the first circle, or half the side of the first square.
int radius_of(const std::string& page) {
  int x, y, r, x1;
  if (auto circles = lines_containing(page, " 0 360 arc"); !circles.empty()) {
    std::sscanf(circles[0].c_str(), "n %d %d %d", &x, &y, &r);
    return r;
  }
  auto squares = lines_containing(page, " l clp s ");
  std::sscanf(squares.at(0).c_str(), "n %d %d m %d", &x, &y, &x1);
  return (x1 - x) / 2;
}

// Counts of the drawing commands of a page, told apart by their shape.
struct Shapes {
  int circles = 0, squares = 0, edges = 0, heads = 0;
};

Shapes shapes_of(const std::string& page) {
  Shapes shapes;
  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" arc ") != std::string::npos) ++shapes.circles;
    else if (line.find(" clp fill ") != std::string::npos) ++shapes.heads;
    else if (line.find(" l clp s ") != std::string::npos) {
      size_t segments = 0;
      for (size_t at = line.find(" l "); at != std::string::npos; at = line.find(" l ", at + 1)) ++segments;
      ++(segments == 1 ? shapes.edges : shapes.squares);
    }
  }
  return shapes;
}

TEST(TreeLayout, LevelsFollowDepthAndRemovedNodesStayAtZero) {
  HandTree tree = HandTree::full(2);  // nodes 0..6
  tree.collapse(2);                   // pruned: 5 and 6 removed
  const Layout layout = layout_of(tree);
  EXPECT_EQ(layout.level, (IntVec{0, -1, -1, -2, -2, 0, 0}));
  EXPECT_EQ(layout.position, (FloatVec{0, -4, 4, -8, 0, 0, 0}));
}

// Full tree of depth 3, by hand (s = shift; all values approximate to 1e-4):
//  pair 5,6 lands at 0, 8 on top of node 4 (0): push by s = 0 + 2.0001*2 + 4.8
//   = 8.8002, so 5 = 8.8002, 6 = 16.8002; node 2 re-centred to 12.8002.
//  pair 9,10 lands at -4, 4 on top of node 8 (-4): push 8.8002, so 9 = 4.8002,
//   10 = 12.8002; on level 2, node 4 re-centred (8.8002), 5 and 6 follow to
//   17.6004 and 25.6004; on level 1 both nodes re-centred: 0.4001, 21.6004.
//  pair 11,12 lands at 13.6004, 21.6004, 0.8002 right of node 10: push by 8,
//   so 21.6004, 29.6004; node 5 re-centred 25.6004, node 6 follows to 33.6004,
//   node 2 re-centred 29.6004.
//  pair 13,14 lands at 29.6004, 37.6004 on top of node 12: push 8.8002, so
//   38.4006, 46.4006; node 6 re-centred 42.4006, node 2 34.0005.
//  The root ends over nodes 1 and 2: 17.2003.
TEST(TreeLayout, PushesKeepNeighboursApartAndAncestorsFollow) {
  const Layout layout = layout_of(HandTree::full(3));
  const std::vector<double> expected{17.2003, 0.4001,  34.0005, -8,      8.8002,  25.6004, 42.4006, -12,
                                     -4,      4.8002,  12.8002, 21.6004, 29.6004, 38.4006, 46.4006};
  ASSERT_EQ(layout.position.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(layout.position[i], expected[i], 2e-4) << "node " << i;
  // Pushed neighbours on the deepest level end 8.8002 apart, not merely 8.8.
  for (int k : {8, 10, 12}) EXPECT_NEAR(layout.position[k + 1] - layout.position[k], 8.8002, 1e-5) << "after " << k;
}

TEST(TreeLayout, CheckOverFlagsOnlyCloseNeighboursOnOneLevel) {
  //                 0  1   2   3   4   5   6   7
  const IntVec level{0, -1, -1, -2, -2, -2, -2, -3};
  FloatVec position{0, -4, 4, -8, 0, 8.79f, 20, 30};
  EXPECT_EQ(check_over(6, position, level, LAYOUT_GAP, LAYOUT_CLEARANCE), 4);
  position[5] = 8.8002f;
  EXPECT_EQ(check_over(6, position, level, LAYOUT_GAP, LAYOUT_CLEARANCE), 0);
  // Nodes 6 and 7 stand at one place but on different levels: no overlap.
  position[7] = 20;
  EXPECT_EQ(check_over(8, position, level, LAYOUT_GAP, LAYOUT_CLEARANCE), 0);
}

TEST(TreeLayout, RadiusFollowsDepthAndSiblingDistance) {
  struct Case {
    const char* name;
    HandTree tree;
    int radius;
  };
  const Case cases[] = {
      {"root alone", HandTree(), 30},
      {"depth 1: 150 / 1, at most 30", HandTree::chain(1), 30},
      {"depth 5: 150 / 5", HandTree::chain(5), 30},
      {"depth 6: 150 / 6", HandTree::chain(6), 25},
      // Range 58.4006 layout units: siblings 8 * 450 / 58.4006 = 61.6 page
      // units apart, so the radius is 61.6 / 3 truncated.
      {"depth 3, siblings closer than 90", HandTree::full(3), 20},
  };
  for (const Case& c : cases) EXPECT_EQ(radius_of(c.tree.page()), c.radius) << c.name;
}

// No node has a position other than 0, so the radius comes from the depth
// range alone (150 / 1, at most 30), and the square stands at x 0, y -580.
TEST(TreeDrawing, RootCollapsedByPruningIsOneSquare) {
  HandTree tree = HandTree::full(2);
  tree.node(0).cases = 12;
  tree.node(0).death_catg = 7;
  tree.node(0).median = 3.5f;
  tree.collapse(0);
  EXPECT_EQ(tree.page(3),
            "%%Page: 3 3\nbp\nTree-Drawing-dict begin\n60 750 translate\n"
            "n -30 -610 m 30 -610 l 30 -550 l -30 -550 l -30 -610 l clp s \n"
            "treetext -15 -570 m (12) show -15 -590 m (7) show \n"
            "treetext -25 -628  m (     3.5) show\n"
            "end\nep\n");
}

// Root split on covariate 2 at 3.5; daughters terminal. Layout -4, 0, 4 maps
// onto x = 0, 225, 450; the root's level onto y = -30, the daughters' onto
// -580. Radius 30: circle text at r/2 = 15 and r/3 = 10 from the centre; the
// squares have side 60, text at 60/4 = 15, 60/3 = 20, 2*60/3 = 40. Edges
// start 30/1.414 = 21 from the centre and 22 below it; the left edge runs from
// (204, -52) to (0, -550) at atan(498/204) = 1.182, its head corners at
// 1.382 and 0.982 rad, 6 units back: (0 + 1, -550 + 5) and (0 + 3, -550 + 4).
// The label sits at ((246 + 450)/2, -52 - 498/3) = (348, -218).
TEST(TreeDrawing, PageOfASmallTreeIsExact) {
  HandTree tree;
  tree.split(0, 1, 3.5f);
  const int cases[] = {100, 60, 40}, counts[] = {70, 50, 20};
  const float medians[] = {10.5f, 8.3f, 20.0f};
  for (int i = 0; i < 3; ++i) {
    tree.node(i).cases = cases[i];
    tree.node(i).death_catg = counts[i];
    tree.node(i).median = medians[i];
  }
  const std::string page = tree.page(2);
  EXPECT_EQ(page,
            "%%Page: 2 2\nbp\nTree-Drawing-dict begin\n60 750 translate\n"
            "n 225 -30 30 0 360 arc clp s\n"
            "treetext 210 -20 m (100) show 210 -40 m (70) show \n"
            "treetext 205 -70  m (    10.5) show\n"
            "treetext 215 -80  m (x2) show\n"
            "n -30 -610 m 30 -610 l 30 -550 l -30 -550 l -30 -610 l clp s \n"
            "treetext -15 -570 m (60) show -15 -590 m (50) show \n"
            "treetext -25 -628  m (     8.3) show\n"
            "n 420 -610 m 480 -610 l 480 -550 l 420 -550 l 420 -610 l clp s \n"
            "treetext 435 -570 m (40) show 435 -590 m (20) show \n"
            "treetext 425 -628  m (    20.0) show\n"
            "n 204 -52 m 0 -550 l clp s \n"
            "n 1 -545 m 0 -550 l 3 -546 l clp fill s \n"
            "n 246 -52 m 450 -550 l clp s \n"
            "n 447 -546 m 450 -550 l 449 -545 l clp fill s \n"
            "treetext 348 -218 m (>3.500) show \n"
            "end\nep\n");
}

// Full tree of depth 3 with node 4 collapsed: the pair 9, 10 is never placed,
// so pair 11, 12 lands at 4.8002, 12.8002 without a push, and pair 13, 14 is
// pushed by 8.8002 off node 12 to 21.6004, 29.6004. Range -12 .. 29.6004 =
// 41.6004; siblings 13, 14 are 8 * 450 / 41.6004 = 86.5 page units apart, so
// r = 28. Node 4 (position 0, level -2) maps to x = 12 * 450 / 41.6004 = 129
// and y = 550 / 3 - 580 = -397.
TEST(TreeDrawing, RemovedNodesAreNeitherDrawnNorConnected) {
  HandTree tree = HandTree::full(3);
  tree.collapse(4);
  const std::string page = tree.page();
  const Shapes shapes = shapes_of(page);
  EXPECT_EQ(shapes.circles, 6);  // 0, 1, 2, 3, 5, 6
  EXPECT_EQ(shapes.squares, 7);  // 4, 7, 8, 11, 12, 13, 14
  EXPECT_EQ(shapes.edges, 12);
  EXPECT_EQ(shapes.heads, 12);
  EXPECT_EQ(radius_of(page), 28);
  EXPECT_EQ(lines_containing(page, "n 101 -425 m 157 -425 l 157 -369 l 101 -369 l 101 -425 l clp s ").size(), 1u);

  const Layout layout = layout_of(tree);
  EXPECT_EQ(layout.position[9], 0.0f);
  EXPECT_EQ(layout.level[10], 0);
}

TEST(TreeDrawing, RightEdgeLabelNamesTheConditionForTheRightDaughter) {
  struct Case {
    const char* name;
    bool nominal;
    int row, covariate;
    std::string label, circle;
  };
  // Covariates 0..2 are read from the file; row 3 is the missing-value copy of 1.
  const Case cases[] = {
      {"ordinal", false, 1, 1, "treetext 348 -218 m (>3.500) show ", "treetext 215 -80  m (x2) show"},
      {"missing-value copy", false, 3, 1, "treetext 348 -218 m (>3.500, NA) show ", "treetext 215 -80  m (x2) show"},
      {"nominal", true, 2, 2, "treetext 348 -218 m ({12,2,0,NA}) show ", "treetext 215 -80  m (x3) show"},
  };
  for (const Case& c : cases) {
    HandTree tree;
    NodeRecord& root = tree.split(0, c.covariate, 3.5f);
    root.row = c.row;
    root.nominal = c.nominal;
    for (float code : {0.0f, 2.0f, 12.0f, MISSING_CODE}) root.right_slots.set(category_slot(code));
    const std::string page = tree.page();
    EXPECT_EQ(lines_containing(page, "treetext 348").at(0), c.label) << c.name;
    EXPECT_EQ(lines_containing(page, "(x").at(0), c.circle) << c.name;
  }
}

// The text between the first pair of braces.
std::string braced(const std::string& text) {
  const size_t open = text.find('{'), close = text.find('}');
  return open < close && close != std::string::npos ? text.substr(open + 1, close - open - 1) : "<no braces>";
}

TEST(TreeDrawing, NominalLabelListsTheReportRowsCategories) {
  const std::vector<std::vector<float>> sets{{3.0f}, {0.0f, 1.0f, 8.0f}, {9.0f, 42.0f, MISSING_CODE}};
  for (const std::vector<float>& codes : sets) {
    HandTree tree;
    NodeRecord& root = tree.split(0);
    root.nominal = true;
    for (float code : codes) root.right_slots.set(category_slot(code));
    const std::string report =
        written_by([&](std::FILE* out) { print_big_tree(out, tree.tree, TreeStage::pruned); });
    EXPECT_EQ(braced(tree.page()), braced(report)) << codes.size() << " categories";
  }
}

TEST(TreeDrawing, ArrowHeadsPointAlongTheEdge) {
  const SplitLabel label{.nominal = false, .missing_copy = false, .cut = 1.25f, .right = {}};
  struct Case {
    const char* name;
    int sx, sy, ex, ey;
    std::string drawn;
  };
  const Case cases[] = {
      // atan(498/204) = 1.182: corners at 1.382 and 0.982 rad.
      {"left edge", 204, -52, 0, -550, "n 204 -52 m 0 -550 l clp s \nn 1 -545 m 0 -550 l 3 -546 l clp fill s \n"},
      // 45 degrees down to the right: corners at -0.585 rad (6 cos = 5.0, 6 sin =
      // -3.3) and -0.985 rad (3.3, -5.0).
      {"right edge", 0, 0, 100, -100,
       "n 0 0 m 100 -100 l clp s \nn 95 -97 m 100 -100 l 97 -95 l clp fill s \n"
       "treetext 50 -33 m (>1.250) show \n"},
      // A vertical edge has the slope's limit, a right angle: the head points down.
      {"vertical edge", 10, 0, 10, -50, "n 10 0 m 10 -50 l clp s \nn 9 -45 m 10 -50 l 11 -45 l clp fill s \n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(written_by([&](std::FILE* out) { arrow_it(out, c.sx, c.sy, c.ex, c.ey, label); }), c.drawn) << c.name;
}

}  // namespace
}  // namespace oxlan
