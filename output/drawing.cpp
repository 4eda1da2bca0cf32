// The tree drawing. draw_tree places the nodes level by level in layout units,
// siblings `spacing` apart under their parent, and pushes a new pair right
// when it lands too close to its left neighbour. The layout's horizontal range
// is then mapped onto 450 page units and its depth range onto 550, the deepest
// level at y = -580, in the coordinates that the page frame translates to.
#include "output/drawing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "output/postscript.h"
#include "output/report.h"

namespace oxlan {

namespace {

// A nominal edge label lists the categories going right in full up to the
// most that a subset search can send right (24 of 25); beyond that it shows
// the first kShownCategories codes and the count.
constexpr int kListedCategories = MAX_DISTINCT_CODES - 1;
constexpr int kShownCategories = 3;

// Truncation toward zero of a double-precision value.
int trunc_int(double value) { return static_cast<int>(value); }

// Arctangent of the slope dy / dx, the division in double precision; a
// vertical edge has the slope's limit, plus or minus a right angle.
double slope_angle(int dy, int dx) {
  if (dx == 0) return dy >= 0 ? std::numbers::pi / 2 : -std::numbers::pi / 2;
  return std::atan(static_cast<double>(dy) / dx);
}

// The circle radius, which is also half the side of a square: 150 page units
// divided by the depth range, at most 30, and, when a pair of siblings was
// placed, at most a third of the page distance between the last placed pair.
int node_radius(int node_count, const FloatVec& position, float xmin, float xmax, int lmin, int lmax) {
  int r = 150 / (lmax - lmin);
  if (r > 30) r = 30;
  // The last pair with a position other than 0; none when pruning collapsed the root.
  int i = node_count - 1;
  while (i > 0 && position[i] == 0.0f) i -= 2;
  if (i > 0) {
    const double w = std::fabs(static_cast<double>(position[i] - position[i - 1])) * 450 /
                     static_cast<double>(xmax - xmin);
    if (r > w / 3) r = trunc_int(w / 3);
  }
  return r;
}

}  // namespace

void set_level(int node, int depth, std::span<const int> left_daughter, IntVec& level) {
  const int left = left_daughter[node];
  if (left <= 0) return;
  level[left] = -depth;
  level[left + 1] = -depth;
  set_level(left, depth + 1, left_daughter, level);
  set_level(left + 1, depth + 1, left_daughter, level);
}

int check_over(int right, const FloatVec& position, const IntVec& level, float gap, float clearance) {
  const double least = static_cast<double>(clearance) + 2.0 * gap;
  for (int k = right - 2; k > 3; k -= 2) {
    // The positions are subtracted as floats; the comparison is in double.
    if (level[k] != 0 && level[k] == level[k + 1] && static_cast<double>(position[k + 1] - position[k]) < least)
      return k;
  }
  return 0;
}

void shift_L(int k, std::span<const int> left_daughter, std::span<const int> parent, FloatVec& position,
             const IntVec& level, float gap, float clearance) {
  const float s = static_cast<float>(static_cast<double>(position[k]) - static_cast<double>(position[k + 1]) +
                                     2.0001 * gap + clearance);
  const int lev = level[k + 1];
  // From the pair up to the root's daughters: on each level, the ancestor and
  // every node to its right up to k + 2.
  for (int j = k + 1; j != 0; j = parent[j]) {
    for (int i = j; i <= k + 2; ++i) {
      if (level[i] != level[j]) continue;
      // Above the pair's level, a node whose daughters lie left of the pair
      // is re-centred over them; every other node moves right by s.
      const int left = left_daughter[i];
      if (level[i] != lev && left != 0 && left < k + 2)
        position[i] = (position[left] + position[left + 1]) / 2;
      else
        position[i] += s;
    }
  }
  position[0] = (position[1] + position[2]) / 2;
}

void draw_tree(int node_count, std::span<const int> left_daughter, std::span<const int> parent, float spacing,
               float gap, float clearance, FloatVec& position, IntVec& level) {
  position.assign(node_count, 0.0f);
  level.assign(node_count, 0);
  set_level(0, 1, left_daughter, level);
  // Pairs in index order, which is breadth first: parents are placed first.
  for (int i = 1; i < node_count; i += 2) {
    const int p = parent[i];
    if (left_daughter[p] != i) continue;  // the pair was removed by pruning
    const double half = static_cast<double>(spacing) / 2;
    position[i] = static_cast<float>(position[p] - half);
    position[i + 1] = static_cast<float>(position[p] + half);
    if (const int k = check_over(i + 1, position, level, gap, clearance); k != 0)
      shift_L(k, left_daughter, parent, position, level, gap, clearance);
  }
}

void one_circle(std::FILE* out, const ShapeRecord& record, int r, int covariate, int node_size, float median,
                int count) {
  const int x = record.x0, y = record.y0;
  const int a = trunc_int(r / 2.0), b = trunc_int(r / 3.0);
  std::fprintf(out, "n %d %d %d 0 360 arc clp s\n", x, y, r);
  std::fprintf(out, "treetext %d %d m (%d) show %d %d m (%d) show \n", x - a, y + b, node_size, x - a, y - b, count);
  std::fprintf(out, "treetext %d %d  m (%8.1f) show\n", x - b - 10, y - r - 10, static_cast<double>(median));
  std::fprintf(out, "treetext %d %d  m (x%d) show\n", x - b, y - r - 20, covariate);
}

void one_box(std::FILE* out, const ShapeRecord& record, int node_size, float median, int count) {
  const int x0 = record.x0, y0 = record.y0, x1 = record.x1, y1 = record.y1;
  const int w = x1 - x0;
  const int a = trunc_int(w / 4.0), c = trunc_int(w / 3.0), e = trunc_int(2 * w / 3.0);
  std::fprintf(out, "n %d %d m %d %d l %d %d l %d %d l %d %d l clp s \n", x0, y0, x1, y0, x1, y1, x0, y1, x0, y0);
  std::fprintf(out, "treetext %d %d m (%d) show %d %d m (%d) show \n", x0 + a, y0 + e, node_size, x0 + a, y0 + c,
               count);
  std::fprintf(out, "treetext %d %d  m (%8.1f) show\n", x0 + a - 10, y0 - a - 3, static_cast<double>(median));
}

void arrow_it(std::FILE* out, int sx, int sy, int ex, int ey, const SplitLabel& label) {
  std::fprintf(out, "n %d %d m %d %d l clp s \n", sx, sy, ex, ey);

  // The head: tip at the end point, two corners 6 units back along the edge.
  const float theta = static_cast<float>(slope_angle(sy - ey, sx - ex));
  const float theta1 = static_cast<float>(theta + 0.2);
  const float theta2 = static_cast<float>(theta - 0.2);
  const double cos1 = std::cos(static_cast<double>(theta1)), sin1 = std::sin(static_cast<double>(theta1));
  const double cos2 = std::cos(static_cast<double>(theta2)), sin2 = std::sin(static_cast<double>(theta2));
  const char* head_format = "n %d %d m %d %d l %d %d l clp fill s \n";
  if (theta > 0) {
    // Left edge, running down to the left: no label.
    std::fprintf(out, head_format, ex + trunc_int(6 * cos1), ey + trunc_int(6 * sin1), ex, ey,
                 ex + trunc_int(6 * cos2 + 0.5), ey + trunc_int(6 * sin2));
    return;
  }
  std::fprintf(out, head_format, ex - trunc_int(6 * cos1 + 0.5), ey - trunc_int(6 * sin1), ex, ey,
               ex - trunc_int(6 * cos2), ey - trunc_int(6 * sin2));

  // Right edge: the condition that sends a case to the right daughter, a
  // third of the way down.
  const int lx = trunc_int((ex + sx) / 2.0);
  const int ly = trunc_int(sy - (sy - ey) / 3.0);
  if (label.nominal && label.right.count() > kListedCategories) {
    // Only an ordered nominal search sends this many categories right: the
    // first few codes and the count keep the label on the page.
    std::fprintf(out, "treetext %d %d m ({", lx, ly);
    CategorySet first;
    for (int slot = NOMINAL_SLOTS - 1; slot >= 0 && static_cast<int>(first.count()) < kShownCategories; --slot)
      if (label.right.test(slot)) first.set(slot);
    print_int_to_string(first, out);
    std::fprintf(out, ",... %d codes}) show \n", static_cast<int>(label.right.count()));
  } else if (label.nominal) {
    std::fprintf(out, "treetext %d %d m ({", lx, ly);
    print_int_to_string(label.right, out);
    std::fputs("}) show \n", out);
  } else if (label.missing_copy) {
    std::fprintf(out, "treetext %d %d m (>%5.3f, NA) show \n", lx, ly, static_cast<double>(label.cut));
  } else {
    std::fprintf(out, "treetext %d %d m (>%5.3f) show \n", lx, ly, static_cast<double>(label.cut));
  }
}

void one_arrow(std::FILE* out, int node, int left, const std::vector<ShapeRecord>& records, int r, int left_of_left,
               int left_of_right, const SplitLabel& label) {
  const int d = trunc_int(r / 1.414);
  const ShapeRecord& from = records[node];
  const int sy = from.y0 - d - 1;
  // An edge ends at the top of the daughter's shape: a circle's top, or the
  // middle of a square's top side. Both daughters lie on one level.
  const ShapeRecord& to_left = records[left];
  const ShapeRecord& to_right = records[left + 1];
  const int ex_left = left_of_left > 0 ? to_left.x0 : to_left.x0 + r;
  const int ey = left_of_left > 0 ? to_left.y0 + r : to_left.y0 + 2 * r;
  const int ex_right = left_of_right > 0 ? to_right.x0 : to_right.x0 + r;
  arrow_it(out, from.x0 - d, sy, ex_left, ey, label);
  arrow_it(out, from.x0 + d, sy, ex_right, ey, label);
}

TreeLinks pruned_links(const TreeRecord& tree) {
  TreeLinks links;
  links.left_daughter.assign(tree.nodes.size(), 0);
  links.parent.assign(tree.nodes.size(), 0);
  for (const NodeRecord& node : tree.nodes) {
    if (node.in_pruned_tree && !node.pruned_leaf) links.left_daughter[node.id] = node.left;
    if (node.parent >= 0) links.parent[node.id] = node.parent;
  }
  return links;
}

void draw_tree_page(std::FILE* out, int page, const TreeRecord& tree) {
  const int node_count = static_cast<int>(tree.nodes.size());
  const TreeLinks links = pruned_links(tree);
  FloatVec position;
  IntVec level;
  draw_tree(node_count, links.left_daughter, links.parent, LAYOUT_SPACING, LAYOUT_GAP, LAYOUT_CLEARANCE, position,
            level);

  // Ranges over every node index, those outside the drawn tree included.
  auto [xlow, xhigh] = std::minmax_element(position.begin(), position.end());
  const float xmin = *xlow;
  float xmax = *xhigh;
  if (xmax == xmin) xmax = xmin + 1;
  auto [llow, lhigh] = std::minmax_element(level.begin(), level.end());
  const int lmin = *llow;
  int lmax = *lhigh;
  if (lmax == lmin) lmax = lmin + 1;

  const int r = node_radius(node_count, position, xmin, xmax, lmin, lmax);

  head(out, page);

  std::vector<ShapeRecord> records(node_count);
  for (const NodeRecord& node : tree.nodes) {
    if (!node.in_pruned_tree) continue;
    const int i = node.id;
    const int x = static_cast<int>((position[i] - xmin) * 450 / (xmax - xmin));
    const int y = ((level[i] - lmin) * 550) / (lmax - lmin) - 580;
    ShapeRecord& record = records[i];
    if (links.left_daughter[i] > 0) {
      record.x0 = x;
      record.y0 = y;
      one_circle(out, record, r, node.covariate + 1, node.cases, node.median, node.death_catg);
    } else {
      record.x0 = x - r;
      record.x1 = record.x0 + 2 * r;
      record.y0 = y - r;
      record.y1 = record.y0 + 2 * r;
      one_box(out, record, node.cases, node.median, node.death_catg);
    }
  }

  for (const NodeRecord& node : tree.nodes) {
    const int left = links.left_daughter[node.id];
    if (left <= 0) continue;
    const SplitLabel label{.nominal = node.nominal,
                           .missing_copy = node.covariate < node.row,
                           .cut = node.cut,
                           .right = node.right_slots};
    one_arrow(out, node.id, left, records, r, links.left_daughter[left], links.left_daughter[left + 1], label);
  }

  tail(out);
}

}  // namespace oxlan
