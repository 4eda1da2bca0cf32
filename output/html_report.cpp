// The page of a run: the summary, then one section per method with the two
// pictures as inline SVG and the grown and pruned trees as tables. Every text
// from the data file (its name, the covariates' names and labels) goes
// through xml_text.
#include "output/html_report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "data/version.h"
#include "output/cut_label.h"
#include "output/cv_figures.h"
#include "output/km_curve.h"
#include "output/km_panel.h"
#include "output/svg_text.h"
#include "output/svg_tree.h"
#include "output/tree_view.h"
#include "tree/method.h"

namespace oxlan {

namespace {

constexpr const char* kStyle = R"(body { font-family: sans-serif; font-size: 15px; color: #111; margin: 24px; line-height: 1.4; }
h1 { font-size: 24px; margin: 0 0 12px; }
h2 { font-size: 20px; margin: 36px 0 8px; padding-top: 12px; border-top: 2px solid #ccc; }
h3 { font-size: 16px; margin: 20px 0 6px; }
table { border-collapse: collapse; margin: 4px 0 12px; }
th, td { border: 1px solid #c8c8c8; padding: 3px 8px; text-align: left; vertical-align: top; }
th { background: #f0f0f0; }
td.n { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
td.leaf { color: #555; }
table.facts th { text-align: left; font-weight: normal; color: #444; }
figure { margin: 12px 0 20px; overflow-x: auto; }
figure svg { display: block; }
figcaption { font-size: 14px; color: #444; margin-top: 4px; }
p.note { font-size: 14px; color: #444; }
nav ul { margin: 4px 0; padding-left: 20px; }
footer { margin-top: 36px; font-size: 13px; color: #555; }
@page { size: landscape; margin: 0.75in; }
@media print {
  body { margin: 0; }
  section { break-before: page; }
  h2 { break-after: avoid; margin-top: 0; }
  figure { overflow: visible; break-inside: avoid; }
  figure svg { max-width: 100%; max-height: 6.5in; width: auto; height: auto; }
  figure.tree { break-after: page; margin: 0; }
}
)";

std::string method_heading(int method) {
  return "Method " + std::to_string(method) + ": " + method_info(method).scores + " (" + method_name(method) + ")";
}

// Each node's Kaplan-Meier median, from its cases: every case goes down the
// grown tree as the engine split it (an ordinal value at most the cut left, a
// missing one to the side the node's missing values went; a category right
// when the split put it there), each node's cases split between its
// daughters and dropped once they are.
std::vector<std::optional<double>> node_km_medians(const DataSet& data, const TreeRecord& record) {
  std::vector<std::optional<double>> medians(record.nodes.size());
  std::vector<std::vector<int>> members(record.nodes.size());
  for (int c = 0; c < data.n_obs; ++c) members[0].push_back(c);
  for (const NodeRecord& node : record.nodes) {  // parents precede their daughters
    std::vector<int> cases = std::move(members[node.id]);
    medians[node.id] = km_curve_of_cases(data, cases).median;
    if (node.left == 0) continue;
    for (const int c : cases) {
      const float x = data.X[node.covariate][c];
      bool right;
      if (node.nominal) {
        right = node.right_slots.test(category_slot(x));
      } else if (data.indi[node.covariate][c] != 0) {
        right = node.missing == Side::right;
      } else {
        right = !(x <= node.cut);
      }
      members[node.left + (right ? 1 : 0)].push_back(c);
    }
  }
  return medians;
}

std::string km_median_text(const std::optional<double>& median) {
  return median ? shortest_decimal(*median) : kMedianNotReached;
}

// An engine float as the report prints it, "%.2f".
std::string fixed2(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
  return text;
}

// A statistic whose scale depends on the method: four significant digits.
std::string statistic_text(float value) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : value > 0 ? "Inf" : "-Inf";
  char text[64];
  std::snprintf(text, sizeof text, "%.4g", static_cast<double>(value));
  return text;
}

std::string cell(const std::string& text, const char* cls = nullptr) {
  return std::string("<td") + (cls ? std::string(" class=\"") + cls + "\"" : "") + ">" + text + "</td>";
}

std::string number_cell(const std::string& text) { return cell(text, "n"); }

void covariates_table(std::string& out, const DataSet& data) {
  out += "<table>\n<thead><tr><th>#</th><th>name</th><th>kind</th><th>levels or range</th>"
         "<th>missing</th></tr></thead>\n<tbody>\n";
  for (int s = 0; s < data.n_meas0; ++s) {
    const bool nominal = !data.ori_catg[s].empty() || !data.labels[s].empty();
    int missing = 0;
    bool any = false;
    float lo = 0, hi = 0;
    for (int c = 0; c < data.n_obs; ++c) {
      if (data.indi[s][c] != 0) {
        ++missing;
        continue;
      }
      const float x = data.X[s][c];
      if (!any || x < lo) lo = x;
      if (!any || x > hi) hi = x;
      any = true;
    }
    std::string kind = nominal ? "nominal" : "ordinal";
    if (data.catg[s] == 0) kind += ", not used: one value only";
    std::string levels;
    if (nominal) {
      // The table's labels, or the codes the file holds.
      if (!data.labels[s].empty()) {
        for (size_t code = 0; code < data.labels[s].size(); ++code)
          levels += (code > 0 ? ", " : "") + listed_label(data.labels[s][code]);
      } else {
        for (const int code : data.ori_catg[s]) {
          if (code >= 0) levels += (levels.empty() ? "" : ", ") + std::to_string(code);
        }
      }
    } else if (any) {
      levels = shortest_decimal(lo) + " to " + shortest_decimal(hi);
    }
    out += "<tr>" + number_cell(std::to_string(s + 1)) + cell(xml_text(covariate_name(data, s))) + cell(kind) +
           cell(xml_text(levels)) + number_cell(std::to_string(missing)) + "</tr>\n";
  }
  out += "</tbody>\n</table>\n";
}

void summary(std::string& out, const DataSet& data) {
  int deaths = 0;
  for (int c = 0; c < data.n_obs; ++c) deaths += data.y[1][c] == 0.0f ? 1 : 0;
  out += "<table class=\"facts\">\n<tbody>\n";
  out += "<tr><th>data file</th><td>" + xml_text(data.data_file) + "</td></tr>\n";
  out += "<tr><th>records read</th>" + number_cell(std::to_string(data.n_records)) + "</tr>\n";
  out += "<tr><th>records used</th>" + number_cell(std::to_string(data.n_obs)) + "</tr>\n";
  out += "<tr><th>deaths</th>" + number_cell(std::to_string(deaths)) + "</tr>\n";
  out += "<tr><th>censored</th>" + number_cell(std::to_string(data.n_obs - deaths)) + "</tr>\n";
  out += "</tbody>\n</table>\n";
  out += "<h3>Covariates</h3>\n";
  covariates_table(out, data);
}

std::string shortest_float(float value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// The rules the trees were grown and pruned with, in words; each method's
// threshold where cross-validation chose it.
void growth_rules(std::string& out, const std::vector<TreeRecord>& records) {
  const GrowthRules rules = records.empty() ? GrowthRules{} : records.front().rules;
  const std::string stat = shortest_float(rules.prune_stat);
  out += "<h3>Growth rules</h3>\n<p>A node was split only when it held at least " + std::to_string(rules.min_split) +
         " cases and lay at depth " + std::to_string(rules.max_depth) + " or less (the root at 0); each daughter " +
         "holds at least " + std::to_string(rules.min_leaf) + (rules.min_leaf == 1 ? " case" : " cases") +
         "; a grown tree holds at most " + std::to_string(rules.max_nodes) +
         (rules.max_nodes == 1 ? " node" : " nodes") + ". ";
  if (!records.empty() && records.front().prune_selection) {
    const PruneSelection& s = *records.front().prune_selection;
    std::string candidates, chosen;
    if (s.listed_thresholds) {
      candidates = "the thresholds ";
      for (size_t t = 0; t < s.candidates.size() && s.min_leaves[t] == s.min_leaves.front(); ++t)
        candidates += (t > 0 ? ", " : "") + shortest_float(s.candidates[t]);
    } else {
      candidates = s.by_threshold ? "the thresholds at which its tree on all the records changes" : "the threshold " + stat;
    }
    if (s.by_leaf) {
      std::string sizes;
      for (size_t t = 0; t < s.min_leaves.size(); ++t)
        if (t == 0 || s.min_leaves[t] != s.min_leaves[t - 1]) sizes += (t > 0 ? ", " : "") + std::to_string(s.min_leaves[t]);
      candidates = "the leaf sizes " + sizes + " and, for each, " + candidates;
    }
    for (size_t r = 0; r < records.size(); ++r) {
      chosen += std::string(r > 0 ? ", " : "") + method_name(records[r].method) + " " +
                shortest_float(records[r].rules.prune_stat) +
                (s.by_leaf ? " (min leaf " + std::to_string(records[r].rules.min_leaf) + ")" : "");
    }
    char horizon[40];
    std::snprintf(horizon, sizeof horizon, "%g", s.horizon);
    out += std::string(s.by_leaf ? "Each method's leaf size and threshold were chosen" : "Pruning collapsed every "
           "split with terminal daughters whose log-rank chi-square is at most each method's threshold, chosen") +
           " among " + candidates + " by " +
           (s.repeats > 1 ? std::to_string(s.repeats) + " &#215; " : std::string()) + std::to_string(s.folds) +
           "-fold cross-validation (seed " + std::to_string(s.seed) + ", " +
           (s.one_se ? "the smallest tree within one standard error of the best" : "the best") +
           (s.by_c ? std::string(" mean Harrell's C up to ") + horizon +
                         ", as entry times leave no integrated Brier score"
                   : std::string(" mean integrated Brier score up to ") + horizon) +
           "): " + chosen + ".</p>\n";
    return;
  }
  out += rules.prune ? "Pruning collapsed every split with terminal daughters whose log-rank chi-square is at most " +
                           stat + ".</p>\n"
                     : std::string("The trees were not pruned.</p>\n");
  if (rules.nominal_order)
    out += "<p>Nominal covariates were split only between their categories ordered by observed minus expected "
           "deaths (--nominal-order), not over every subset of them.</p>\n";
}

// The grown tree (every node) or the pruned one (the nodes it keeps, its
// terminal nodes as leaves), in node-number order as the report lists them.
void tree_table(std::string& out, const DataSet& data, const TreeRecord& record,
                const std::vector<std::optional<double>>& km_medians, bool pruned) {
  out += "<table>\n<thead><tr><th>node</th><th>cases</th><th>deaths</th><th>middle follow-up time</th>"
         "<th>KM median</th><th>statistic</th>"
         "<th>split</th><th>left daughter</th><th>right daughter</th><th>log-rank</th></tr></thead>\n<tbody>\n";
  for (const NodeRecord& node : record.nodes) {
    if (pruned && !node.in_pruned_tree) continue;
    const bool split = node.left != 0 && !(pruned && node.pruned_leaf);
    out += "<tr><td class=\"n\" style=\"padding-left: " + std::to_string(8 + 12 * node.depth) + "px; text-align: left\">" +
           std::to_string(node.id) + "</td>" + number_cell(std::to_string(node.cases)) +
           number_cell(std::to_string(node.deaths)) + number_cell(shortest_decimal(node.median)) +
           number_cell(km_median_text(km_medians[node.id])) +
           number_cell(statistic_text(node.statistic));
    if (split) {
      const SplitRules rules = split_rules(data, node);
      out += cell(xml_text(covariate_name(data, node.covariate))) +
             cell(std::to_string(node.left) + ": " + xml_text(rules.left)) +
             cell(std::to_string(node.left + 1) + ": " + xml_text(rules.right)) + number_cell(fixed2(node.lrank));
    } else {
      // In the pruned table, a node whose split pruning took back says so.
      out += cell(node.left != 0 ? "terminal (split pruned)" : "terminal", "leaf") + cell("") + cell("") + cell("");
    }
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n";
}

// One horizontal bar per covariate that the pruned tree splits on, longest
// first, scaled to the largest importance, the value at each bar's end.
std::string importance_svg(const DataSet& data, const std::vector<CovariateImportance>& items) {
  constexpr double kFont = 13, kRow = 22, kBar = 14, kBarWidth = 320, kGap = 8, kPad = 4;
  double label_width = 0, value_width = 0, largest = 0;
  std::vector<std::string> names, values;
  for (const CovariateImportance& item : items) {
    names.push_back(covariate_name(data, item.covariate));
    values.push_back(fixed_number(item.importance, 2));
    label_width = std::max(label_width, text_width_bound(names.back(), kFont));
    value_width = std::max(value_width, text_width_bound(values.back(), kFont));
    largest = std::max(largest, item.importance);
  }
  const double x0 = kPad + label_width + kGap;
  const double width = x0 + kBarWidth + kGap + value_width + kPad;
  const double height = kRow * static_cast<double>(items.size()) + 2 * kPad;
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"importance\" width=\"" +
                    fixed_number(width, 1) + "\" height=\"" + fixed_number(height, 1) + "\" viewBox=\"0 0 " +
                    fixed_number(width, 1) + " " + fixed_number(height, 1) + "\" font-family=\"" + kFontFamily +
                    "\" font-size=\"" + fixed_number(kFont, 0) + "\" role=\"img\">\n";
  for (size_t k = 0; k < items.size(); ++k) {
    const double y = kPad + kRow * static_cast<double>(k);
    const double bar = largest > 0 ? kBarWidth * items[k].importance / largest : 0;
    const std::string mid = fixed_number(y + kRow / 2 + kFont * 0.35, 1);
    out += "<text x=\"" + fixed_number(x0 - kGap, 1) + "\" y=\"" + mid + "\" text-anchor=\"end\">" +
           xml_text(names[k]) + "</text>";
    out += "<rect class=\"bar\" data-covariate=\"" + std::to_string(items[k].covariate + 1) + "\" x=\"" +
           fixed_number(x0, 1) + "\" y=\"" + fixed_number(y + (kRow - kBar) / 2, 1) + "\" width=\"" +
           fixed_number(bar, 1) + "\" height=\"" + fixed_number(kBar, 1) + "\" fill=\"" + kOkabeIto[5] +
           "\"><title>" + xml_text(names[k]) + ": " + values[k] + "</title></rect>";
    out += "<text x=\"" + fixed_number(x0 + bar + kGap / 2, 1) + "\" y=\"" + mid + "\">" + values[k] +
           "</text>\n";
  }
  out += "</svg>\n";
  return out;
}

void importance_figure(std::string& out, const DataSet& data, const TreeRecord& record) {
  const std::vector<CovariateImportance> items = variable_importance(record);
  out += "<h3>Variable importance</h3>\n";
  if (items.empty()) {
    out += "<p class=\"note\">The pruned tree has no split, so no covariate has an importance.</p>\n";
    return;
  }
  out += "<figure>\n" + importance_svg(data, items) +
         "<figcaption>Variable importance: the sum of the log-rank chi-squares of the pruned tree's splits on "
         "each covariate (its missing-value splits included).</figcaption>\n</figure>\n";
}

// How cross-validation chose the method's leaf size and threshold: per leaf
// size a curve of its thresholds' mean IBS against the size of their pruned
// trees, the null model's IBS for reference.
void leaf_choice_figure(std::string& out, const TreeRecord& record, const std::vector<int>& sizes) {
  const PruneSelection& s = *record.prune_selection;
  PrunePlot plot{"method " + std::to_string(record.method) + " (" + method_name(record.method) +
                     "): leaf sizes and pruning thresholds",
                 {}, s.by_c ? std::nullopt : s.null_ibs, {}, s.by_c};
  for (const int size : sizes) plot.series.push_back("min leaf " + std::to_string(size));
  for (size_t t = 0; t < s.candidates.size(); ++t) {
    const int series = static_cast<int>(std::find(sizes.begin(), sizes.end(), s.min_leaves[t]) - sizes.begin());
    plot.rows.push_back({std::strtod(shortest_float(s.candidates[t]).c_str(), nullptr), s.leaves_mean[t],
                         s.ibs_mean[t], s.ibs_se[t], s.by_c ? s.c_mean[t] : NAN, s.by_c ? s.c_se[t] : NAN,
                         static_cast<int>(t) == s.best, s.one_se && static_cast<int>(t) == s.chosen, series});
  }
  out += "<figure>\n" + prune_plot_svg(plot) +
         (s.by_c ? "<figcaption>The cross-validation that chose the leaf size and the pruning threshold by C (no "
                   "integrated Brier score with entry times): for each leaf size, each threshold's mean C over the "
                   "held-out folds, &#177;1 standard error, against the mean number of terminal nodes of its pruned "
                   "trees.</figcaption>\n</figure>\n"
                 : "<figcaption>The cross-validation that chose the leaf size and the pruning threshold: for each "
                   "leaf size, each threshold's mean integrated Brier score over the held-out folds, &#177;1 "
                   "standard error, against the mean number of terminal nodes of its pruned trees; the dotted line "
                   "is the null model's (one Kaplan-Meier curve).</figcaption>\n</figure>\n");
}

// How cross-validation chose the method's threshold: its candidates' mean IBS
// against the size of their pruned trees.
void prune_choice_figure(std::string& out, const TreeRecord& record) {
  if (!record.prune_selection) return;
  const PruneSelection& s = *record.prune_selection;
  // Several leaf sizes: a curve each.
  std::vector<int> sizes;
  for (const int size : s.min_leaves)
    if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) sizes.push_back(size);
  if (s.by_leaf && sizes.size() > 1) {
    leaf_choice_figure(out, record, sizes);
    return;
  }
  PrunePlot plot{"method " + std::to_string(record.method) + " (" + method_name(record.method) +
                     "): pruning thresholds",
                 {}, std::nullopt, {}, s.by_c};
  // The thresholds of the chosen leaf size (every candidate when the leaf size was not chosen).
  if (s.by_leaf) plot.title += ", min leaf " + std::to_string(s.min_leaf);
  for (size_t t = 0; t < s.candidates.size(); ++t)
    if (s.min_leaves[t] == s.min_leaf)
      plot.rows.push_back({std::strtod(shortest_float(s.candidates[t]).c_str(), nullptr), s.leaves_mean[t],
                           s.ibs_mean[t], s.ibs_se[t], s.by_c ? s.c_mean[t] : NAN, s.by_c ? s.c_se[t] : NAN,
                           static_cast<int>(t) == s.best,
                           s.one_se && static_cast<int>(t) == s.chosen});
  out += "<figure>\n" + prune_plot_svg(plot) +
         (s.by_c ? "<figcaption>The cross-validation that chose the pruning threshold by C (no integrated Brier "
                   "score with entry times): each candidate's mean C over the held-out folds, &#177;1 standard "
                   "error, against the mean number of terminal nodes of its pruned trees.</figcaption>\n</figure>\n"
                 : "<figcaption>The cross-validation that chose the pruning threshold: each candidate's mean integrated "
                   "Brier score over the held-out folds, &#177;1 standard error, against the mean number of terminal "
                   "nodes of its pruned trees.</figcaption>\n</figure>\n");
}

void method_section(std::string& out, const DataSet& data, const TreeRecord& record, const PictureOptions& options) {
  int kept = 0, leaves = 0;
  for (const NodeRecord& node : record.nodes) {
    kept += node.in_pruned_tree ? 1 : 0;
    leaves += node.pruned_leaf ? 1 : 0;
  }
  const std::string heading = method_heading(record.method);
  out += "<section id=\"method-" + std::to_string(record.method) + "\">\n<h2>" + heading + "</h2>\n";
  out += "<p>" + std::to_string(record.node_count) + (record.node_count == 1 ? " node" : " nodes") + " grown, " +
         std::to_string(kept) + " after pruning, " + std::to_string(leaves) +
         (leaves == 1 ? " terminal node" : " terminal nodes") + ".</p>\n";
  out += "<figure class=\"tree\">\n" + tree_svg(data, record, options) +
         "<figcaption>The pruned tree: each split's rule on its edges; each terminal node's counts, median and "
         "Kaplan-Meier curve, or, in a large tree, its colour in the panel below.</figcaption>\n</figure>\n";
  out += "<figure>\n" + km_panel_svg(data, record, options) +
         "<figcaption>Kaplan-Meier curves of the terminal nodes, with censoring marks and the numbers at "
         "risk" + (options.bands ? "; shaded, each curve's " + fixed_number(100 * options.bands->level, 2) +
                                       "% pointwise confidence band (Greenwood's variance, " +
                                       conf_type_name(options.bands->type) + ")"
                                 : std::string()) + ".</figcaption>\n</figure>\n";
  out += "<p class=\"note\">statistic: " + std::string(method_info(record.method).statistic) +
         "; log-rank: the chi-square of the node's split, by which pruning decides; middle follow-up time: the "
         "middle time of the node's cases, censored ones included, the report's median column; KM median: the "
         "Kaplan-Meier median survival time of the node's cases, as the pictures show it.</p>\n";
  importance_figure(out, data, record);
  prune_choice_figure(out, record);
  const std::vector<std::optional<double>> km_medians = node_km_medians(data, record);
  out += "<h3>Grown tree</h3>\n";
  tree_table(out, data, record, km_medians, false);
  out += "<h3>Pruned tree</h3>\n";
  tree_table(out, data, record, km_medians, true);
  out += "</section>\n";
}

}  // namespace

std::string html_report(const DataSet& data, const std::vector<TreeRecord>& records, const PictureOptions& options) {
  std::string out;
  out += "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n<head>\n"
         "<meta charset=\"utf-8\"/>\n"
         "<meta name=\"generator\" content=\"oxlan " + std::string(kVersion) + "\"/>\n"
         "<title>Survival trees of " + xml_text(data.data_file) + "</title>\n<style>\n" + kStyle +
         "</style>\n</head>\n<body>\n";
  out += "<header>\n<h1>Survival trees of " + xml_text(data.data_file) + "</h1>\n";
  summary(out, data);
  growth_rules(out, records);
  if (!records.empty()) {
    out += "<nav>\n<ul>\n";
    for (const TreeRecord& record : records)
      out += "<li><a href=\"#method-" + std::to_string(record.method) + "\">" + method_heading(record.method) +
             "</a></li>\n";
    out += "</ul>\n</nav>\n";
  }
  out += "</header>\n<main>\n";
  for (const TreeRecord& record : records) method_section(out, data, record, options);
  out += "</main>\n<footer>Written by oxlan " + std::string(kVersion) +
         ".</footer>\n</body>\n</html>\n";
  return out;
}

std::string_view page_style() { return kStyle; }

void write_html_report(std::FILE* out, const DataSet& data, const std::vector<TreeRecord>& records,
                       const PictureOptions& options) {
  const std::string page = html_report(data, records, options);
  std::fwrite(page.data(), 1, page.size(), out);
}

}  // namespace oxlan
