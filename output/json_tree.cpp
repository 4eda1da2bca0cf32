// The tree file: the data set's description and each method's model, node by
// node, with the pruned leaves' Kaplan-Meier curves, written with nlohmann-json.
#include "output/json_tree.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numeric>

#include <nlohmann/json.hpp>

#include "data/version.h"
#include "output/km_curve.h"
#include "tree/method.h"

namespace oxlan {

namespace {

using Json = nlohmann::ordered_json;

// An engine float as the number its shortest round-trip decimal names, so
// that 0.1f appears as 0.1; null where it is not finite (JSON has no such numbers).
Json engine_float(float value) {
  if (!std::isfinite(value)) return nullptr;
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text - 1, value).ptr;
  *end = '\0';
  return std::strtod(text, nullptr);
}

Json optional_number(const std::optional<double>& value) {
  if (!value || !std::isfinite(*value)) return nullptr;
  return *value;
}

Json double_or_null(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

const char* side_name(Side side) { return side == Side::left ? "left" : "right"; }

}  // namespace

const char* method_name(int method) {
  return method >= 1 && method <= N_METHODS ? method_info(method).name : "";
}

std::string category_label(const DataSet& data, int covariate, int slot) {
  if (slot == 0) return "NA";
  const int code = slot - 1;
  const auto& labels = data.labels[covariate];
  if (code < static_cast<int>(labels.size())) return labels[code];
  return std::to_string(code);
}



namespace {

Json km_json(const KmCurve& km) {
  Json curve;
  Json time = Json::array();
  for (const float t : km.time) time.push_back(engine_float(t));
  curve["time"] = std::move(time);
  // A weighted curve's counts are the weights' sums (the data say "counts": "weighted").
  if (km.risk_weight.empty()) {
    curve["n_risk"] = km.n_risk;
    curve["n_event"] = km.n_event;
  } else {
    curve["n_risk"] = km.risk_weight;
    curve["n_event"] = km.event_weight;
  }
  Json survival = Json::array();
  Json std_err = Json::array();
  for (size_t k = 0; k < km.time.size(); ++k) {
    survival.push_back(double_or_null(km.survival[k]));
    std_err.push_back(double_or_null(km.std_err[k]));
  }
  curve["survival"] = std::move(survival);
  curve["std_err"] = std::move(std_err);
  curve["max_time"] = engine_float(km.max_time);
  curve["median"] = optional_number(km.median);
  return curve;
}

Json node_json(const DataSet& data, const NodeRecord& node) {
  Json j;
  j["id"] = node.id;
  j["parent"] = node.parent < 0 ? Json(nullptr) : Json(node.parent);
  j["depth"] = node.depth;
  j["cases"] = node.cases;
  j["deaths"] = node.deaths;
  if (data.weighted()) {
    j["weight"] = node.weight;
    j["weighted_deaths"] = node.weighted_deaths;
  }
  j["median"] = engine_float(node.median);
  j["in_pruned_tree"] = node.in_pruned_tree;
  j["pruned_leaf"] = node.pruned_leaf;
  j["statistic"] = engine_float(node.statistic);
  j["lrank"] = node.left != 0 ? engine_float(node.lrank) : Json(nullptr);
  j["left"] = node.left != 0 ? Json(node.left) : Json(nullptr);
  j["right"] = node.left != 0 ? Json(node.left + 1) : Json(nullptr);
  if (node.left == 0) {
    j["split"] = nullptr;
    return j;
  }
  Json split;
  split["covariate"] = node.covariate + 1;
  split["kind"] = node.nominal ? "nominal" : "ordinal";
  if (node.nominal) {
    Json left = Json::array();
    Json right = Json::array();
    for (int slot = 0; slot < NOMINAL_SLOTS; ++slot) {
      if (node.left_slots.test(slot)) left.push_back(category_label(data, node.covariate, slot));
      if (node.right_slots.test(slot)) right.push_back(category_label(data, node.covariate, slot));
    }
    split["cut"] = nullptr;
    split["left_categories"] = std::move(left);
    split["right_categories"] = std::move(right);
  } else {
    split["cut"] = engine_float(node.cut);
    split["left_categories"] = nullptr;
    split["right_categories"] = nullptr;
  }
  split["missing"] = side_name(node.missing);
  split["missing_seen"] = node.missing_seen;
  split["unseen"] = side_name(node.unseen);
  j["split"] = std::move(split);
  return j;
}

Json covariate_json(const DataSet& data, int s) {
  Json covariate;
  covariate["number"] = s + 1;
  covariate["name"] = data.names[s];
  const bool nominal = !data.ori_catg[s].empty() || !data.labels[s].empty();
  covariate["kind"] = data.catg[s] == 0 ? "unused" : nominal ? "nominal" : "ordinal";
  if (!nominal) {
    covariate["categories"] = nullptr;
    return covariate;
  }
  // The codes of the table's labels, or the codes found in the file.
  Json categories = Json::array();
  if (!data.labels[s].empty()) {
    for (size_t code = 0; code < data.labels[s].size(); ++code)
      categories.push_back({{"code", code}, {"label", data.labels[s][code]}});
  } else {
    for (const int code : data.ori_catg[s]) {
      if (code >= 0) categories.push_back({{"code", code}, {"label", std::to_string(code)}});
    }
  }
  covariate["categories"] = std::move(categories);
  return covariate;
}

void put(std::FILE* out, const std::string& text) { std::fwrite(text.data(), 1, text.size(), out); }

// Compact JSON text. Bytes that are not UTF-8 (a Latin-1 label, a file name)
// become U+FFFD instead of ending the run: the file stays valid JSON.
std::string text(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json importance_json(const DataSet& data, const TreeRecord& record) {
  Json list = Json::array();
  for (const CovariateImportance& item : variable_importance(record))
    list.push_back({{"covariate", item.covariate + 1},
                    {"name", data.names[static_cast<size_t>(item.covariate)]},
                    {"importance", item.importance}});
  return list;
}

// The Kaplan-Meier curve of every record the trees are grown on: the null
// model that scores compare a tree with.
KmCurve root_curve(const DataSet& data) {
  std::vector<int> cases(static_cast<size_t>(data.n_obs));
  std::iota(cases.begin(), cases.end(), 0);
  return km_curve_of_cases(data, cases);
}


// The rules as the command line names them; prune_stat as its shortest
// decimal; nominal_order only when the ordered nominal search was asked for.
Json growth_json(const GrowthRules& rules) {
  Json growth{{"min_split", rules.min_split}, {"min_leaf", rules.min_leaf},     {"max_depth", rules.max_depth},
              {"max_nodes", rules.max_nodes}, {"prune_stat", engine_float(rules.prune_stat)}, {"prune", rules.prune}};
  if (rules.nominal_order) growth["nominal_order"] = true;
  return growth;
}

// A tree's own pruning threshold and leaf size, and how cross-validation chose them.
Json selection_json(const PruneSelection& s) {
  Json candidates = Json::array();
  for (size_t t = 0; t < s.candidates.size(); ++t)
    candidates.push_back({{"min_leaf", s.min_leaves[t]},
                          {"prune_stat", engine_float(s.candidates[t])},
                          {"leaves", s.tree_leaves[t]},
                          {"ibs_mean", double_or_null(s.ibs_mean[t])},
                          {"ibs_se", double_or_null(s.ibs_se[t])},
                          {"c_mean", double_or_null(s.c_mean[t])},
                          {"leaves_mean", double_or_null(s.leaves_mean[t])}});
  // Chosen by C (entry times, no IBS): each candidate's standard error of C too.
  if (s.by_c)
    for (size_t t = 0; t < s.candidates.size(); ++t) candidates[t]["c_se"] = double_or_null(s.c_se[t]);
  Json chosen = Json::array();
  if (s.by_threshold) chosen.push_back("prune_stat");
  if (s.by_leaf) chosen.push_back("min_leaf");
  Json growth{{"prune_stat", engine_float(s.prune_stat)},
              {"min_leaf", s.min_leaf},
              {"min_split", s.min_split},
              {"chosen_by", "cv"},
              {"chosen", chosen},
              {"rule", s.one_se ? "1-SE" : "best"},
              {"folds", s.folds},
              {"repeats", s.repeats},
              {"seed", s.seed},
              {"horizon", s.horizon},
              {"candidates", candidates},
              {"best", s.best},
              {"choice", s.chosen}};
  // What a refit needs to choose among the same candidates: the user's lists
  // (without them, each tree's pruning sequence and the default grid), and
  // whether min_split was the user's or follows each leaf size.
  if (s.listed_thresholds) {
    Json stats = Json::array();
    for (const float stat : s.listed_stats) stats.push_back(engine_float(stat));
    growth["prune_candidates"] = std::move(stats);
  }
  if (s.listed_leaves) growth["min_leaf_candidates"] = s.listed_sizes;
  if (s.by_leaf) growth["min_split_given"] = s.min_split_given;
  if (s.by_c) growth["score"] = "C";
  return growth;
}

}  // namespace

void write_tree_json(std::FILE* out, const DataSet& data, const std::vector<TreeRecord>& records) {
  Json file_data = {{"file", data.data_file}, {"records_read", data.n_records}, {"records_used", data.n_obs}};
  // A table's response columns, so that oxlan score needs no --time, --status or --event again.
  if (!data.time_column.empty()) {
    file_data["time"] = data.time_column;
    file_data["status"] = data.status_column;
    file_data["event"] = data.event_values;
  }
  if (data.weighted()) file_data["counts"] = "weighted";
  if (data.delayed_entry()) file_data["entry"] = true;
  put(out, "{\n  \"format\": \"oxlan-tree\",\n  \"format_version\": " + std::to_string(kTreeFormatVersion) +
               ",\n  \"version\": " + text(Json(kVersion)) + ",\n  \"data\": " + text(file_data) +
               ",\n  \"growth\": " + text(growth_json(records.empty() ? GrowthRules{} : records.front().rules)) +
               ",\n  \"root_km\": " + text(km_json(root_curve(data))) + ",\n  \"covariates\": [");
  for (int s = 0; s < data.n_meas0; ++s) put(out, (s > 0 ? ",\n    " : "\n    ") + text(covariate_json(data, s)));
  put(out, data.n_meas0 > 0 ? "\n  ],\n  \"trees\": [" : "],\n  \"trees\": [");

  std::vector<std::vector<int>> cases;
  for (size_t t = 0; t < records.size(); ++t) {
    const TreeRecord& record = records[t];
    put(out, std::string(t > 0 ? "," : "") + "\n    {\"method\": " + std::to_string(record.method) +
                 ", \"name\": " + text(Json(method_name(record.method))) +
                 ", \"node_count\": " + std::to_string(record.node_count) +
                 (record.prune_selection ? ", \"growth\": " + text(selection_json(*record.prune_selection)) : "") +
                 ", \"importance\": " + text(importance_json(data, record)) + ", \"nodes\": [");
    // The pruned leaves' cases, for their curves.
    cases.assign(record.nodes.size(), {});
    for (int c = 0; c < static_cast<int>(record.leaf_of_case.size()); ++c) cases[record.leaf_of_case[c]].push_back(c);
    for (const NodeRecord& node : record.nodes) {
      Json j = node_json(data, node);
      j["km"] = node.pruned_leaf ? km_json(km_curve_of_cases(data, cases[node.id])) : Json(nullptr);
      put(out, (node.id > 0 ? ",\n      " : "\n      ") + text(j));
      cases[node.id] = {};
    }
    put(out, "\n    ]}");
  }
  put(out, records.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

}  // namespace oxlan
