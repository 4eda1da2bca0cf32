// Reading a tree file back: the JSON document checked field by field, one
// method's tree kept, and every node that a record can reach checked to be a
// pruned leaf or a usable split.
#include "output/tree_file.h"

#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "data/fatal.h"
#include "output/json_tree.h"

namespace oxlan {

namespace {

using Json = nlohmann::json;

[[noreturn]] void tree_failure(const std::string& file, const std::string& what) {
  input_failure(format_message("%s: %s\n", file.c_str(), what.c_str()));
}

std::string join(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

Side side_of(const Json& j) {
  const std::string s = j.get<std::string>();
  if (s == "left") return Side::left;
  if (s == "right") return Side::right;
  throw std::runtime_error("a side is neither \"left\" nor \"right\"");
}

std::set<std::string> label_set(const Json& j) {
  std::set<std::string> labels;
  for (const Json& label : j) labels.insert(label.get<std::string>());
  return labels;
}

// The float that a tree file's number stands for: the file holds the
// shortest decimal of each engine float, which converts back to that float.
float engine_float(const Json& j) { return static_cast<float>(j.get<double>()); }

LoadedTree parse_tree(const Json& doc, const std::string& file, int method) {
  if (!doc.is_object() || doc.value("format", "") != "oxlan-tree")
    tree_failure(file, "not a tree file of oxlan (no \"format\": \"oxlan-tree\")");
  const Json& version = doc.at("format_version");
  if (!version.is_number_integer() || version.get<int>() != kTreeFormatVersion)
    tree_failure(file, format_message("tree file format version %s; this oxlan reads version %d", version.dump().c_str(),
                                      kTreeFormatVersion));

  LoadedTree tree;
  for (const Json& c : doc.at("covariates")) {
    TreeCovariate covariate;
    covariate.name = c.at("name").get<std::string>();
    const std::string kind = c.at("kind").get<std::string>();
    if (kind == "ordinal") {
      covariate.kind = CovariateKind::ordinal;
    } else if (kind == "nominal") {
      covariate.kind = CovariateKind::nominal;
    } else if (kind == "unused") {
      covariate.kind = CovariateKind::unused;
    } else {
      throw std::runtime_error("unknown covariate kind \"" + kind + "\"");
    }
    if (!c.at("categories").is_null()) {
      for (const Json& category : c.at("categories"))
        covariate.categories.emplace_back(category.at("code").get<int>(), category.at("label").get<std::string>());
    }
    tree.covariates.push_back(std::move(covariate));
  }

  // The tree of the requested method, or the only one.
  const Json& trees = doc.at("trees");
  std::vector<std::string> methods;
  const Json* found = nullptr;
  for (const Json& t : trees) {
    const int m = t.at("method").get<int>();
    methods.push_back(std::to_string(m));
    if (m == method) found = &t;
  }
  if (methods.empty()) tree_failure(file, "the tree file holds no tree");
  if (method == 0) {
    if (methods.size() > 1)
      throw UsageError{format_message("%s holds %zu trees (methods %s): choose one with --method", file.c_str(),
                                      methods.size(), join(methods).c_str())};
    found = &trees.at(0);
  } else if (found == nullptr) {
    throw UsageError{format_message("%s holds no tree of method %d (methods %s)", file.c_str(), method,
                                    join(methods).c_str())};
  }
  tree.method = found->at("method").get<int>();

  const Json& nodes = found->at("nodes");
  const int count = static_cast<int>(nodes.size());
  const int n_covariates = static_cast<int>(tree.covariates.size());
  for (int i = 0; i < count; ++i) {
    const Json& n = nodes.at(i);
    if (n.at("id").get<int>() != i) throw std::runtime_error("nodes are not listed in id order");
    TreeNode node;
    node.in_pruned_tree = n.at("in_pruned_tree").get<bool>();
    node.pruned_leaf = n.at("pruned_leaf").get<bool>();
    node.cases = n.at("cases").get<int>();
    node.deaths = n.at("deaths").get<int>();
    node.median = engine_float(n.at("median"));
    if (!n.at("left").is_null()) node.left = n.at("left").get<int>();
    const Json& s = n.at("split");
    if (!s.is_null()) {
      SplitRule split;
      split.covariate = s.at("covariate").get<int>() - 1;
      if (split.covariate < 0 || split.covariate >= n_covariates)
        throw std::runtime_error(format_message("node %d splits on a covariate the file does not list", i));
      split.nominal = s.at("kind").get<std::string>() == "nominal";
      if (split.nominal) {
        split.left = label_set(s.at("left_categories"));
        split.right = label_set(s.at("right_categories"));
      } else {
        split.cut = engine_float(s.at("cut"));
      }
      split.missing = side_of(s.at("missing"));
      split.missing_seen = s.at("missing_seen").get<bool>();
      split.unseen = side_of(s.at("unseen"));
      node.split = std::move(split);
    }
    if (node.pruned_leaf) {
      const Json& km = n.at("km");
      for (const Json& t : km.at("time")) node.km_time.push_back(engine_float(t));
      for (const Json& v : km.at("survival")) node.km_survival.push_back(v.get<double>());
      if (node.km_time.size() != node.km_survival.size())
        throw std::runtime_error(format_message("node %d: the curve's times and survival differ in length", i));
      node.km_max_time = engine_float(km.at("max_time"));
      if (!km.at("median").is_null()) node.km_median = km.at("median").get<double>();
    }
    tree.nodes.push_back(std::move(node));
  }
  if (count == 0) throw std::runtime_error("the tree has no nodes");
  // Every node that a record can reach is a pruned leaf or splits into two
  // later nodes, so that every walk from the root ends in a leaf.
  std::vector<int> pending{0};
  std::vector<bool> visited(tree.nodes.size(), false);
  while (!pending.empty()) {
    const int i = pending.back();
    pending.pop_back();
    if (visited[i]) continue;
    visited[i] = true;
    const TreeNode& node = tree.nodes[i];
    if (node.pruned_leaf) continue;
    if (!node.in_pruned_tree || !node.split || node.left <= i || node.left + 1 >= count)
      throw std::runtime_error(format_message("node %d of the pruned tree is neither a leaf nor a usable split", i));
    pending.push_back(node.left);
    pending.push_back(node.left + 1);
  }
  return tree;
}

// nlohmann-json's message without its "[json.exception.kind.nnn] " prefix.
std::string without_id(const std::string& what) {
  const size_t end = what.rfind("] ", 60);
  return what.front() == '[' && end != std::string::npos ? what.substr(end + 2) : what;
}

}  // namespace

LoadedTree parse_tree_file(const std::string& text, const std::string& file, int method) {
  Json doc;
  try {
    doc = Json::parse(text);
  } catch (const Json::exception& e) {
    tree_failure(file, "not a JSON document: " + without_id(e.what()));
  }
  try {
    return parse_tree(doc, file, method);
  } catch (const Json::exception& e) {
    tree_failure(file, "not a tree file of oxlan: " + without_id(e.what()));
  } catch (const std::runtime_error& e) {
    tree_failure(file, std::string("not a tree file of oxlan: ") + e.what());
  }
}

LoadedTree load_tree_file(const std::string& file, int method) {
  std::ifstream in(file, std::ios::binary);
  if (!in) tree_failure(file, "cannot open the tree file");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) tree_failure(file, "cannot read the tree file");
  return parse_tree_file(text, file, method);
}

int route_record(const LoadedTree& tree, const TreeRecordValues& record, bool& unseen) {
  int i = 0;
  while (!tree.nodes[i].pruned_leaf) {
    const TreeNode& node = tree.nodes[i];
    const SplitRule& split = *node.split;
    const Side side = route_split(split, record[split.covariate], unseen);
    i = side == Side::left ? node.left : node.left + 1;
  }
  return i;
}

namespace {

// The file as a JSON document, for what a loaded tree does not keep.
Json read_document(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) tree_failure(file, "cannot open the tree file");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) tree_failure(file, "cannot read the tree file");
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    tree_failure(file, "not a JSON document: " + without_id(e.what()));
  }
}

}  // namespace

std::vector<int> tree_file_methods(const std::string& tree_file) {
  const Json doc = read_document(tree_file);
  std::vector<int> methods;
  try {
    for (const Json& t : doc.at("trees")) methods.push_back(t.at("method").get<int>());
  } catch (const Json::exception& e) {
    tree_failure(tree_file, "not a tree file of oxlan: " + without_id(e.what()));
  }
  if (methods.empty()) tree_failure(tree_file, "the tree file holds no tree");
  return methods;
}

std::optional<FileCurve> tree_file_root_curve(const std::string& tree_file) {
  const Json doc = read_document(tree_file);
  if (!doc.is_object() || !doc.contains("root_km")) return std::nullopt;
  FileCurve curve;
  try {
    const Json& km = doc.at("root_km");
    for (const Json& t : km.at("time")) curve.time.push_back(engine_float(t));
    for (const Json& v : km.at("survival")) curve.survival.push_back(v.get<double>());
    curve.max_time = engine_float(km.at("max_time"));
  } catch (const Json::exception& e) {
    tree_failure(tree_file, "not a tree file of oxlan: root_km: " + without_id(e.what()));
  }
  if (curve.time.size() != curve.survival.size())
    tree_failure(tree_file, "not a tree file of oxlan: root_km: the curve's times and survival differ in length");
  return curve;
}

}  // namespace oxlan
