// The pruned tree as the pictures show it. Counts and curves come from the
// cases' terminal nodes in the record, so deaths are true deaths for every
// method.
#include "output/tree_view.h"

#include <algorithm>
#include <stdexcept>

#include "output/cut_label.h"
#include "output/svg_text.h"

namespace oxlan {

namespace {

// A side listing more categories than a subset search can send to one side
// (24 of 25) comes from the ordered search: it shows the first few labels
// and the count, so that the picture stays readable.
constexpr size_t kListedLabels = MAX_DISTINCT_CODES - 1;
constexpr size_t kShownLabels = 3;

// Nominal side: its categories other than the missing one, labelled; with
// " or NA" when the node's missing values went there.
std::string category_rule(const DataSet& data, const NodeRecord& node, const CategorySet& slots, bool with_missing) {
  const std::string name = covariate_name(data, node.covariate);
  std::vector<std::string> labels;
  for (int slot = 1; slot < NOMINAL_SLOTS; ++slot) {
    if (slots.test(slot)) labels.push_back(category_label(data, node.covariate, slot));
  }
  std::string rule;
  if (labels.empty()) return name + " is NA";
  if (labels.size() == 1) {
    rule = name + " = " + listed_label(labels[0]);
  } else if (labels.size() > kListedLabels) {
    rule = name + " \u2208 {";
    for (size_t k = 0; k < kShownLabels; ++k) rule += listed_label(labels[k]) + ", ";
    rule += "\u2026 " + std::to_string(labels.size()) + " levels}";
  } else {
    rule = name + " \u2208 {";
    for (size_t k = 0; k < labels.size(); ++k) rule += (k > 0 ? ", " : "") + listed_label(labels[k]);
    rule += "}";
  }
  return with_missing ? rule + " or NA" : rule;
}

}  // namespace

std::string listed_label(const std::string& label) {
  const bool plain = !label.empty() && label.front() != ' ' && label.back() != ' ' &&
                     label.find_first_of(",{}\"") == std::string::npos;
  if (plain) return label;
  std::string quoted = "\"";
  for (const char ch : label) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return quoted + "\"";
}

std::string covariate_name(const DataSet& data, int covariate) {
  if (covariate >= 0 && covariate < static_cast<int>(data.names.size()) && !data.names[covariate].empty())
    return data.names[covariate];
  return std::string(1, 'x').append(std::to_string(covariate + 1));
}

SplitRules split_rules(const DataSet& data, const NodeRecord& node) {
  const bool missing_left = node.missing_seen && node.missing == Side::left;
  const bool missing_right = node.missing_seen && node.missing == Side::right;
  if (node.nominal) {
    return {category_rule(data, node, node.left_slots, missing_left),
            category_rule(data, node, node.right_slots, missing_right)};
  }
  const std::string name = covariate_name(data, node.covariate);
  const std::string cut = cut_label(node.cut);
  return {name + " \u2264 " + cut + (missing_left ? " or NA" : ""),
          name + " > " + cut + (missing_right ? " or NA" : "")};
}

const ViewNode& TreeView::node(int id) const {
  const auto at = std::lower_bound(nodes.begin(), nodes.end(), id,
                                   [](const ViewNode& node, int key) { return node.id < key; });
  if (at == nodes.end() || at->id != id) throw std::out_of_range("node " + std::to_string(id) + " is not in the tree");
  return *at;
}

TreeView tree_view(const DataSet& data, const TreeRecord& record) {
  TreeView view;
  view.method = record.method;
  const std::vector<NodeRecord>& nodes = record.nodes;
  std::vector<int> position(nodes.size(), -1);
  for (const NodeRecord& node : nodes) {
    if (!node.in_pruned_tree) continue;
    position[node.id] = static_cast<int>(view.nodes.size());
    ViewNode& v = view.nodes.emplace_back();
    v.id = node.id;
    v.parent = node.parent;
    v.depth = node.depth;
    if (node.pruned_leaf) continue;
    v.left = node.left;
    v.right = node.left + 1;
    v.covariate = covariate_name(data, node.covariate);
    v.lrank = node.lrank;
  }
  for (const NodeRecord& node : nodes) {
    if (!node.in_pruned_tree || node.pruned_leaf) continue;
    const SplitRules rules = split_rules(data, node);
    view.nodes[position[node.left]].rule = rules.left;
    view.nodes[position[node.left + 1]].rule = rules.right;
    const std::string key = std::to_string(node.covariate);
    view.nodes[position[node.left]].rule_key = key + (node.nominal ? "in" : "<=");
    view.nodes[position[node.left + 1]].rule_key = key + (node.nominal ? "in" : ">");
  }

  // Cases and deaths up the tree from each case's terminal node; each
  // terminal node's times for its curve.
  std::vector<std::vector<float>> times(nodes.size());
  std::vector<std::vector<bool>> death(nodes.size());
  std::vector<std::vector<int>> cases(nodes.size());
  const int n = static_cast<int>(record.leaf_of_case.size());
  for (int c = 0; c < n; ++c) {
    const int leaf = record.leaf_of_case[c];
    const float t = data.y[0][c];
    const bool died = data.y[1][c] == 0.0f;
    times[leaf].push_back(t);
    death[leaf].push_back(died);
    cases[leaf].push_back(c);
    if (c == 0 || t < view.min_time) view.min_time = t;
    if (c == 0 || t > view.max_time) view.max_time = t;
    for (int i = leaf; i >= 0; i = nodes[i].parent) {
      ViewNode& v = view.nodes[position[i]];
      ++v.cases;
      if (died) ++v.deaths;
    }
  }
  for (ViewNode& v : view.nodes) {
    if (v.left >= 0) continue;
    v.km = km_curve_of_cases(data, cases[v.id]);
    for (size_t k = 0; k < times[v.id].size(); ++k) {
      if (!death[v.id][k]) v.censored.push_back(times[v.id][k]);
    }
    std::sort(v.censored.begin(), v.censored.end());
    v.censored.erase(std::unique(v.censored.begin(), v.censored.end()), v.censored.end());
  }

  // Terminal nodes from left to right: depth first, left daughter first.
  std::vector<int> stack;
  if (!view.nodes.empty()) stack.push_back(0);
  while (!stack.empty()) {
    const int p = position[stack.back()];
    stack.pop_back();
    const ViewNode& v = view.nodes[p];
    if (v.left < 0) {
      view.leaves.push_back(p);
    } else {
      stack.push_back(v.right);
      stack.push_back(v.left);
    }
  }
  return view;
}

std::vector<std::string> rule_path(const TreeView& view, int id) {
  // From the node up: the first rule of each key met is the tightest.
  std::vector<const ViewNode*> kept;
  for (const ViewNode* v = &view.node(id); v->parent >= 0; v = &view.node(v->parent)) {
    const bool implied = std::any_of(kept.begin(), kept.end(), [&](const ViewNode* k) { return k->rule_key == v->rule_key; });
    if (!implied) kept.push_back(v);
  }
  std::vector<std::string> path;
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) path.push_back((*it)->rule);
  return path;
}

}  // namespace oxlan
