// The pruned tree as an SVG picture: inner nodes with the split covariate's
// name, cases and deaths; edges labelled with their rules in words; each
// terminal node a small Kaplan-Meier plot on the time axis that all of them
// share. One layout pass places every box; the writer only draws it.
#pragma once

#include <string>
#include <vector>

#include "data/dataset.h"
#include "output/json_tree.h"
#include "output/tree_view.h"

namespace oxlan {

// A box placed on the canvas, in px from the top-left corner.
struct PlacedBox {
  // swatch: a terminal node's colour in the Kaplan-Meier panel, in place of its plot.
  enum class Kind { title, caption, axis, node, rule, leaf, plot, text, swatch };
  Kind kind = Kind::text;
  int node = -1;        // the report's node number; -1 for the figure's own boxes
  int inside = -1;      // index of the box that encloses it; -1 for a box on the canvas
  double x = 0, y = 0, width = 0, height = 0;
  // Text boxes: one line, set centred in the box at font_px; `vertical` text
  // reads upwards, its box as tall as the text is wide.
  std::string text;
  double font_px = 0;
  bool vertical = false;
};

// A line of the edges from an inner node down to its daughters.
struct Segment {
  int node;  // the inner node's number
  double x1, y1, x2, y2;
};

// How a figure sets its boxes; sizes in px.
struct TreeStyle {
  double gap;                      // least space between the boxes of two columns
  double title_font, name_font, rule_font;
  double wrap_width;               // longer names, rules and counts wrap onto more lines
  double plot_width, plot_height;  // the terminal nodes' plots
  bool compact;                    // counts as "n = 12, d = 3", wrapped
  bool boxes;                      // terminal nodes as boxes of counts, without plots
  bool stagger;                    // terminal nodes alternately in two rows
  bool terse = false;              // inner nodes as their number, covariate and counts, on two lines
};

struct TreeLayout {
  double width = 0, height = 0;
  double scale = 1;              // printed size / layout size: the svg's width is width * scale px
  int style = 0;                 // index of the style taken, from the roomiest
  std::vector<PlacedBox> boxes;  // containers before what they contain
  std::vector<Segment> edges;    // the lines joining nodes, horizontal or vertical
  double time_from = 0, time_to = 1;  // the time axis of every terminal node's plot
  std::vector<double> ticks;          // its tick times
};

// Terminal nodes from left to right in one row under the inner nodes (in
// two, alternately, in the staggered styles, each under its rule), which
// stand one row per depth, each midway between its daughters; an edge's label
// under its parent's bar, centred on its daughter's line. Subtrees stand as
// close as their boxes, labels and lines allow, level by level, so that no
// two boxes meet.
//
// Without a size, the roomiest style at its full size; with one, the first
// style, from the roomiest, whose layout shrunk to the size keeps every text
// at kMinPrintPx or more; when none does, the most compact at the scale that
// keeps the text legible, larger than the size.
TreeLayout tree_layout(const TreeView& view);
// `note`: a sentence added to the caption.
TreeLayout tree_layout(const TreeView& view, const FigureSize& size, const std::string& note = {});

// One <svg> element with its namespace and size, no XML declaration, so that
// a page can hold it inline; fitted to `size`.
std::string tree_svg(const TreeView& view, const PictureOptions& options = {});
std::string tree_svg(const DataSet& data, const TreeRecord& record, const PictureOptions& options = {});

}  // namespace oxlan
