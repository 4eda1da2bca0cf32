// What the pictures show of one method's pruned tree: each node's rule in
// words, its cases and deaths, and each terminal node's Kaplan-Meier curve
// with its censoring times; built from the tree file's record of the method.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "data/dataset.h"
#include "output/json_tree.h"
#include "output/km_curve.h"

namespace oxlan {

// The text where the Kaplan-Meier median is not defined.
inline constexpr const char* kMedianNotReached = "not reached";

// The name of a covariate of the file (0-based): its column name, or x<k>
// (1-based) when the file gave none, as the tree file names it.
std::string covariate_name(const DataSet& data, int covariate);

// The conditions of a split node's two edges, in words: `age ≤ 40` and
// `age > 40` for an ordinal split; `celltype ∈ {adeno, smallcell}` for a
// nominal split (`sex = 2` for a single category), its categories in code
// order, labelled as the tree file labels them; " or NA" on the side that the
// node's missing values went to, when it had any (`wt.loss ≤ -15 or NA`).
// A category label as a list of labels shows it: in double quotes, an inner
// quote doubled, when it holds a comma, a brace or a double quote, starts or
// ends with a space, or is empty, so that "{a, b}" is read one way.
std::string listed_label(const std::string& label);

struct SplitRules {
  std::string left, right;
};
SplitRules split_rules(const DataSet& data, const NodeRecord& node);

struct ViewNode {
  int id = 0;              // the report's node number
  int parent = -1;         // -1 for the root
  int depth = 0;
  int left = -1, right = -1;  // daughters in the pruned tree; -1 for a terminal node
  std::string covariate;   // split nodes: the split covariate's name
  float lrank = 0.0f;      // split nodes: the log-rank chi-square of the split
  std::string rule;        // the condition of the edge from the parent; empty for the root
  std::string rule_key;    // its covariate and side ("3<=", "3>", "3in"): along a path, a later rule of the same key implies the earlier
  int cases = 0;           // cases of the node
  int deaths = 0;          // deaths among them, whatever the method (the report's death column of method 3 counts censored cases)
  // Terminal nodes only: the Kaplan-Meier curve of the node's cases, and the
  // distinct censoring times, ascending.
  KmCurve km;
  std::vector<float> censored;
  // A split node whose subtree a figure draws apart, beside: here it stands
  // as a box that says so, without daughters.
  bool continued = false;
};

// The size a figure must fit, in inches: by default the text block of a
// landscape page of letter or A4 paper with margins of 3/4 inch, and room for
// a line of caption under it.
struct FigureSize {
  double width_in = 9.5, height_in = 6.5;
};

// No text of a fitted figure is smaller than 7 pt when printed at its size.
inline constexpr double kMinPrintPx = 7.0 * 96.0 / 72.0;

// How the pictures draw a method's tree: the size the tree figure fits, and
// the curves' pointwise confidence bands.
struct PictureOptions {
  FigureSize figure;
  std::optional<ConfBand> bands = ConfBand{};  // empty: no bands
};

// The pruned tree, its nodes in node-number order.
struct TreeView {
  int method = 0;
  std::vector<ViewNode> nodes;
  std::vector<int> leaves;       // positions in `nodes` of the terminal nodes, left to right
  float min_time = 0.0f;         // smallest and largest survival time of all cases
  float max_time = 0.0f;

  const ViewNode& node(int id) const;  // by node number; the node must be in the pruned tree
};

// The record must hold the pruned tree (record_pruned_tree has run).
TreeView tree_view(const DataSet& data, const TreeRecord& record);

// The conditions from the root down to a node, e.g. {"age > 40", "celltype ∈ {adeno}"},
// one per covariate and side: of "age > 40" and a later "age > 60" only the
// later, which implies the other, at its place. Empty for the root.
std::vector<std::string> rule_path(const TreeView& view, int id);

}  // namespace oxlan
