// The drawing of one method's pruned tree, from its fitted model, on one
// page: a layout in abstract units, mapped onto a fixed area of the page;
// circles for internal nodes, squares for terminal ones, arrows to the
// daughters with the split on the right one.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "tree/model.h"

namespace oxlan {

// Layout constants, in layout units: the distance between two siblings, and
// the gap and clearance that keep neighbours on one level apart.
inline constexpr float LAYOUT_SPACING = 8.0f;
inline constexpr float LAYOUT_GAP = 2.0f;
inline constexpr float LAYOUT_CLEARANCE = 4.8f;

// Page coordinates of one node's shape: the centre (x0, y0) of a circle, or the
// lower-left (x0, y0) and upper-right (x1, y1) corners of a square.
struct ShapeRecord {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// What the right edge of a split says: the condition that sends a case right.
struct SplitLabel {
  bool nominal = false;        // split covariate is nominal (catg > 1)
  bool missing_copy = false;   // ordinal split on an appended missing-value copy
  float cut = 0.0f;            // ordinal: the cut point
  CategorySet right;           // nominal: the categories going right
};

// Draws the record's pruned tree on page `page` of the drawing, between the
// page's opening and closing lines.
void draw_tree_page(std::FILE* out, int page, const TreeRecord& tree);

// The pruned tree's links for the layout, per node number below node_count:
// left_daughter 0 for a terminal node and for every node outside the pruned
// tree; parent as grown (the root's is 0).
struct TreeLinks {
  IntVec left_daughter, parent;
};
TreeLinks pruned_links(const TreeRecord& tree);

// Layout: fills position (layout units) and level (0 for the root, -d at depth
// d, 0 outside the drawn tree) for node indices below node_count.
void draw_tree(int node_count, std::span<const int> left_daughter, std::span<const int> parent, float spacing,
               float gap, float clearance, FloatVec& position, IntVec& level);

// Gives the daughters of every internal node below `node` the level -depth,
// -(depth + 1) one level further down, and so on.
void set_level(int node, int depth, std::span<const int> left_daughter, IntVec& level);

// Looks left of the pair whose right daughter is `right` for a right daughter k
// that lies too close to the left daughter k + 1 on its level; returns k, or 0.
int check_over(int right, const FloatVec& position, const IntVec& level, float gap, float clearance);

// Moves the pair k + 1, k + 2 right until it clears node k, and makes the
// ancestors and the nodes to their right follow.
void shift_L(int k, std::span<const int> left_daughter, std::span<const int> parent, FloatVec& position,
             const IntVec& level, float gap, float clearance);

// Shapes of one node: its case count and `count` (deaths, or censored cases
// under method 3) inside, its median below. A circle also names the covariate,
// `covariate` being the 1-based number of the covariate as read from the file.
void one_circle(std::FILE* out, const ShapeRecord& record, int r, int covariate, int node_size, float median,
                int count);
void one_box(std::FILE* out, const ShapeRecord& record, int node_size, float median, int count);

// The two edges from internal node `node` to its daughters left and left + 1;
// left_of_left and left_of_right are the daughters' own left_daughter entries.
void one_arrow(std::FILE* out, int node, int left, const std::vector<ShapeRecord>& records, int r, int left_of_left,
               int left_of_right, const SplitLabel& label);

// One edge with its arrow head; an edge that runs down to the right carries the label.
void arrow_it(std::FILE* out, int sx, int sy, int ex, int ey, const SplitLabel& label);

}  // namespace oxlan
