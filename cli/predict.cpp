// oxlan predict: reads one tree of a tree file, reads the records of a data
// file (covariates by position) or a table (covariates by name), sends each
// record down the pruned tree and writes its terminal node, the node's
// medians, sizes and Kaplan-Meier survival at the requested times as CSV.
#include "cli/predict.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "cli/output_files.h"
#include "data/fatal.h"
#include "data/reader.h"
#include "data/table_reader.h"
#include "output/json_tree.h"
#include "output/km_curve.h"
#include "output/routing.h"

namespace oxlan {

namespace {

using Json = nlohmann::json;

enum class Kind { ordinal, nominal, unused };

struct TreeCovariate {
  std::string name;
  Kind kind = Kind::ordinal;
  std::vector<std::pair<int, std::string>> categories;  // nominal: code and label
};

using TreeSplit = SplitRule;

struct TreeNode {
  bool in_pruned_tree = false;
  bool pruned_leaf = false;
  int left = 0;
  std::optional<TreeSplit> split;
  int cases = 0;
  int deaths = 0;
  float median = 0.0f;
  // Pruned leaves: the Kaplan-Meier curve.
  std::vector<float> km_time;
  std::vector<double> km_survival;
  float km_max_time = 0.0f;
  std::optional<double> km_median;
};

struct Tree {
  std::vector<TreeCovariate> covariates;
  std::vector<TreeNode> nodes;
};

using Value = CaseValue;
using Record = std::vector<Value>;  // by tree covariate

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

Tree parse_tree(const Json& doc, const std::string& file, int method, int& chosen) {
  if (!doc.is_object() || doc.value("format", "") != "oxlan-tree")
    tree_failure(file, "not a tree file of oxlan (no \"format\": \"oxlan-tree\")");
  const Json& version = doc.at("format_version");
  if (!version.is_number_integer() || version.get<int>() != kTreeFormatVersion)
    tree_failure(file, format_message("tree file format version %s; this oxlan reads version %d", version.dump().c_str(),
                                      kTreeFormatVersion));

  Tree tree;
  for (const Json& c : doc.at("covariates")) {
    TreeCovariate covariate;
    covariate.name = c.at("name").get<std::string>();
    const std::string kind = c.at("kind").get<std::string>();
    if (kind == "ordinal") {
      covariate.kind = Kind::ordinal;
    } else if (kind == "nominal") {
      covariate.kind = Kind::nominal;
    } else if (kind == "unused") {
      covariate.kind = Kind::unused;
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
  chosen = found->at("method").get<int>();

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
      TreeSplit split;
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

Tree load_tree(const std::string& file, int method, int& chosen) {
  std::ifstream in(file, std::ios::binary);
  if (!in) tree_failure(file, "cannot open the tree file");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) tree_failure(file, "cannot read the tree file");
  Json doc;
  try {
    doc = Json::parse(text);
  } catch (const Json::exception& e) {
    tree_failure(file, "not a JSON document: " + without_id(e.what()));
  }
  try {
    return parse_tree(doc, file, method, chosen);
  } catch (const Json::exception& e) {
    tree_failure(file, "not a tree file of oxlan: " + without_id(e.what()));
  } catch (const std::runtime_error& e) {
    tree_failure(file, std::string("not a tree file of oxlan: ") + e.what());
  }
}

// The label of a data file's nominal code in the tree's table.
std::optional<std::string> label_of_code(const TreeCovariate& covariate, float code) {
  for (const auto& [c, label] : covariate.categories) {
    if (static_cast<float>(c) == code) return label;
  }
  return std::nullopt;
}

// A data file's number as the reader converts it: strtod's longest numeric
// prefix (0 when there is none), narrowed to float; false when not finite.
bool convert_number(const std::string& token, float& value) {
  return narrow_to_float(std::strtod(token.c_str(), nullptr), value);
}

// The records of a data file: its header of column codes, then one value per
// column and record. Covariate columns (o, n) match the tree's covariates by
// position; time, indicator and ignored columns are skipped and may be absent.
std::vector<Record> read_data_records(const std::string& file, const Tree& tree) {
  std::ifstream in(file, std::ios::binary);
  if (!in) input_failure(format_message("%s: cannot open the data file\n", file.c_str()));
  std::vector<char> kinds;  // per column: 'o', 'n', or '-' for any other
  std::string token;
  bool have_token = false;
  while (in >> token) {
    const char code = token.size() == 1 ? static_cast<char>(std::tolower(static_cast<unsigned char>(token[0]))) : 0;
    if (code != 'o' && code != 'n' && code != 'r' && code != 'c' && code != 'd') {
      have_token = true;
      break;
    }
    kinds.push_back(code == 'o' || code == 'n' ? code : '-');
  }
  std::vector<int> covariate_of(kinds.size(), -1);
  int covariates = 0;
  for (size_t col = 0; col < kinds.size(); ++col) {
    if (kinds[col] != '-') covariate_of[col] = covariates++;
  }
  const int wanted = static_cast<int>(tree.covariates.size());
  if (covariates != wanted) {
    std::vector<std::string> names;
    for (const TreeCovariate& covariate : tree.covariates) names.push_back(covariate.name);
    input_failure(format_message("%s: the header has %d covariate columns (o or n), the tree %d covariates (%s)\n",
                                 file.c_str(), covariates, wanted, join(names).c_str()));
  }
  for (size_t col = 0; col < kinds.size(); ++col) {
    if (covariate_of[col] < 0) continue;
    const TreeCovariate& covariate = tree.covariates[covariate_of[col]];
    const bool nominal = kinds[col] == 'n';
    if (covariate.kind == Kind::unused || nominal == (covariate.kind == Kind::nominal)) continue;
    input_failure(format_message("%s: column %zu is %s, but covariate %d (%s) of the tree is %s\n",
                                 file.c_str(), col + 1, nominal ? "nominal" : "ordinal", covariate_of[col] + 1,
                                 covariate.name.c_str(), nominal ? "ordinal" : "nominal"));
  }

  std::vector<Record> records;
  const size_t columns = kinds.size();
  size_t col = 0;
  Record record(wanted);
  while (have_token || in >> token) {
    have_token = false;
    const int j = covariate_of[col];
    if (j >= 0) {
      Value& value = record[j];
      value = Value{};
      if (token != "NA" && token != ".") {
        const TreeCovariate& covariate = tree.covariates[j];
        if (!convert_number(token, value.number))
          input_failure(format_message("%s: record %zu column %zu: value %s is not a finite number\n",
                                       file.c_str(), records.size() + 1, col + 1, token.c_str()));
        value.missing = false;
        if (kinds[col] == 'n') value.label = label_of_code(covariate, value.number);
      }
    }
    if (++col == columns) {
      records.push_back(record);
      col = 0;
    }
  }
  if (in.bad()) input_failure(format_message("%s: cannot read the data file\n", file.c_str()));
  if (col != 0)
    input_failure(format_message("%s: the last record is incomplete (%zu of %zu values)\n",
                                 file.c_str(), col, columns));
  return records;
}

// The records of a table: covariates by column name. A covariate that no
// split of the pruned tree uses may be absent; its values are never read.
std::vector<Record> read_table_records(const std::string& file, char separator, const Tree& tree) {
  std::vector<bool> used(tree.covariates.size(), false);
  for (const TreeNode& node : tree.nodes) {
    if (node.in_pruned_tree && !node.pruned_leaf) used[node.split->covariate] = true;
  }
  TableFile table(file, separator);
  std::vector<int> column_of(tree.covariates.size(), -1);
  std::vector<std::string> absent;
  for (size_t j = 0; j < tree.covariates.size(); ++j) {
    column_of[j] = table.column(tree.covariates[j].name);
    if (column_of[j] < 0 && used[j]) absent.push_back("\"" + tree.covariates[j].name + "\"");
  }
  if (!absent.empty()) {
    std::vector<std::string> names;
    for (const std::string& name : table.names()) names.push_back("\"" + name + "\"");
    input_failure(format_message("%s: no column named %s, which the tree splits on (columns: %s)\n",
                                 file.c_str(), join(absent).c_str(), join(names).c_str()));
  }
  std::vector<Record> records;
  Record record(tree.covariates.size());
  while (table.next()) {
    const std::vector<std::string>& fields = table.fields();
    for (size_t j = 0; j < tree.covariates.size(); ++j) {
      Value& value = record[j];
      value = Value{};
      const int col = column_of[j];
      if (col < 0 || !used[j] || is_missing_field(fields[col])) continue;
      value.missing = false;
      if (tree.covariates[j].kind == Kind::nominal) {
        value.label = fields[col];
      } else if (parse_number_field(fields[col], value.number) != NumberParse::ok) {
        table.value_failure(col, "is not a finite number, and the tree's covariate is ordinal");
      }
    }
    records.push_back(record);
  }
  return records;
}

// The pruned leaf that the record reaches; `unseen` is set when some split
// had never seen the record's value.
int route(const Tree& tree, const Record& record, bool& unseen) {
  int i = 0;
  while (!tree.nodes[i].pruned_leaf) {
    const TreeNode& node = tree.nodes[i];
    const TreeSplit& split = *node.split;
    const Side side = route_split(split, record[split.covariate], unseen);
    i = side == Side::left ? node.left : node.left + 1;
  }
  return i;
}

std::string shortest(double value) {
  char text[40];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string shortest(float value) {
  char text[40];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

void write_predictions(std::FILE* out, const Tree& tree, const std::vector<Record>& records,
                       const std::vector<double>& at) {
  std::string header = "record,node,median,km_median,cases,deaths";
  for (const double t : at) header += ",S(" + shortest(t) + ")";
  header += ",unseen\n";
  std::fputs(header.c_str(), out);
  std::string line;
  for (size_t r = 0; r < records.size(); ++r) {
    bool unseen = false;
    const int leaf = route(tree, records[r], unseen);
    const TreeNode& node = tree.nodes[leaf];
    line = std::to_string(r + 1) + ',' + std::to_string(leaf) + ',' + shortest(node.median) + ',';
    // A median at a death time is a float; an older tree file holds it widened to a double (4.303899765014648).
    if (node.km_median) {
      const double m = *node.km_median;
      line += static_cast<double>(static_cast<float>(m)) == m ? shortest(static_cast<float>(m)) : shortest(m);
    }
    line += ',' + std::to_string(node.cases) + ',' + std::to_string(node.deaths);
    for (const double t : at) {
      line += ',';
      if (const auto s = km_survival_at(node.km_time, node.km_survival, node.km_max_time, t)) line += shortest(*s);
    }
    line += unseen ? ",1\n" : ",0\n";
    std::fputs(line.c_str(), out);
  }
}

}  // namespace

int run_predict(const PredictRequest& request) {
  int method = 0;
  const Tree tree = load_tree(request.tree_file, request.method, method);
  const char separator = request.separator != 0 ? request.separator : table_separator(request.data_file);
  const std::vector<Record> records = separator != 0 ? read_table_records(request.data_file, separator, tree)
                                                     : read_data_records(request.data_file, tree);
  if (request.output.empty()) {
    write_predictions(stdout, tree, records, request.at);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
      input_failure("cannot write to standard output\n");
  } else {
    OutputSet outputs;
    write_predictions(outputs.open(request.output), tree, records, request.at);
    outputs.commit();
  }
  return 0;
}

}  // namespace oxlan
