// oxlan._engine: the Python package's binding over the engine. A fit turns
// numpy columns into the engine's data set, calls the engine's one entry with
// the GIL released, and hands back the trees as the command line's tree file
// (JSON text). A Tree is one method's tree read back from that text by the
// loader of `oxlan predict`, and routes records and evaluates the leaves'
// curves as `oxlan predict` does. Engine errors become ValueError with the
// engine's message.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "data/fatal.h"
#include "data/version.h"
#include "engine/request.h"
#include "evaluate/scores.h"
#include "output/cut_label.h"
#include "output/html_report.h"
#include "output/json_tree.h"
#include "output/km_curve.h"
#include "output/svg_text.h"
#include "output/svg_tree.h"
#include "output/tree_file.h"
#include "columns.h"

namespace py = pybind11;

// The forest's functions of the module (python/src/forest_module.cpp).
namespace oxlan::python {
void add_forest_bindings(py::module_& m);
}
using oxlan::python::add_forest_bindings;

namespace {

using namespace oxlan;
using namespace oxlan::python;

// Runs `body`, turning the engine's endings into Python's ValueError.
template <class Body>
auto engine_call(Body&& body) {
  try {
    return body();
  } catch (const ProgramExit& e) {
    throw py::value_error(ending_message(e));
  } catch (const UsageError& e) {
    throw py::value_error(e.message);
  }
}

// A column of records to route: numbers (ordinal) or labels (nominal).
struct RouteColumn {
  bool present = false;
  std::vector<float> numbers;               // ordinal; `missing` marks NaN
  std::vector<unsigned char> missing;
  std::vector<std::optional<std::string>> labels;  // nominal; empty optional where missing
};

// One column given by the Python layer: None (a covariate no split uses), a
// float64 array (ordinal, NaN missing) or a pair of int32 codes (-1 missing)
// and their labels (nominal).
RouteColumn route_column(const py::handle& column, size_t rows, const std::string& name) {
  RouteColumn result;
  if (column.is_none()) return result;
  result.present = true;
  if (py::isinstance<py::tuple>(column)) {
    const auto pair = py::reinterpret_borrow<py::tuple>(column);
    const auto codes = py::array_t<int, py::array::c_style | py::array::forcecast>::ensure(pair[0]);
    const auto labels = pair[1].cast<std::vector<std::string>>();
    if (!codes || codes.ndim() != 1 || static_cast<size_t>(codes.shape(0)) != rows)
      throw py::value_error("column \"" + name + "\" does not hold one label per record");
    result.labels.resize(rows);
    const int* code = codes.data();
    for (size_t r = 0; r < rows; ++r) {
      if (code[r] < 0) continue;
      if (code[r] >= static_cast<int>(labels.size())) throw py::value_error("column \"" + name + "\": a code without a label");
      result.labels[r] = labels[code[r]];
    }
    return result;
  }
  const auto values = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(column);
  if (!values || values.ndim() != 1 || static_cast<size_t>(values.shape(0)) != rows)
    throw py::value_error("column \"" + name + "\" does not hold one number per record");
  const double* x = values.data();
  result.numbers.assign(rows, 0.0f);
  result.missing.assign(rows, 1);
  for (size_t r = 0; r < rows; ++r) {
    if (std::isnan(x[r])) continue;
    if (!narrow_to_float(x[r], result.numbers[r])) throw py::value_error(unstorable(x[r], name, r));
    result.missing[r] = 0;
  }
  return result;
}

// One method's tree of a tree file.
class Tree {
 public:
  Tree(const std::string& text, int method, const std::string& source)
      : tree_(engine_call([&] { return parse_tree_file(text, source, method, root_); })) {}
  // A fitted tree, without its tree file's text; its fit gives the root's curve.
  explicit Tree(LoadedTree tree) : tree_(std::move(tree)) {}

  int method() const { return tree_.method; }
  int covariates() const { return static_cast<int>(tree_.covariates.size()); }

  // The pruned leaf of every record and whether some split met a value it
  // never saw. columns: one per covariate of the tree, in its order.
  py::tuple route(const py::list& columns, size_t rows) const {
    if (static_cast<int>(py::len(columns)) != covariates())
      throw py::value_error("the records have " + std::to_string(py::len(columns)) + " covariates, the tree " +
                            std::to_string(covariates()));
    std::vector<RouteColumn> data;
    for (int j = 0; j < covariates(); ++j) data.push_back(route_column(columns[j], rows, tree_.covariates[j].name));
    py::array_t<int> node(static_cast<py::ssize_t>(rows));
    py::array_t<bool> unseen(static_cast<py::ssize_t>(rows));
    int* node_out = node.mutable_data();
    bool* unseen_out = unseen.mutable_data();
    {
      py::gil_scoped_release released;
      TreeRecordValues record(covariates());
      for (size_t r = 0; r < rows; ++r) {
        for (int j = 0; j < covariates(); ++j) {
          CaseValue& value = record[j];
          value = CaseValue{};
          const RouteColumn& column = data[j];
          if (!column.present) continue;
          if (column.numbers.empty()) {
            if (!column.labels[r]) continue;
            value.missing = false;
            value.label = column.labels[r];
          } else if (!column.missing[r]) {
            value.missing = false;
            value.number = column.numbers[r];
          }
        }
        bool flagged = false;
        node_out[r] = route_record(tree_, record, flagged);
        unseen_out[r] = flagged;
      }
    }
    return py::make_tuple(node, unseen);
  }

  // The largest training time, to which every leaf's curve is carried, as
  // the data wrote it (its shortest decimal).
  double largest() const { return shown_value(largest_time(tree_)); }

  // S(t) of each leaf's curve at each time, as `oxlan predict --at` gives it
  // (carried forward to the largest training time); NaN where it is not defined.
  py::array_t<double> survival(const py::array_t<int, py::array::c_style | py::array::forcecast>& leaves,
                               const py::array_t<double, py::array::c_style | py::array::forcecast>& times) const {
    const auto n = leaves.size();
    const auto m = times.size();
    py::array_t<double> result({n, m});
    double* out = result.mutable_data();
    const int* leaf = leaves.data();
    const double* t = times.data();
    const float end = largest_time(tree_);
    for (py::ssize_t i = 0; i < n; ++i) {
      const TreeNode& node = tree_.nodes[checked_leaf(leaf[i])];
      for (py::ssize_t k = 0; k < m; ++k) {
        const std::optional<double> s = predicted_survival(node.km_time, node.km_survival, node.km_max_time, end, t[k]);
        out[i * m + k] = s ? *s : std::nan("");
      }
    }
    return result;
  }

  // The pointwise confidence limits of each leaf's S(t), as `oxlan predict
  // --bands` gives them: (lower, upper), NaN where they are not defined.
  py::tuple conf_limits(const py::array_t<int, py::array::c_style | py::array::forcecast>& leaves,
                        const py::array_t<double, py::array::c_style | py::array::forcecast>& times,
                        const std::string& type, double level) const {
    const std::optional<ConfType> conf_type = conf_type_of(type);
    if (!conf_type) throw py::value_error("conf_type must be 'log-log', 'log' or 'plain', not '" + type + "'");
    if (!(level > 0 && level < 1)) throw py::value_error("conf_level must be between 0 and 1");
    const ConfBand band{*conf_type, level};
    const auto n = leaves.size();
    const auto m = times.size();
    py::array_t<double> lower({n, m}), upper({n, m});
    double* lo = lower.mutable_data();
    double* up = upper.mutable_data();
    const float end = largest_time(tree_);
    for (py::ssize_t i = 0; i < n; ++i) {
      const TreeNode& node = tree_.nodes[checked_leaf(leaves.data()[i])];
      for (py::ssize_t k = 0; k < m; ++k) {
        const ConfLimits limits = predicted_conf_limits(node.km_time, node.km_survival, node.km_std_err,
                                                        node.km_max_time, end, times.data()[k], band);
        lo[i * m + k] = limits.lower;
        up[i * m + k] = limits.upper;
      }
    }
    return py::make_tuple(lower, upper);
  }

  // Minus-risk: the restricted mean survival time of each leaf's curve up to
  // tau, its last value carried past the leaf's largest time.
  py::array_t<double> restricted_mean(const py::array_t<int, py::array::c_style | py::array::forcecast>& leaves,
                                      double tau) const {
    py::array_t<double> result(leaves.size());
    double* out = result.mutable_data();
    std::vector<double> by_node(tree_.nodes.size(), std::nan(""));
    for (py::ssize_t i = 0; i < leaves.size(); ++i) {
      const int node = checked_leaf(leaves.data()[i]);
      if (std::isnan(by_node[node])) by_node[node] = rmst(step_curve(tree_.nodes[node]), tau);
      out[i] = by_node[node];
    }
    return result;
  }

  // What `oxlan score` reports of the records in `leaves` with their times
  // and events up to `horizon`: C of -RMST, the IBS of the leaves' curves
  // and of the root's (the null model: `root`, a fit's, else the tree
  // file's), skill = 1 - IBS / IBS of the null. G is the censoring curve of
  // the scored records. Entry times and case weights (None: not given) as
  // `oxlan score --entry --weight` takes them.
  py::dict scores(const py::array_t<int, py::array::c_style | py::array::forcecast>& leaves,
                  const py::array_t<double, py::array::c_style | py::array::forcecast>& time,
                  const py::array_t<bool, py::array::c_style | py::array::forcecast>& event, double horizon,
                  const std::optional<FileCurve>& root, const py::object& entry, const py::object& weight) const {
    const py::ssize_t n = leaves.size();
    if (time.size() != n || event.size() != n) throw py::value_error("y does not hold one record per row of X");
    const auto column = [n](const py::object& given, const char* name) {
      std::vector<double> values;
      if (given.is_none()) return values;
      const auto a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(given);
      if (!a || a.size() != n) throw py::value_error(std::string(name) + " does not hold one value per record");
      values.assign(a.data(), a.data() + n);
      return values;
    };
    const std::vector<double> entries = column(entry, "entry"), weights = column(weight, "sample_weight");
    if (n == 0) throw py::value_error("y: no record has both a time and a status");
    const std::optional<FileCurve>& null_model = root ? root : root_;
    if (!null_model)
      throw py::value_error("the tree file has no root curve (written by an earlier oxlan): refit the tree");
    if (!(horizon > 0) || !std::isfinite(horizon)) throw py::value_error("horizon must be a number greater than 0");
    const std::vector<double> times(time.data(), time.data() + n);
    const std::vector<int> events(event.data(), event.data() + n);
    std::vector<StepCurve> curves;
    std::vector<int> curve_of(static_cast<size_t>(n));
    std::vector<int> index(tree_.nodes.size(), -1);
    for (py::ssize_t i = 0; i < n; ++i) {
      const int leaf = checked_leaf(leaves.data()[i]);
      if (index[leaf] < 0) {
        index[leaf] = static_cast<int>(curves.size());
        curves.push_back(step_curve(tree_.nodes[leaf]));
      }
      curve_of[i] = index[leaf];
    }
    const StepCurve null_curve{std::vector<double>(null_model->time.begin(), null_model->time.end()),
                               null_model->survival};
    const TreeScore score = score_tree(times, events, entries, weights, curves, curve_of, null_curve,
                                       censoring_km(times, events, weights), horizon);
    py::dict result;
    result["c"] = score.c ? *score.c : std::nan("");
    result["ibs"] = score.ibs;
    result["ibs_null"] = score.ibs_null;
    result["skill"] = score.skill;
    result["leaves"] = score.leaves;
    result["horizon"] = horizon;
    return result;
  }

 private:
  int checked_leaf(int leaf) const {
    if (leaf < 0 || leaf >= static_cast<int>(tree_.nodes.size()) || !tree_.nodes[leaf].pruned_leaf)
      throw py::value_error("node " + std::to_string(leaf) + " is not a terminal node of the pruned tree");
    return leaf;
  }

  static StepCurve step_curve(const TreeNode& node) {
    return StepCurve{std::vector<double>(node.km_time.begin(), node.km_time.end()), node.km_survival};
  }

  // root_ first: reading a file fills it while tree_ is made.
  std::optional<FileCurve> root_;  // the curve of every training record, where the file has it
  LoadedTree tree_;
};


// ---------------------------------------------------------------------------
// Fits

// How the estimator names the engine's parameters in messages: as its own
// parameters (min_split, cv_folds), the ordered search as it is turned on.
std::string parameter_name(std::string_view name) {
  if (name == "nominal_order") return "nominal_order=True";
  if (name == "folds" || name == "repeats" || name == "seed") return "cv_" + std::string(name);
  return std::string(name);
}

// One method's fit: its data set and tree, kept for the tree file and the
// pictures.
class FittedTree {
 public:
  FittedTree(DataSet data, TreeRecord record, std::string diagnostics)
      : data_(std::move(data)), record_(std::move(record)), diagnostics_(std::move(diagnostics)) {}

  const std::string& diagnostics() const { return diagnostics_; }

  // The tree file of the command line, with this one tree.
  std::string json() const {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    if (out == nullptr) throw std::bad_alloc();
    write_tree_json(out, data_, {record_});
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
  }

  // The tree for routing and the curves, and the model as the tree file
  // describes it (its fields, with this one tree), built from the fit.
  py::tuple model() const {
    const std::vector<KmCurve> curves = leaf_curves(data_, record_);
    return py::make_tuple(Tree(model_tree(data_, record_, curves)), document(curves));
  }

  // The curve of every record the tree was grown on: the null model of the
  // scores, computed when first asked for.
  const FileCurve& root_curve() {
    if (!root_) {
      std::vector<int> cases(static_cast<size_t>(data_.n_obs));
      std::iota(cases.begin(), cases.end(), 0);
      const KmCurve root = km_curve_of_cases(data_, cases);
      root_ = FileCurve{root.time, root.survival, root.std_err, root.max_time};
    }
    return *root_;
  }

  std::string svg() const { return tree_svg(data_, record_); }
  std::string html() const { return html_report(data_, {record_}); }

  // Each training record's terminal node, in the order given.
  py::array_t<int> leaf_of_case() const {
    py::array_t<int> leaves(static_cast<py::ssize_t>(record_.leaf_of_case.size()));
    std::copy(record_.leaf_of_case.begin(), record_.leaf_of_case.end(), leaves.mutable_data());
    return leaves;
  }

 private:
  DataSet data_;
  TreeRecord record_;
  std::string diagnostics_;
  std::optional<FileCurve> root_;

  // The document's fields, as the tree file's JSON reads into Python, but
  // the curves' arrays as numpy arrays.
  py::dict document(const std::vector<KmCurve>& curves) const {
    py::dict doc;
    doc["data"] = py::dict(py::arg("file") = data_.data_file, py::arg("records_read") = data_.n_records,
                           py::arg("records_used") = data_.n_obs);
    const GrowthRules& rules = record_.rules;
    py::dict growth(py::arg("min_split") = rules.min_split, py::arg("min_leaf") = rules.min_leaf,
                    py::arg("max_depth") = rules.max_depth, py::arg("max_nodes") = rules.max_nodes,
                    py::arg("prune_stat") = shown_value(rules.prune_stat), py::arg("prune") = rules.prune);
    if (rules.nominal_order) growth["nominal_order"] = true;
    doc["growth"] = growth;
    py::list covariates;
    for (int s = 0; s < data_.n_meas0; ++s) {
      const bool nominal = !data_.ori_catg[s].empty() || !data_.labels[s].empty();
      py::object categories = py::none();
      if (nominal) {
        py::list list;
        if (!data_.labels[s].empty()) {
          for (size_t code = 0; code < data_.labels[s].size(); ++code)
            list.append(py::dict(py::arg("code") = code, py::arg("label") = data_.labels[s][code]));
        } else {
          for (const int code : data_.ori_catg[s])
            if (code >= 0) list.append(py::dict(py::arg("code") = code, py::arg("label") = std::to_string(code)));
        }
        categories = list;
      }
      covariates.append(py::dict(py::arg("number") = s + 1, py::arg("name") = data_.names[s],
                                 py::arg("kind") = data_.catg[s] == 0 ? "unused" : nominal ? "nominal" : "ordinal",
                                 py::arg("categories") = categories));
    }
    doc["covariates"] = covariates;
    py::dict tree;
    tree["method"] = record_.method;
    tree["name"] = method_name(record_.method);
    tree["node_count"] = record_.node_count;
    if (record_.prune_selection) tree["growth"] = selection(*record_.prune_selection);
    py::list importance;
    for (const CovariateImportance& item : variable_importance(record_))
      importance.append(py::dict(py::arg("covariate") = item.covariate + 1,
                                 py::arg("name") = data_.names[static_cast<size_t>(item.covariate)],
                                 py::arg("importance") = item.importance));
    tree["importance"] = importance;
    py::list nodes;
    for (const NodeRecord& node : record_.nodes) nodes.append(node_dict(node, curves[node.id]));
    tree["nodes"] = nodes;
    doc["trees"] = py::make_tuple(tree);
    return doc;
  }

  static py::object number_or_none(double value) {
    return std::isfinite(value) ? py::object(py::float_(value)) : py::object(py::none());
  }

  py::dict node_dict(const NodeRecord& node, const KmCurve& km) const {
    py::dict j;
    j["id"] = node.id;
    j["parent"] = node.parent < 0 ? py::object(py::none()) : py::object(py::int_(node.parent));
    j["depth"] = node.depth;
    j["cases"] = node.cases;
    j["deaths"] = node.deaths;
    j["median"] = number_or_none(shown_value(node.median));
    j["in_pruned_tree"] = node.in_pruned_tree;
    j["pruned_leaf"] = node.pruned_leaf;
    j["statistic"] = number_or_none(shown_value(node.statistic));
    const bool split = node.left != 0;
    j["lrank"] = split ? number_or_none(shown_value(node.lrank)) : py::object(py::none());
    j["left"] = split ? py::object(py::int_(node.left)) : py::object(py::none());
    j["right"] = split ? py::object(py::int_(node.left + 1)) : py::object(py::none());
    j["split"] = py::none();
    if (split) {
      py::dict rule;
      rule["covariate"] = node.covariate + 1;
      rule["kind"] = node.nominal ? "nominal" : "ordinal";
      rule["cut"] = node.nominal ? py::object(py::none()) : number_or_none(shown_value(node.cut));
      py::object left = py::none(), right = py::none();
      if (node.nominal) {
        py::list l, r;
        for (int slot = 0; slot < NOMINAL_SLOTS; ++slot) {
          if (node.left_slots.test(slot)) l.append(category_label(data_, node.covariate, slot));
          if (node.right_slots.test(slot)) r.append(category_label(data_, node.covariate, slot));
        }
        left = l;
        right = r;
      }
      rule["left_categories"] = left;
      rule["right_categories"] = right;
      rule["missing"] = node.missing == Side::left ? "left" : "right";
      rule["missing_seen"] = node.missing_seen;
      rule["unseen"] = node.unseen == Side::left ? "left" : "right";
      j["split"] = rule;
    }
    j["km"] = py::none();
    if (node.pruned_leaf) {
      py::array_t<double> time(static_cast<py::ssize_t>(km.time.size()));
      for (size_t k = 0; k < km.time.size(); ++k) time.mutable_data()[k] = shown_value(km.time[k]);
      j["km"] = py::dict(py::arg("time") = time, py::arg("n_risk") = numpy_of(km.n_risk),
                         py::arg("n_event") = numpy_of(km.n_event), py::arg("survival") = numpy_of(km.survival),
                         py::arg("std_err") = numpy_of(km.std_err),
                         py::arg("max_time") = shown_value(km.max_time),
                         py::arg("median") = km.median ? py::object(py::float_(*km.median)) : py::object(py::none()));
    }
    return j;
  }

  static py::dict selection(const PruneSelection& s) {
    // As the tree file's growth object of the tree.
    py::list candidates;
    for (size_t t = 0; t < s.candidates.size(); ++t)
      candidates.append(py::dict(py::arg("min_leaf") = s.min_leaves[t],
                                 py::arg("prune_stat") = shown_value(s.candidates[t]),
                                 py::arg("leaves") = s.tree_leaves[t],
                                 py::arg("ibs_mean") = number_or_none(s.ibs_mean[t]),
                                 py::arg("ibs_se") = number_or_none(s.ibs_se[t]),
                                 py::arg("c_mean") = number_or_none(s.c_mean[t]),
                                 py::arg("leaves_mean") = number_or_none(s.leaves_mean[t])));
    if (s.by_c)
      for (size_t t = 0; t < s.candidates.size(); ++t)
        candidates[t].cast<py::dict>()["c_se"] = number_or_none(s.c_se[t]);
    py::list chosen;
    if (s.by_threshold) chosen.append("prune_stat");
    if (s.by_leaf) chosen.append("min_leaf");
    py::dict out(py::arg("prune_stat") = shown_value(s.prune_stat), py::arg("min_leaf") = s.min_leaf,
                 py::arg("min_split") = s.min_split, py::arg("chosen_by") = "cv", py::arg("chosen") = chosen,
                 py::arg("rule") = s.one_se ? "1-SE" : "best", py::arg("folds") = s.folds,
                 py::arg("repeats") = s.repeats, py::arg("seed") = s.seed, py::arg("horizon") = s.horizon,
                 py::arg("candidates") = candidates, py::arg("best") = s.best, py::arg("choice") = s.chosen);
    if (s.by_c) out["score"] = "C";  // entry times: chosen by C
    return out;
  }
};

// Grows and prunes one method's tree with the GIL released. threads and
// max_cuts 0: the environment's OXLAN_THREADS and OXLAN_MAX_CUTS, else the
// engine's defaults.
FittedTree fit_tree(const py::list& columns, const std::vector<std::string>& names, const std::vector<bool>& nominal,
                    const py::array_t<double, py::array::c_style | py::array::forcecast>& time,
                    const py::array_t<bool, py::array::c_style | py::array::forcecast>& event, int n_records,
                    const std::string& source, int method, int min_split, int min_leaf, int max_depth, int max_nodes,
                    double prune_stat, bool prune, int threads, int max_cuts, bool nominal_order,
                    const std::string& prune_choice, int cv_folds, int cv_repeats, std::uint64_t cv_seed,
                    bool leaf_choice, const std::vector<double>& prune_candidates,
                    const std::vector<int>& leaf_candidates, bool min_split_given, const py::object& entry,
                    const py::object& weight, const py::object& subject) {
  FitRequest request;
  ColumnData data = column_data(columns, names, nominal, time, event, n_records, source);
  add_risk_columns(data, entry, weight, subject);
  request.data = std::move(data);
  request.methods = {method};
  request.rules.min_split = min_split;
  request.rules.min_leaf = min_leaf;
  request.rules.max_depth = max_depth;
  request.rules.max_nodes = max_nodes;
  request.rules.prune_stat = static_cast<float>(prune_stat);
  request.rules.prune = prune;
  request.rules.nominal_order = nominal_order;
  // "cv" or "cv-best": the threshold chosen by cross-validation; leaf_choice: the leaf size too.
  if (!prune_choice.empty() || leaf_choice) {
    CvPruning how;
    how.one_se = prune_choice != "cv-best";
    how.by_threshold = !prune_choice.empty();
    how.by_leaf = leaf_choice;
    how.min_split_given = min_split_given;
    for (const double stat : prune_candidates) how.candidates.push_back(static_cast<float>(stat));
    how.leaf_candidates = leaf_candidates;
    how.folds = cv_folds;
    how.repeats = cv_repeats;
    how.seed = cv_seed;
    request.cv_pruning = how;
  }
  request.threads = threads;
  request.max_cuts = max_cuts;
  request.spelling = parameter_name;
  std::string diagnostics;
  request.messages = [&diagnostics](const std::string& text) { diagnostics += text; };
  std::optional<FittedTree> result;
  run_released("the fit", [&](const std::function<bool()>& cancelled) {
    request.cancelled = cancelled;
    FitModel model = fit(std::move(request));
    TreeRecord& record = model.result.methods.front().tree;
    // A choice at the end of a list given: warned of with the diagnostics.
    if (record.prune_selection)
      for (const std::string& warning : selection_warnings(*record.prune_selection)) diagnostics += warning + "\n";
    result.emplace(std::move(model.data), std::move(record), std::move(diagnostics));
  });
  return std::move(*result);
}

// How cross_validate names the engine's parameters in messages: its own
// arguments (folds, repeats, seed) and the estimator's parameters.
std::string cv_parameter_name(std::string_view name) {
  if (name == "nominal_order") return "nominal_order=True";
  return std::string(name);
}

// The candidate table of `oxlan cv --prune-stat seq`: per summary row (the
// null model first), the threshold, the all-records tree's leaves, the folds'
// means and the marks of the best mean IBS and the 1-SE choice.
py::dict sequence_table(const CvResult& cv, const CvOptions& options) {
  const std::vector<CvSummary> rows = summarize(cv, options);
  const std::vector<PruneChoice> choices = choose_thresholds(rows, options);
  const size_t n = rows.size();
  std::vector<int> method(n), leaves(n);
  std::vector<double> stat(n), leaves_mean(n), c(n), ibs(n), ibs_se(n), skill(n);
  std::vector<bool> best(n), one_se(n);
  for (size_t k = 0; k < n; ++k) {
    const CvSummary& row = rows[k];
    method[k] = row.method;
    stat[k] = std::nan("");
    leaves[k] = 1;
    if (row.method != 0) {
      const size_t m = static_cast<size_t>(
          std::find(options.methods.begin(), options.methods.end(), row.method) - options.methods.begin());
      stat[k] = shown_value(row.prune_stat);
      leaves[k] = cv.tree_leaves[m][static_cast<size_t>(row.threshold)];
      best[k] = choices[m].best == row.threshold;
      one_se[k] = choices[m].one_se == row.threshold;
    }
    leaves_mean[k] = row.leaves_mean;
    c[k] = row.c_mean;
    ibs[k] = row.ibs_mean;
    ibs_se[k] = row.ibs_sd / std::sqrt(static_cast<double>(row.fits));
    skill[k] = row.skill_mean;
  }
  py::dict table;
  table["method"] = method;
  table["prune_stat"] = stat;
  table["leaves"] = leaves;
  table["cv_leaves"] = leaves_mean;
  table["C"] = c;
  table["IBS"] = ibs;
  table["IBS_se"] = ibs_se;
  table["skill"] = skill;
  table["best"] = best;
  table["one_se"] = one_se;
  return table;
}

// K-fold cross-validation of `methods` on the columns, as `oxlan cv` runs it
// (its folds, one horizon for every fold: NaN takes the 75th percentile of
// every record's time), with the GIL released. Per fit of a fold: its
// scores; per record used and repeat: its fold. An empty `prune_stats`
// scores each method's whole pruning sequence of its tree on all the
// records, and adds the candidate table.
py::dict cross_validate_columns(const py::list& columns, const std::vector<std::string>& names,
                                const std::vector<bool>& nominal,
                                const py::array_t<double, py::array::c_style | py::array::forcecast>& time,
                                const py::array_t<bool, py::array::c_style | py::array::forcecast>& event,
                                int n_records, const std::string& source, const std::vector<int>& methods, int folds,
                                int repeats, std::uint64_t seed, double horizon, const std::vector<double>& prune_stats,
                                int min_split, int min_leaf, int max_depth, int max_nodes, bool prune, int threads,
                                int max_cuts, bool nominal_order, const py::object& entry, const py::object& weight,
                                const py::object& subject) {
  CvRequest request;
  ColumnData data = column_data(columns, names, nominal, time, event, n_records, source);
  add_risk_columns(data, entry, weight, subject);
  request.data = std::move(data);
  CvOptions& options = request.options;
  options.methods = methods;
  options.folds = folds;
  options.repeats = repeats;
  options.seed = seed;
  if (!std::isnan(horizon)) options.horizon = horizon;
  options.prune_stats.clear();
  for (const double stat : prune_stats) options.prune_stats.push_back(static_cast<float>(stat));
  options.prune_sequence = prune_stats.empty();
  options.rules.min_split = min_split;
  options.rules.min_leaf = min_leaf;
  options.rules.max_depth = max_depth;
  options.rules.max_nodes = max_nodes;
  options.rules.prune = prune;
  options.rules.nominal_order = nominal_order;
  options.threads = threads;
  options.max_cuts = max_cuts;
  options.spelling = cv_parameter_name;
  // The options as asked, for the summary: the request is moved into the run.
  CvOptions asked = options;
  std::optional<CvResult> result;
  run_released("the cross-validation", [&](const std::function<bool()>& cancelled) {
    options.cancelled = cancelled;
    result = cross_validation(std::move(request));
  });
  const CvResult& cv = *result;
  // With the sequences, each method's thresholds are its own.
  asked.method_prune_stats = cv.method_prune_stats;
  const size_t n = cv.scores.size();
  std::vector<int> repeat(n), fold(n), method(n), records(n), events(n), leaves(n);
  std::vector<double> stat(n), c(n), ibs(n), ibs_null(n), skill(n);
  for (size_t k = 0; k < n; ++k) {
    const FoldScore& f = cv.scores[k];
    repeat[k] = f.repeat;
    fold[k] = f.fold;
    method[k] = f.method;
    stat[k] = f.method == 0        ? std::nan("")
              : asked.prune_sequence ? shown_value(threshold_value(asked, f.method, f.threshold))
                                     : prune_stats[static_cast<size_t>(f.threshold)];
    records[k] = f.records;
    events[k] = f.events;
    leaves[k] = f.score.leaves;
    c[k] = f.score.c ? *f.score.c : std::nan("");
    ibs[k] = f.score.ibs;
    ibs_null[k] = f.score.ibs_null;
    skill[k] = f.score.skill;
  }
  py::dict scores;
  scores["repeat"] = repeat;
  scores["fold"] = fold;
  scores["method"] = method;
  scores["prune_stat"] = stat;
  scores["records"] = records;
  scores["events"] = events;
  scores["leaves"] = leaves;
  scores["c"] = c;
  scores["ibs"] = ibs;
  scores["ibs_null"] = ibs_null;
  scores["skill"] = skill;
  py::dict out;
  out["scores"] = scores;
  out["folds"] = cv.folds;
  out["horizon"] = cv.horizon;
  out["horizon_default"] = cv.horizon_default;
  if (asked.prune_sequence) out["sequence"] = sequence_table(cv, asked);
  return out;
}

}  // namespace

PYBIND11_MODULE(_engine, m) {
  m.doc() = "The oxlan engine: fits and the routing of records (use oxlan.SurvivalTree).";
  m.attr("version") = oxlan::kVersion;

  py::class_<FileCurve>(m, "Curve", "A Kaplan-Meier curve of the engine (the null model of the scores).");
  py::class_<Tree>(m, "Tree", "One method's pruned tree of a tree file, read by the loader of `oxlan predict`.")
      .def(py::init<const std::string&, int, const std::string&>(), py::arg("text"), py::arg("method") = 0,
           py::arg("source") = "tree")
      .def_property_readonly("method", &Tree::method)
      .def_property_readonly("n_covariates", &Tree::covariates)
      .def_property_readonly("largest_time", &Tree::largest, "The largest training time.")
      .def("route", &Tree::route, py::arg("columns"), py::arg("rows"),
           "Terminal node and unseen flag of each record; columns: one per covariate (None, float64 array, or labels).")
      .def("conf_limits", &Tree::conf_limits, py::arg("leaves"), py::arg("times"), py::arg("type"), py::arg("level"),
           "Pointwise confidence limits of S(t) per leaf and time: (lower, upper).")
      .def("survival", &Tree::survival, py::arg("leaves"), py::arg("times"),
           "S(t) of each leaf at each time (NaN where undefined), as `oxlan predict --at`.")
      .def("restricted_mean", &Tree::restricted_mean, py::arg("leaves"), py::arg("tau"),
           "Restricted mean survival time of each leaf's curve up to tau.")
      .def("scores", &Tree::scores, py::arg("leaves"), py::arg("time"), py::arg("event"), py::arg("horizon"),
           py::arg("root") = py::none(), py::arg("entry") = py::none(), py::arg("weight") = py::none(),
           "C, IBS, the null model's IBS and the skill of the records, as `oxlan score` computes them.");
  py::class_<FittedTree>(m, "FittedTree", "One method's fit: its data set and tree.")
      .def_property_readonly("diagnostics", &FittedTree::diagnostics)
      .def("json", &FittedTree::json, "The tree file of the command line, with this tree.")
      .def("root_curve", &FittedTree::root_curve, py::return_value_policy::copy,
           "The Kaplan-Meier curve of every record the tree was grown on (the null model).")
      .def("model", &FittedTree::model,
           "The Tree and the tree file's fields (curves as numpy arrays), built from the fit without the text.")
      .def("svg", &FittedTree::svg, "The tree picture of `oxlan --svg`.")
      .def("html", &FittedTree::html, "The page of `oxlan --html`.")
      .def("leaf_of_case", &FittedTree::leaf_of_case, "The terminal node of each training record.");

  m.def("fit", &fit_tree, py::arg("columns"), py::arg("names"), py::arg("nominal"), py::arg("time"), py::arg("event"),
        py::kw_only(), py::arg("n_records"), py::arg("source"), py::arg("method"), py::arg("min_split"),
        py::arg("min_leaf"), py::arg("max_depth"), py::arg("max_nodes"), py::arg("prune_stat"), py::arg("prune"),
        py::arg("threads"), py::arg("max_cuts"), py::arg("nominal_order") = false, py::arg("prune_choice") = "",
        py::arg("cv_folds") = 5, py::arg("cv_repeats") = 1, py::arg("cv_seed") = 1, py::arg("leaf_choice") = false,
        py::arg("prune_candidates") = std::vector<double>{}, py::arg("leaf_candidates") = std::vector<int>{},
        py::arg("min_split_given") = false, py::arg("entry") = py::none(), py::arg("weight") = py::none(),
        py::arg("subject") = py::none(),
        "Grows and prunes one method's tree on the columns (GIL released); ValueError for an engine error. "
        "prune_choice \"cv\" or \"cv-best\": prune_stat chosen by cross-validation with cv_folds, cv_repeats, cv_seed "
        "(among prune_candidates, or the tree's pruning sequence when empty); leaf_choice: min_leaf chosen too "
        "(among leaf_candidates, or the default grid), with min_split twice it unless min_split_given.");
  m.def("cross_validate", &cross_validate_columns, py::arg("columns"), py::arg("names"), py::arg("nominal"),
        py::arg("time"), py::arg("event"), py::kw_only(), py::arg("n_records"), py::arg("source"), py::arg("methods"),
        py::arg("folds"), py::arg("repeats"), py::arg("seed"), py::arg("horizon"), py::arg("prune_stats"),
        py::arg("min_split"), py::arg("min_leaf"), py::arg("max_depth"), py::arg("max_nodes"), py::arg("prune"),
        py::arg("threads"), py::arg("max_cuts"), py::arg("nominal_order"), py::arg("entry") = py::none(),
        py::arg("weight") = py::none(), py::arg("subject") = py::none(),
        "K-fold cross-validation of the methods as `oxlan cv` runs it (GIL released); horizon NaN: its default; "
        "prune_stats empty: each method's pruning sequence, with its candidate table as \"sequence\"; "
        "entry, weight and subject as fit takes them.");
  m.def(
      "concordance",
      [](const py::array_t<double, py::array::c_style | py::array::forcecast>& time,
         const py::array_t<bool, py::array::c_style | py::array::forcecast>& event,
         const py::array_t<double, py::array::c_style | py::array::forcecast>& risk) {
        const py::ssize_t n = time.size();
        if (event.size() != n || risk.size() != n)
          throw py::value_error("the times, events and risks differ in number");
        const std::vector<int> events(event.data(), event.data() + n);
        const std::optional<double> c =
            concordance(std::vector<double>(time.data(), time.data() + n), events,
                        std::vector<double>(risk.data(), risk.data() + n)).value();
        return c ? *c : std::nan("");
      },
      py::arg("time"), py::arg("event"), py::arg("risk"),
      "Harrell's C of the risks (higher: shorter survival), as `oxlan score` counts the pairs; NaN: no pair.");
  m.def("series_colour", &series_colour, py::arg("k"), "The colour of the k-th curve of the pictures.");
  add_forest_bindings(m);

  py::list method_names;
  for (int method = 1; method <= N_METHODS; ++method) method_names.append(method_info(method).name);
  m.attr("method_names") = py::tuple(method_names);
  m.def("method_of", [](const std::string& text) { return method_of(text); }, py::arg("text"),
        "The method that a number or a name in any case names, or 0.");
  py::dict parameters;
  for (const ParameterInfo& p : kParameters) {
    const auto value = [&p](double x) -> py::object {
      if (p.parameter == Parameter::nominal_order) return py::bool_(x != 0);
      if (p.whole) return py::int_(static_cast<long long>(x));
      return py::float_(x);
    };
    parameters[p.name] = py::make_tuple(value(p.fallback), value(p.least), value(p.most));
  }
  m.attr("parameters") = parameters;
}
