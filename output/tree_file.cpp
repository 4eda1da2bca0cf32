// Reading a tree file back. The file may come from anywhere, so the whole
// document is checked before any of it is used: nesting while it is parsed,
// then every field's type and range, then the structure of every tree (a
// binary tree from the root, each node reached once, the pruned tree closed
// under its splits, splits on covariates of the right kind). A refusal names
// the tree, the node and the field in one line, and quotes at most 80
// characters of the value.
#include "output/tree_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/fatal.h"
#include "output/json_tree.h"
#include "tree/method.h"

namespace oxlan {

namespace {

using Json = nlohmann::json;

// Deeper than any tree file (7 levels) by far, shallow enough that a hostile
// document is refused after a few bytes of memory per level.
constexpr int kMaxDepth = 64;
// The most nodes a grown tree may have (--max-nodes of the command line).
constexpr int kMaxNodes = 65535;
// Most candidates of a cross-validated choice: every threshold of the largest
// tree's pruning sequence for a few dozen leaf sizes.
constexpr size_t kMaxCandidates = size_t{1} << 21;
constexpr size_t kShownBytes = 80;
constexpr int kIntMax = 2147483647;

// A refusal of the document: the whole message after the file name.
struct Refusal {
  std::string message;
};

[[noreturn]] void refuse(const std::string& where, const std::string& what) {
  throw Refusal{where.empty() ? what : where + ": " + what};
}

// At most kShownBytes of a text, cut before a UTF-8 continuation byte, with
// control characters escaped so that a message stays on one line.
std::string cut(const std::string& text, size_t limit = kShownBytes) {
  std::string shown;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (shown.size() >= limit && (c & 0xC0) != 0x80) return shown + "...";
    if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      shown += escaped;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

// A value as a message quotes it: scalars as JSON, containers by their kind.
std::string shown(const Json& v) {
  switch (v.type()) {
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return v.empty() ? "an empty array" : "an array";
    case Json::value_t::string: return cut(Json(v.get_ref<const std::string&>()).dump(-1, ' ', false,
                                                                                      Json::error_handler_t::replace));
    default: return cut(v.dump());
  }
}

std::string quoted(const std::string& field) { return "\"" + field + "\""; }

[[noreturn]] void refuse_value(const std::string& where, const std::string& field, const Json& v,
                               const std::string& expected) {
  refuse(where, quoted(field) + " is " + shown(v) + ", not " + expected);
}

// A whole number from `low` to `high` (12.0 is whole, as JSON Schema counts it).
int whole_value(const Json& v, const std::string& where, const std::string& field, int low, int high) {
  const std::string expected = high == kIntMax ? "a whole number from " + std::to_string(low)
                                               : "a whole number from " + std::to_string(low) + " to " +
                                                     std::to_string(high);
  double x = 0;
  if (v.is_number_integer() || v.is_number_unsigned() || v.is_number_float()) {
    x = v.get<double>();
  } else {
    refuse_value(where, field, v, expected);
  }
  if (v.is_number_float() && x != std::floor(x)) refuse_value(where, field, v, expected);
  // The parser keeps a number without a sign as unsigned, which a double may not hold exactly.
  const bool in_range = v.is_number_unsigned() ? v.get<std::uint64_t>() <= static_cast<std::uint64_t>(high) &&
                                                     static_cast<double>(v.get<std::uint64_t>()) >= low
                                               : x >= low && x <= high;
  if (!in_range)
    refuse_value(where, field, v, expected);
  return static_cast<int>(x);
}

// A number from `low` to `high`.
double number_value(const Json& v, const std::string& where, const std::string& field, double low, double high,
                    const std::string& expected) {
  if (!v.is_number()) refuse_value(where, field, v, expected);
  const double x = v.get<double>();
  if (!(x >= low && x <= high)) refuse_value(where, field, v, expected);
  return x;
}

// An engine value: a number that a float holds (the file writes each float's
// shortest decimal, which converts back to that float).
float engine_value(const Json& v, const std::string& where, const std::string& field, double low = -FLT_MAX) {
  const std::string expected = low == 0 ? "a number from 0 within single precision" : "a number within single precision";
  return static_cast<float>(number_value(v, where, field, low, FLT_MAX, expected));
}

// One JSON object's fields: every listed key present, no other.
class Fields {
 public:
  // `optional`: keys that may be absent (fields that earlier versions lack).
  Fields(const Json& object, std::string where, std::string prefix, const char* what,
         std::initializer_list<const char*> keys, std::initializer_list<const char*> optional = {})
      : object_(object), where_(std::move(where)), prefix_(std::move(prefix)) {
    const std::string field = prefix_.empty() ? what : prefix_.substr(0, prefix_.size() - 1);
    if (!object.is_object()) {
      if (prefix_.empty()) refuse(where_, std::string(what) + " is " + shown(object) + ", not an object");
      refuse_value(where_, field, object, "an object");
    }
    for (const char* key : keys) {
      if (!object.contains(key)) refuse(where_, quoted(prefix_ + key) + " is missing");
    }
    for (const auto& item : object.items()) {
      bool known = false;
      for (const char* key : keys) known = known || item.key() == key;
      for (const char* key : optional) known = known || item.key() == key;
      if (!known) refuse(where_, quoted(prefix_ + cut(item.key())) + " is not a field of " + what);
    }
  }

  const std::string& where() const { return where_; }
  void rename(std::string where) { where_ = std::move(where); }  // once the object's own name is known
  std::string name(const char* key) const { return prefix_ + key; }
  const Json& at(const char* key) const { return object_.at(key); }
  bool has(const char* key) const { return object_.contains(key); }
  bool is_null(const char* key) const { return at(key).is_null(); }

  int whole(const char* key, int low, int high = kIntMax) const {
    return whole_value(at(key), where_, name(key), low, high);
  }
  std::optional<int> whole_or_null(const char* key, int low, int high = kIntMax) const {
    if (is_null(key)) return std::nullopt;
    return whole(key, low, high);
  }
  bool boolean(const char* key) const {
    if (!at(key).is_boolean()) refuse_value(where_, name(key), at(key), "true or false");
    return at(key).get<bool>();
  }
  const std::string& text(const char* key) const {
    if (!at(key).is_string()) refuse_value(where_, name(key), at(key), "a string");
    return at(key).get_ref<const std::string&>();
  }
  // One of `names`: its position.
  int choice(const char* key, const std::vector<const char*>& names) const {
    std::string expected;
    int k = 0;
    for (const char* n : names) {
      if (at(key).is_string() && at(key).get_ref<const std::string&>() == n) return k;
      expected += std::string(k == 0 ? "" : k + 1 == static_cast<int>(names.size()) ? " or " : ", ") + quoted(n);
      ++k;
    }
    refuse_value(where_, name(key), at(key), expected);
  }
  std::optional<float> engine_or_null(const char* key, double low = -FLT_MAX) const {
    if (is_null(key)) return std::nullopt;
    return engine_value(at(key), where_, name(key), low);
  }
  const Json& array(const char* key, bool nullable = false) const {
    if (!at(key).is_array() && !(nullable && at(key).is_null()))
      refuse_value(where_, name(key), at(key), nullable ? "an array or null" : "an array");
    return at(key);
  }
  Side side(const char* key) const { return choice(key, {"left", "right"}) == 0 ? Side::left : Side::right; }

 private:
  const Json& object_;
  std::string where_;
  std::string prefix_;  // "split." for the fields of a node's split
};

std::string item(const std::string& field, size_t k) { return field + "[" + std::to_string(k) + "]"; }

std::string join(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& i : items) text += (text.empty() ? "" : ", ") + i;
  return text;
}

const char* kind_name(CovariateKind kind) {
  switch (kind) {
    case CovariateKind::ordinal: return "ordinal";
    case CovariateKind::nominal: return "nominal";
    case CovariateKind::unused: return "unused";
  }
  return "";
}

TreeCovariate parse_covariate(const Json& j, int position) {
  const std::string where = "covariate " + std::to_string(position + 1);
  const Fields f(j, where, "", "a covariate", {"number", "name", "kind", "categories"});
  if (f.whole("number", 1) != position + 1)
    refuse(where, "\"number\" is " + shown(f.at("number")) + ", not its position " + std::to_string(position + 1));
  TreeCovariate covariate;
  covariate.name = f.text("name");
  covariate.kind = static_cast<CovariateKind>(f.choice("kind", {"ordinal", "nominal", "unused"}));
  const Json& categories = f.array("categories", true);
  if (covariate.kind == CovariateKind::ordinal && !categories.is_null())
    refuse_value(where, "categories", categories, "null (the covariate is ordinal)");
  if (covariate.kind == CovariateKind::nominal && categories.is_null())
    refuse_value(where, "categories", categories, "an array (the covariate is nominal)");
  if (categories.is_null()) return covariate;
  std::set<int> codes;
  for (size_t k = 0; k < categories.size(); ++k) {
    const Fields c(categories[k], where, item("categories", k) + ".", "a category", {"code", "label"});
    const int code = c.whole("code", 0);
    if (!codes.insert(code).second) refuse(where, quoted(c.name("code")) + " is " + std::to_string(code) + ", a code listed before");
    covariate.categories.emplace_back(code, c.text("label"));
  }
  return covariate;
}

// The labels of one side of a nominal split, each a category of the covariate or NA.
std::set<std::string> parse_labels(const Fields& f, const char* key, const TreeCovariate& covariate, int number) {
  const Json& labels = f.array(key);
  std::set<std::string> set;
  for (size_t k = 0; k < labels.size(); ++k) {
    const std::string field = item(f.name(key), k);
    if (!labels[k].is_string()) refuse_value(f.where(), field, labels[k], "a string");
    const std::string& label = labels[k].get_ref<const std::string&>();
    bool known = label == "NA";
    for (const auto& category : covariate.categories) known = known || category.second == label;
    if (!known)
      refuse(f.where(), quoted(field) + " is " + shown(labels[k]) + ", not a category of covariate " +
                            std::to_string(number) + " (" + cut(covariate.name) + ")");
    set.insert(label);
  }
  return set;
}

SplitRule parse_split(const Json& j, const std::string& where, const std::vector<TreeCovariate>& covariates) {
  const Fields f(j, where, "split.", "a split",
                 {"covariate", "kind", "cut", "left_categories", "right_categories", "missing", "missing_seen",
                  "unseen"});
  SplitRule split;
  const int number = f.whole("covariate", 1);
  if (number > static_cast<int>(covariates.size()))
    refuse(where, "\"split.covariate\" is " + std::to_string(number) + ", not a covariate of the file (" +
                      (covariates.empty() ? std::string("it lists none")
                                          : "1 to " + std::to_string(covariates.size())) +
                      ")");
  split.covariate = number - 1;
  const TreeCovariate& covariate = covariates[split.covariate];
  split.nominal = f.choice("kind", {"ordinal", "nominal"}) == 1;
  const CovariateKind kind = split.nominal ? CovariateKind::nominal : CovariateKind::ordinal;
  if (covariate.kind != kind)
    refuse(where, "\"split.kind\" is \"" + std::string(kind_name(kind)) + "\", but covariate " +
                      std::to_string(number) + " (" + cut(covariate.name) + ") is " + kind_name(covariate.kind));
  if (split.nominal) {
    if (!f.is_null("cut")) refuse_value(where, "split.cut", f.at("cut"), "null (the split is nominal)");
    split.left = parse_labels(f, "left_categories", covariate, number);
    split.right = parse_labels(f, "right_categories", covariate, number);
    for (const std::string& label : split.right) {
      if (split.left.count(label) != 0)
        refuse(where, "\"split.right_categories\" holds " + shown(Json(label)) + ", which goes left too");
    }
  } else {
    split.cut = engine_value(f.at("cut"), where, "split.cut");
    for (const char* key : {"left_categories", "right_categories"}) {
      if (!f.is_null(key)) refuse_value(where, f.name(key), f.at(key), "null (the split is ordinal)");
    }
  }
  split.missing = f.side("missing");
  split.missing_seen = f.boolean("missing_seen");
  split.unseen = f.side("unseen");
  return split;
}

// A Kaplan-Meier curve (`field`: "km" of a pruned leaf, or "root_km"): times
// finite, not negative and increasing; survival in [0, 1] and not
// increasing; every array of the same length.
struct ParsedCurve {
  FileCurve curve;
  std::optional<double> median;
};

ParsedCurve parse_km(const Json& j, const std::string& where, const std::string& field) {
  const Fields f(j, where, field + ".", "a curve",
                 {"time", "n_risk", "n_event", "survival", "std_err", "max_time", "median"});
  ParsedCurve parsed;
  FileCurve& curve = parsed.curve;
  const Json& time = f.array("time");
  const std::string time_field = f.name("time");
  for (size_t k = 0; k < time.size(); ++k) {
    const float t = engine_value(time[k], where, item(time_field, k), 0);
    if (k > 0 && !(t > curve.time.back()))
      refuse(where, quoted(item(time_field, k)) + " is " + shown(time[k]) + ", not after " +
                        quoted(item(time_field, k - 1)) + " " + shown(time[k - 1]));
    curve.time.push_back(t);
  }
  const Json& survival = f.array("survival");
  const std::string survival_field = f.name("survival");
  for (size_t k = 0; k < survival.size(); ++k) {
    const double s = number_value(survival[k], where, item(survival_field, k), 0, 1, "a number from 0 to 1");
    if (k > 0 && s > curve.survival.back())
      refuse(where, quoted(item(survival_field, k)) + " is " + shown(survival[k]) + ", above " +
                        quoted(item(survival_field, k - 1)) + " " + shown(survival[k - 1]));
    curve.survival.push_back(s);
  }
  // Whole counts, or the weights' sums of a tree grown with case weights.
  for (const char* key : {"n_risk", "n_event"}) {
    const Json& counts = f.array(key);
    for (size_t k = 0; k < counts.size(); ++k) {
      if (counts[k].is_number_float()) number_value(counts[k], where, item(f.name(key), k), 0, DBL_MAX, "a number from 0");
      else whole_value(counts[k], where, item(f.name(key), k), 0, kIntMax);
    }
  }
  const Json& std_err = f.array("std_err");
  for (size_t k = 0; k < std_err.size(); ++k) {
    curve.std_err.push_back(
        std_err[k].is_null()
            ? std::nan("")
            : number_value(std_err[k], where, item(f.name("std_err"), k), 0, DBL_MAX, "a number from 0, or null"));
  }
  for (const char* key : {"survival", "n_risk", "n_event", "std_err"}) {
    if (f.at(key).size() != time.size())
      refuse(where, quoted(f.name(key)) + " has " + std::to_string(f.at(key).size()) + " values, " +
                        quoted(time_field) + " " + std::to_string(time.size()));
  }
  curve.max_time = engine_value(f.at("max_time"), where, f.name("max_time"), 0);
  if (!curve.time.empty() && curve.max_time < curve.time.back())
    refuse(where, quoted(f.name("max_time")) + " is " + shown(f.at("max_time")) + ", before the last time " +
                      shown(time[time.size() - 1]));
  if (!f.is_null("median"))
    parsed.median = number_value(f.at("median"), where, f.name("median"), 0, DBL_MAX, "a number from 0, or null");
  return parsed;
}

// One node's fields; the links between nodes are checked by check_structure.
struct NodeLinks {
  std::optional<int> parent;
  int depth = 0;
};

TreeNode parse_node(const Json& j, const std::string& where, int position, int count,
                    const std::vector<TreeCovariate>& covariates, NodeLinks& links) {
  const Fields f(j, where, "", "a node",
                 {"id", "parent", "depth", "cases", "deaths", "median", "in_pruned_tree", "pruned_leaf", "statistic",
                  "lrank", "left", "right", "split", "km"},
                 {"weight", "weighted_deaths"});
  if (f.whole("id", 0, kMaxNodes - 1) != position)
    refuse(where, "\"id\" is " + shown(f.at("id")) + ", not its position " + std::to_string(position) +
                      " in \"nodes\"");
  TreeNode node;
  links.parent = f.whole_or_null("parent", 0, kMaxNodes - 1);
  links.depth = f.whole("depth", 0, kMaxNodes - 1);
  node.cases = f.whole("cases", 0);
  node.deaths = f.whole("deaths", 0);
  if (node.deaths > node.cases)
    refuse(where, "\"deaths\" is " + std::to_string(node.deaths) + ", more than \"cases\" (" +
                      std::to_string(node.cases) + ")");
  node.median = f.engine_or_null("median");
  f.engine_or_null("statistic");
  f.engine_or_null("lrank");
  node.in_pruned_tree = f.boolean("in_pruned_tree");
  node.pruned_leaf = f.boolean("pruned_leaf");
  if (node.pruned_leaf && !node.in_pruned_tree) refuse(where, "\"pruned_leaf\" is true, but \"in_pruned_tree\" is false");

  const std::optional<int> left = f.whole_or_null("left", 1, kMaxNodes - 2);
  const std::optional<int> right = f.whole_or_null("right", 2, kMaxNodes - 1);
  if (left.has_value() != right.has_value())
    refuse(where, left ? "\"right\" is null, but \"left\" is " + std::to_string(*left)
                       : "\"left\" is null, but \"right\" is " + std::to_string(*right));
  if (left) {
    if (*left <= position || *left >= count)
      refuse(where, "\"left\" is " + std::to_string(*left) + ", not a node of this tree after this one");
    if (*right != *left + 1)
      refuse(where, "\"right\" is " + std::to_string(*right) + ", not \"left\" + 1 (" + std::to_string(*left + 1) +
                        ")");
    node.left = *left;
    node.right = *right;
  }
  if (f.is_null("split") == left.has_value())
    refuse(where, left ? "\"split\" is null, but the node has daughters" : "\"split\" is set, but \"left\" is null");
  if (left) node.split = parse_split(f.at("split"), where, covariates);
  if (!left && node.in_pruned_tree && !node.pruned_leaf)
    refuse(where, "\"pruned_leaf\" is false, but the node of the pruned tree has no daughters");
  if (f.is_null("km") == node.pruned_leaf)
    refuse(where, node.pruned_leaf ? "\"km\" is null, but the node is a leaf of the pruned tree"
                                   : "\"km\" is set, but the node is not a leaf of the pruned tree");
  if (node.pruned_leaf) {
    ParsedCurve km = parse_km(f.at("km"), where, "km");
    node.km_time = std::move(km.curve.time);
    node.km_survival = std::move(km.curve.survival);
    node.km_std_err = std::move(km.curve.std_err);
    node.km_max_time = km.curve.max_time;
    node.km_median = km.median;
  }
  return node;
}

// The links between the nodes: every node but the root is the daughter of
// exactly one node, which it names as its parent, one level deeper; the
// pruned tree holds the root and the daughters of its split nodes, no other.
// Daughters follow their parent, so there is no cycle, and every walk from
// the root through the pruned tree ends in one of its leaves.
void check_structure(const std::vector<TreeNode>& nodes, const std::vector<NodeLinks>& links,
                     const std::string& method) {
  std::vector<int> parent_of(nodes.size(), -1);
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].left == 0) continue;
    for (const int d : {nodes[i].left, nodes[i].right}) {
      if (parent_of[d] >= 0)
        refuse(method + ", node " + std::to_string(d),
               "the daughter of both node " + std::to_string(parent_of[d]) + " and node " + std::to_string(i));
      parent_of[d] = static_cast<int>(i);
    }
  }
  for (size_t i = 0; i < nodes.size(); ++i) {
    const std::string where = method + ", node " + std::to_string(i);
    const std::optional<int> parent = links[i].parent;
    if (i == 0) {
      if (parent) refuse(where, "\"parent\" is " + std::to_string(*parent) + ", but the root has none");
      if (links[i].depth != 0) refuse(where, "\"depth\" is " + std::to_string(links[i].depth) + ", not 0 at the root");
      if (!nodes[i].in_pruned_tree) refuse(where, "\"in_pruned_tree\" is false at the root");
      continue;
    }
    if (parent_of[i] < 0) refuse(where, "no node has it as a daughter");
    if (parent != parent_of[i])
      refuse(where, "\"parent\" is " + (parent ? std::to_string(*parent) : std::string("null")) + ", but node " +
                        std::to_string(parent_of[i]) + " has it as a daughter");
    if (links[i].depth != links[*parent].depth + 1)
      refuse(where, "\"depth\" is " + std::to_string(links[i].depth) + ", not its parent's + 1 (" +
                        std::to_string(links[*parent].depth + 1) + ")");
    const TreeNode& up = nodes[*parent];
    const bool in_pruned = up.in_pruned_tree && !up.pruned_leaf;
    if (nodes[i].in_pruned_tree != in_pruned)
      refuse(where, nodes[i].in_pruned_tree
                        ? "\"in_pruned_tree\" is true, but its parent " + std::to_string(*parent) +
                              " is not a split of the pruned tree"
                        : "\"in_pruned_tree\" is false, but its parent " + std::to_string(*parent) +
                              " is a split of the pruned tree");
  }
}

// A tree's own pruning threshold and leaf size and how cross-validation
// chose them; nothing of it changes how the tree routes a record.
void check_tree_growth(const Json& growth, const std::string& where) {
  const Fields g(growth, where, "growth.", "\"growth\"",
                 {"prune_stat", "chosen_by", "rule", "folds", "repeats", "seed", "horizon", "candidates"},
                 {"min_leaf", "min_split", "chosen", "best", "choice", "prune_candidates", "min_leaf_candidates",
                  "min_split_given", "score"});
  number_value(g.at("prune_stat"), where, g.name("prune_stat"), 0, DBL_MAX, "a number from 0");
  if (g.has("score")) g.choice("score", {"C"});  // chosen by C: entry times leave no IBS
  if (g.has("min_leaf")) g.whole("min_leaf", 1);
  if (g.has("min_split")) g.whole("min_split", 2);
  g.choice("chosen_by", {"cv"});
  if (g.has("chosen")) {
    const Json& chosen = g.array("chosen");
    if (chosen.empty() || chosen.size() > 2)
      refuse(where, "\"growth.chosen\" lists " + std::to_string(chosen.size()) + " rules, not 1 or 2");
    for (size_t k = 0; k < chosen.size(); ++k) {
      if (!chosen[k].is_string() || (chosen[k] != "prune_stat" && chosen[k] != "min_leaf"))
        refuse_value(where, "growth." + item("chosen", k), chosen[k], "\"prune_stat\" or \"min_leaf\"");
    }
    if (chosen.size() == 2 && chosen[0] == chosen[1]) refuse(where, "\"growth.chosen\" names a rule twice");
  }
  g.choice("rule", {"1-SE", "best"});
  g.whole("folds", 2);
  g.whole("repeats", 1);
  const Json& seed = g.at("seed");
  if (!seed.is_number_unsigned() && !(seed.is_number_integer() && seed.get<long long>() >= 0))
    refuse_value(where, g.name("seed"), seed, "a whole number from 0");
  number_value(g.at("horizon"), where, g.name("horizon"), DBL_MIN, DBL_MAX, "a number above 0");
  const Json& candidates = g.array("candidates");
  if (candidates.empty() || candidates.size() > kMaxCandidates)
    refuse(where, "\"growth.candidates\" lists " + std::to_string(candidates.size()) + " candidates, not 1 to " +
                      std::to_string(kMaxCandidates));
  const int last = static_cast<int>(candidates.size()) - 1;
  if (g.has("best")) g.whole("best", 0, last);
  if (g.has("choice")) g.whole("choice", 0, last);
  // A user's lists of thresholds and leaf sizes, as given.
  for (const char* key : {"prune_candidates", "min_leaf_candidates"}) {
    if (!g.has(key)) continue;
    const Json& list = g.array(key);
    if (list.empty() || list.size() > kMaxCandidates)
      refuse(where, quoted(g.name(key)) + " lists " + std::to_string(list.size()) + " values, not 1 to " +
                        std::to_string(kMaxCandidates));
    const bool sizes = std::string(key) == "min_leaf_candidates";
    for (size_t k = 0; k < list.size(); ++k) {
      if (sizes) whole_value(list[k], where, "growth." + item(key, k), 1, kIntMax);
      else engine_value(list[k], where, "growth." + item(key, k), 0);
    }
  }
  if (g.has("min_split_given")) g.boolean("min_split_given");
  for (size_t k = 0; k < candidates.size(); ++k) {
    const Fields c(candidates[k], where, "growth." + item("candidates", k) + ".", "a candidate",
                   {"prune_stat", "ibs_mean", "ibs_se", "leaves_mean"}, {"min_leaf", "leaves", "c_mean", "c_se"});
    number_value(c.at("prune_stat"), where, c.name("prune_stat"), 0, DBL_MAX, "a number from 0");
    if (c.has("min_leaf")) c.whole("min_leaf", 1);
    if (c.has("leaves")) c.whole("leaves", 1, kMaxNodes);
    for (const char* key : {"ibs_mean", "ibs_se", "leaves_mean"}) {
      if (!c.is_null(key)) number_value(c.at(key), where, c.name(key), 0, DBL_MAX, "a number from 0 or null");
    }
    if (c.has("c_mean") && !c.is_null("c_mean"))
      number_value(c.at("c_mean"), where, c.name("c_mean"), 0, 1, "a number from 0 to 1 or null");
    if (c.has("c_se") && !c.is_null("c_se"))
      number_value(c.at("c_se"), where, c.name("c_se"), 0, DBL_MAX, "a number from 0 or null");
  }
}

LoadedTree parse_tree(const Json& j, size_t position, const std::vector<TreeCovariate>& covariates,
                      std::set<int>& methods) {
  Fields f(j, "tree " + std::to_string(position + 1), "", "a tree", {"method", "name", "node_count", "nodes"},
           {"growth", "importance"});
  LoadedTree tree;
  tree.method = f.whole("method", 1, N_METHODS);
  const std::string where = "method " + std::to_string(tree.method);
  f.rename(where);
  if (!methods.insert(tree.method).second) refuse(where, "a second tree of this method");
  std::vector<const char*> names;
  for (int m = 1; m <= N_METHODS; ++m) names.push_back(method_info(m).name);
  const int name = f.choice("name", names);
  if (name + 1 != tree.method)
    refuse(where, "\"name\" is " + shown(f.at("name")) + ", but method " + std::to_string(tree.method) + " is \"" +
                      method_name(tree.method) + "\"");
  if (f.has("growth")) check_tree_growth(f.at("growth"), where);
  if (f.has("importance")) {
    const Json& importance = f.array("importance");
    if (importance.size() > static_cast<size_t>(kMaxNodes))
      refuse(where, "\"importance\" lists " + std::to_string(importance.size()) + " covariates, more than a tree splits on");
    for (size_t k = 0; k < importance.size(); ++k) {
      const Fields i(importance[k], where, item("importance", k) + ".", "an importance",
                     {"covariate", "name", "importance"});
      const int covariate = i.whole("covariate", 1);
      if (covariate > static_cast<int>(covariates.size()))
        refuse(where, quoted(i.name("covariate")) + " is " + std::to_string(covariate) + ", not a covariate of the file");
      i.text("name");
      number_value(i.at("importance"), where, i.name("importance"), 0, DBL_MAX, "a number from 0");
    }
  }
  const int node_count = f.whole("node_count", 1, kMaxNodes);
  const Json& nodes = f.array("nodes");
  if (nodes.empty() || nodes.size() > static_cast<size_t>(kMaxNodes))
    refuse(where, "\"nodes\" lists " + std::to_string(nodes.size()) + " nodes, not 1 to " + std::to_string(kMaxNodes));
  if (static_cast<size_t>(node_count) != nodes.size())
    refuse(where, "\"node_count\" is " + std::to_string(node_count) + ", but \"nodes\" lists " +
                      std::to_string(nodes.size()));
  const int count = static_cast<int>(nodes.size());
  std::vector<NodeLinks> links(nodes.size());
  for (int i = 0; i < count; ++i)
    tree.nodes.push_back(parse_node(nodes[i], where + ", node " + std::to_string(i), i, count, covariates, links[i]));
  check_structure(tree.nodes, links, where);
  return tree;
}

// The tree of `method` among those of a checked document.
LoadedTree choose(TreeDocument& document, const std::string& file, int method) {
  std::vector<LoadedTree>& trees = document.trees;
  std::vector<std::string> methods;
  for (const LoadedTree& t : trees) methods.push_back(std::to_string(t.method));
  if (method == 0) {
    if (trees.size() > 1)
      throw UsageError{format_message("%s holds %zu trees (methods %s): choose one with --method", file.c_str(),
                                      trees.size(), join(methods).c_str())};
    trees.front().covariates = std::move(document.covariates);
    return std::move(trees.front());
  }
  for (LoadedTree& t : trees) {
    if (t.method != method) continue;
    t.covariates = std::move(document.covariates);
    return std::move(t);
  }
  throw UsageError{format_message("%s holds no tree of method %d (methods %s)", file.c_str(), method,
                                  join(methods).c_str())};
}

TreeDocument parse_document(const Json& doc) {
  TreeDocument document;
  std::vector<TreeCovariate>& covariates = document.covariates;
  if (!doc.is_object() || !doc.contains("format") || doc["format"] != "oxlan-tree")
    refuse("", "not a tree file of oxlan (no \"format\": \"oxlan-tree\")");
  if (!doc.contains("format_version")) refuse("", "\"format_version\" is missing");
  const Json& version = doc["format_version"];
  if (!version.is_number() || version.get<double>() != kTreeFormatVersion)
    refuse("", "tree file format version " + shown(version) + "; this oxlan reads version " +
                   std::to_string(kTreeFormatVersion));
  const Fields f(doc, "", "", "a tree file", {"format", "format_version", "version", "data", "covariates", "trees"},
                 {"growth", "root_km"});
  f.text("version");
  const Fields data(f.at("data"), "", "data.", "\"data\"", {"file", "records_read", "records_used"},
                           {"counts", "entry", "time", "status", "event"});
  data.text("file");
  if (data.has("time") || data.has("status") || data.has("event")) {
    for (const char* key : {"time", "status", "event"})
      if (!data.has(key)) refuse("", "\"data\" names the response columns without \"data." + std::string(key) + "\"");
    document.time_column = data.text("time");
    document.status_column = data.text("status");
    if (!data.at("event").is_array()) refuse_value("", data.name("event"), data.at("event"), "an array of strings");
    for (const Json& value : data.at("event")) {
      if (!value.is_string()) refuse_value("", data.name("event"), data.at("event"), "an array of strings");
      document.event_values.push_back(value.get<std::string>());
    }
  }
  const int read = data.whole("records_read", 0);
  if (data.whole("records_used", 1) > read)
    refuse("", "\"data.records_used\" is " + shown(data.at("records_used")) + ", more than \"data.records_read\" (" +
                   std::to_string(read) + ")");
  if (f.has("growth")) {
    const Fields g(f.at("growth"), "", "growth.", "\"growth\"",
                   {"min_split", "min_leaf", "max_depth", "max_nodes", "prune_stat", "prune"}, {"nominal_order"});
    g.whole("min_split", 2);
    g.whole("min_leaf", 1);
    g.whole("max_depth", 0);
    g.whole("max_nodes", 1, kMaxNodes);
    number_value(g.at("prune_stat"), "", g.name("prune_stat"), 0, DBL_MAX, "a number from 0");
    g.boolean("prune");
    if (g.has("nominal_order")) g.boolean("nominal_order");
  }
  if (f.has("root_km")) document.root_curve = parse_km(f.at("root_km"), "", "root_km").curve;
  const Json& list = f.array("covariates");
  for (size_t k = 0; k < list.size(); ++k) covariates.push_back(parse_covariate(list[k], static_cast<int>(k)));
  const Json& trees = f.array("trees");
  if (trees.empty()) refuse("", "the tree file holds no tree");
  if (trees.size() > 5) refuse("", "\"trees\" lists " + std::to_string(trees.size()) + " trees, more than the 5 methods");
  std::set<int> methods;
  for (size_t k = 0; k < trees.size(); ++k) document.trees.push_back(parse_tree(trees[k], k, covariates, methods));
  return document;
}

// nlohmann-json's message without its "[json.exception.kind.nnn] " prefix;
// the token it quotes last (the text read when it failed, or a number) cut.
std::string json_message(const Json::exception& e) {
  std::string what = e.what();
  const size_t end = what.find("] ");
  if (!what.empty() && what.front() == '[' && end != std::string::npos) what.erase(0, end + 2);
  const size_t open = what.find(" '");
  const size_t close = what.rfind('\'');
  if (open != std::string::npos && close > open + 1)
    return cut(what.substr(0, open + 2), 4 * kShownBytes) + cut(what.substr(open + 2, close - open - 2)) + "'";
  return cut(what, 4 * kShownBytes);
}

// A byte that no JSON text holds outside a string, and no string holds
// unescaped: the file is binary data.
std::optional<size_t> binary_byte(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return i;
  }
  return std::nullopt;
}

struct TooDeep {};

// Where a tree file has objects and arrays. Tracked while the text is parsed,
// so that an object or array where the file has a single value (a number
// field holding a million numbers) is refused before it takes memory.
enum class Shape {
  none, root, data, growth, km, values, covariates, covariate, categories, category, trees, tree, tree_growth,
  candidates, candidate, importance, importance_item, nodes, node, split, labels
};

// The shape of a container under `key` of an object of shape `parent`, or an
// element of an array of that shape (`key` empty); none where a file has a
// single value.
Shape child_shape(Shape parent, const std::string& key) {
  switch (parent) {
    case Shape::root:
      if (key == "data") return Shape::data;
      if (key == "growth") return Shape::growth;
      if (key == "root_km") return Shape::km;
      if (key == "covariates") return Shape::covariates;
      if (key == "trees") return Shape::trees;
      break;
    case Shape::data: return key == "event" ? Shape::labels : Shape::none;
    case Shape::covariates: return Shape::covariate;
    case Shape::covariate: return key == "categories" ? Shape::categories : Shape::none;
    case Shape::categories: return Shape::category;
    case Shape::trees: return Shape::tree;
    case Shape::tree:
      if (key == "growth") return Shape::tree_growth;
      if (key == "importance") return Shape::importance;
      if (key == "nodes") return Shape::nodes;
      break;
    case Shape::tree_growth:
      if (key == "candidates") return Shape::candidates;
      return key == "chosen" || key == "prune_candidates" || key == "min_leaf_candidates" ? Shape::values
                                                                                          : Shape::none;
    case Shape::candidates: return Shape::candidate;
    case Shape::importance: return Shape::importance_item;
    case Shape::nodes: return Shape::node;
    case Shape::node:
      if (key == "split") return Shape::split;
      if (key == "km") return Shape::km;
      break;
    case Shape::split: return key == "left_categories" || key == "right_categories" ? Shape::labels : Shape::none;
    case Shape::km:
      for (const char* k : {"time", "n_risk", "n_event", "survival", "std_err"}) {
        if (key == k) return Shape::values;
      }
      break;
    default: break;
  }
  return Shape::none;
}

// The containers open while parsing, with the key or element each is at.
class ShapeTracker {
 public:
  // Called for every parse event; throws Refusal for a misplaced container.
  void event(Json::parse_event_t event, const Json& parsed) {
    switch (event) {
      case Json::parse_event_t::key:
        frames_.back().key = parsed.get<std::string>();
        break;
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start: {
        const bool array = event == Json::parse_event_t::array_start;
        Shape shape = Shape::root;
        if (!frames_.empty()) {
          const Frame& up = frames_.back();
          shape = child_shape(up.shape, up.array ? std::string() : up.key);
          if (shape == Shape::none) misplaced(array);
        } else if (array) {
          shape = Shape::none;  // the loader refuses a document that is not an object
        }
        frames_.push_back({shape, array, {}, 0});
        break;
      }
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        frames_.pop_back();
        next_element();
        break;
      case Json::parse_event_t::value: next_element(); break;
    }
  }

 private:
  struct Frame {
    Shape shape;
    bool array;
    std::string key;  // objects: the key being read
    size_t index;     // arrays: the element being read
  };

  void next_element() {
    if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
  }

  // The place as the loader names it: the tree and node by position, then the field.
  [[noreturn]] void misplaced(bool array) const {
    std::string where, field;
    for (size_t f = 0; f < frames_.size(); ++f) {
      const Frame& frame = frames_[f];
      if (frame.shape == Shape::trees) {
        where = "tree " + std::to_string(frame.index + 1);
      } else if (frame.shape == Shape::nodes) {
        where += ", node " + std::to_string(frame.index);
      } else if (frame.shape == Shape::covariates) {
        where = "covariate " + std::to_string(frame.index + 1);
      } else if (frame.array) {
        field += "[" + std::to_string(frame.index) + "]";
      } else {
        // The key, unless it leads to the trees, nodes or covariates named in `where`.
        const Shape next = f + 1 < frames_.size() ? frames_[f + 1].shape : Shape::none;
        if (next != Shape::trees && next != Shape::nodes && next != Shape::covariates)
          field += (field.empty() ? "" : ".") + cut(frame.key);
      }
    }
    refuse(where, "\"" + field + "\"" + (array ? " is an array" : " is an object") + ", not a single value");
  }

  std::vector<Frame> frames_;
};

[[noreturn]] void file_failure(const std::string& file, const std::string& what) {
  input_failure(format_message("%s: %s\n", file.c_str(), what.c_str()));
}

}  // namespace

TreeDocument parse_tree_document(const std::string& text, const std::string& file) {
  const auto fail = [&](const std::string& what) { file_failure(file, what); };
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) fail("the file is empty, not a tree file");
  if (const auto at = binary_byte(text)) {
    fail(format_message("binary data (byte 0x%02x at offset %zu), not a tree file",
                        static_cast<unsigned char>(text[*at]), *at));
  }
  Json doc;
  try {
    // Nesting, and objects or arrays where the file has single values, are
    // refused as the text is parsed, before the document takes memory.
    ShapeTracker shapes;
    doc = Json::parse(text, [&shapes](int depth, Json::parse_event_t event, Json& parsed) {
      if (depth > kMaxDepth) throw TooDeep{};
      shapes.event(event, parsed);
      return true;
    });
  } catch (const TooDeep&) {
    fail(format_message("nested deeper than %d levels, not a tree file", kMaxDepth));
  } catch (const Refusal& r) {
    fail(r.message);
  } catch (const Json::exception& e) {
    fail("not a JSON document: " + json_message(e));
  }
  try {
    return parse_document(doc);
  } catch (const Refusal& r) {
    fail(r.message);
  }
  return {};  // not reached: fail does not return
}

TreeDocument read_tree_document(const std::string& file) {
  const auto fail = [&](const std::string& what) { file_failure(file, what); };
  struct stat info {};
  if (::stat(file.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) fail("a folder, not a tree file");
  // Read whole, so only a regular file of a bounded size: never a device or a
  // pipe without end. O_NONBLOCK: opening a FIFO does not wait for a writer.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) fail(std::string("cannot open the tree file: ") + std::strerror(errno));
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    fail("not a regular file (a tree file is read whole: not from a device or a pipe)");
  }
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(::fdopen(fd, "rb"), &std::fclose);
  if (!in) {
    ::close(fd);
    fail(std::string("cannot open the tree file: ") + std::strerror(errno));
  }
  if (info.st_size > kMaxTreeFileBytes)
    fail(format_message("%lld bytes; a tree file is at most %lld bytes (2 GiB)", static_cast<long long>(info.st_size),
                        static_cast<long long>(kMaxTreeFileBytes)));
  std::string text;
  char block[1 << 16];
  size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, in.get())) > 0) {
    text.append(block, got);
    if (static_cast<long long>(text.size()) > kMaxTreeFileBytes)
      fail(format_message("more than %lld bytes (2 GiB), the most a tree file may hold",
                          static_cast<long long>(kMaxTreeFileBytes)));
  }
  if (std::ferror(in.get())) fail(std::string("cannot read the tree file: ") + std::strerror(errno));
  return parse_tree_document(text, file);
}

std::vector<KmCurve> leaf_curves(const DataSet& data, const TreeRecord& record) {
  std::vector<std::vector<int>> cases(record.nodes.size());
  for (size_t c = 0; c < record.leaf_of_case.size(); ++c) cases[record.leaf_of_case[c]].push_back(static_cast<int>(c));
  std::vector<KmCurve> curves(record.nodes.size());
  for (const NodeRecord& node : record.nodes)
    if (node.pruned_leaf) curves[node.id] = km_curve_of_cases(data, cases[node.id]);
  return curves;
}

LoadedTree model_tree(const DataSet& data, const TreeRecord& record, const std::vector<KmCurve>& curves) {
  LoadedTree tree;
  tree.method = record.method;
  for (int s = 0; s < data.n_meas0; ++s) {
    TreeCovariate covariate;
    covariate.name = data.names[s];
    const bool nominal = !data.ori_catg[s].empty() || !data.labels[s].empty();
    covariate.kind = data.catg[s] == 0 ? CovariateKind::unused
                     : nominal          ? CovariateKind::nominal
                                        : CovariateKind::ordinal;
    // The codes of the table's labels, or the codes found in the file, as the tree file lists them.
    if (!data.labels[s].empty()) {
      for (size_t code = 0; code < data.labels[s].size(); ++code)
        covariate.categories.emplace_back(static_cast<int>(code), data.labels[s][code]);
    } else if (nominal) {
      for (const int code : data.ori_catg[s])
        if (code >= 0) covariate.categories.emplace_back(code, std::to_string(code));
    }
    tree.covariates.push_back(std::move(covariate));
  }
  for (const NodeRecord& record_node : record.nodes) {
    TreeNode node;
    node.in_pruned_tree = record_node.in_pruned_tree;
    node.pruned_leaf = record_node.pruned_leaf;
    node.cases = record_node.cases;
    node.deaths = record_node.deaths;
    if (std::isfinite(record_node.median)) node.median = record_node.median;
    if (record_node.left != 0) {
      node.left = record_node.left;
      node.right = record_node.left + 1;
      SplitRule split;
      split.covariate = record_node.covariate;
      split.nominal = record_node.nominal;
      split.cut = record_node.cut;
      for (int slot = 0; record_node.nominal && slot < NOMINAL_SLOTS; ++slot) {
        if (record_node.left_slots.test(slot)) split.left.insert(category_label(data, record_node.covariate, slot));
        if (record_node.right_slots.test(slot)) split.right.insert(category_label(data, record_node.covariate, slot));
      }
      split.missing = record_node.missing;
      split.missing_seen = record_node.missing_seen;
      split.unseen = record_node.unseen;
      node.split = std::move(split);
    }
    if (node.pruned_leaf) {
      const KmCurve& km = curves[record_node.id];
      node.km_time = km.time;
      node.km_survival = km.survival;
      node.km_std_err = km.std_err;
      node.km_max_time = km.max_time;
      node.km_median = km.median;
    }
    tree.nodes.push_back(std::move(node));
  }
  return tree;
}

float largest_time(const LoadedTree& tree) {
  float largest = 0.0f;
  for (const TreeNode& node : tree.nodes)
    if (node.pruned_leaf) largest = std::max(largest, node.km_max_time);
  return largest;
}

LoadedTree parse_tree_file(const std::string& text, const std::string& file, int method) {
  TreeDocument document = parse_tree_document(text, file);
  return choose(document, file, method);
}

LoadedTree parse_tree_file(const std::string& text, const std::string& file, int method,
                           std::optional<FileCurve>& root) {
  TreeDocument document = parse_tree_document(text, file);
  root = std::move(document.root_curve);
  return choose(document, file, method);
}

LoadedTree load_tree_file(const std::string& file, int method) {
  TreeDocument document = read_tree_document(file);
  return choose(document, file, method);
}

int route_record(const LoadedTree& tree, const TreeRecordValues& record, bool& unseen) {
  int i = 0;
  while (!tree.nodes[i].pruned_leaf) {
    const TreeNode& node = tree.nodes[i];
    const Side side = route_split(*node.split, record[node.split->covariate], unseen);
    i = side == Side::left ? node.left : node.right;
  }
  return i;
}

std::vector<int> tree_file_methods(const std::string& tree_file) {
  std::vector<int> methods;
  for (const LoadedTree& tree : read_tree_document(tree_file).trees) methods.push_back(tree.method);
  return methods;
}

std::optional<FileCurve> tree_file_root_curve(const std::string& tree_file) {
  return read_tree_document(tree_file).root_curve;
}

}  // namespace oxlan
