// The R interface: a fit builds the engine's data set from the data frame's
// columns, calls the engine's fit for one method and returns the trees, the
// pruned leaves' Kaplan-Meier curves and each case's leaf as plain R lists.
// The engine runs on a thread of its own while R's thread waits for it and
// checks for an interrupt (Ctrl-C) every tenth of a second; an interrupt
// stops the fit at its next check and is passed on to R. Engine failures come
// back as R errors with the engine's message. R is called only on R's thread.
#include "exact_fp.h"

#include <Rcpp.h>

#include <R_ext/Utils.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "columns.h"
#include "data/fatal.h"
#include "engine/request.h"
#include "output/json_tree.h"
#include "output/km_curve.h"
#include "output/routing.h"

namespace {

using namespace oxlan;

// An engine float as the number its shortest decimal names (0.1f is 0.1), as
// the report prints it and the tree file holds it.
double shown_float(float value) {
  if (!std::isfinite(value)) return NA_REAL;
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text - 1, value).ptr;
  *end = '\0';
  return std::strtod(text, nullptr);
}

std::string trimmed(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  const size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

// A number of R as the readers store it; an error naming the column and the
// row for a value that is not finite.
float engine_value(double value, const std::string& column, int row) {
  float stored = 0.0f;
  if (!narrow_to_float(value, stored))
    throw std::invalid_argument(format_message("column \"%s\", row %d: %g is not a finite number", column.c_str(),
                                               row, value));
  return stored;
}

}  // namespace

oxlan::GrowthRules size_rules_of(const Rcpp::List& control) {
  oxlan::GrowthRules rules;
  rules.min_split = Rcpp::as<int>(control["min_split"]);
  // min_leaf = "cv": each leaf size of the cross-validation sets its own.
  const SEXP min_leaf = control["min_leaf"];
  rules.min_leaf = TYPEOF(min_leaf) == STRSXP ? 1 : Rcpp::as<int>(min_leaf);
  rules.max_depth = Rcpp::as<int>(control["max_depth"]);
  rules.max_nodes = Rcpp::as<int>(control["max_nodes"]);
  rules.nominal_order = control.containsElementNamed("nominal_order") && Rcpp::as<bool>(control["nominal_order"]);
  return rules;
}

oxlan::Spelling r_spelling(bool cv) {
  return [cv](std::string_view name) -> std::string {
    if (name == "nominal_order") return "oxlan_control(nominal_order = TRUE)";
    if (!cv && (name == "folds" || name == "repeats" || name == "seed")) return "cv_" + std::string(name);
    return std::string(name);
  };
}

oxlan::ColumnData columns_of(const Rcpp::List& covariates, const Rcpp::CharacterVector& names,
                      const Rcpp::NumericVector& time, const Rcpp::LogicalVector& event,
                      const Rcpp::IntegerVector& rows, int n_records, const std::string& source) {
  ColumnData columns;
  columns.source = source;
  columns.n_records = n_records;
  const R_xlen_t n = time.size();
  columns.time.reserve(n);
  columns.indicator.reserve(n);
  for (R_xlen_t i = 0; i < n; ++i) {
    columns.time.push_back(engine_value(time[i], "time", rows[i]));
    columns.indicator.push_back(event[i] ? 0.0f : 1.0f);  // 0 event, 1 censored in memory
  }
  for (R_xlen_t j = 0; j < covariates.size(); ++j) {
    const std::string name = Rcpp::as<std::string>(names[j]);
    FloatVec values(n, MISSING_CODE);
    FlagVec missing(n, 1);
    std::vector<std::string> labels;
    const SEXP column = covariates[j];
    const bool nominal = TYPEOF(column) == STRSXP;
    if (nominal) {
      // Labels get ids in order of first appearance; the data set's builder
      // codes them. R keeps one copy of each string, so a label is looked up
      // by its address first and by its text only the first time that
      // address is met (equal text may still sit at two addresses).
      std::unordered_map<std::string, int> ids;
      std::unordered_map<SEXP, int> seen;
      for (R_xlen_t i = 0; i < n; ++i) {
        const SEXP text = STRING_ELT(column, i);
        if (text == NA_STRING) continue;
        auto known = seen.find(text);
        if (known == seen.end()) {
          const std::string label(CHAR(text));
          const auto [it, added] = ids.emplace(label, static_cast<int>(labels.size()));
          if (added) labels.push_back(label);
          known = seen.emplace(text, it->second).first;
        }
        values[i] = static_cast<float>(known->second);
        missing[i] = 0;
      }
    } else {
      const Rcpp::NumericVector x(column);
      for (R_xlen_t i = 0; i < n; ++i) {
        if (ISNAN(x[i])) continue;
        values[i] = engine_value(x[i], name, rows[i]);
        missing[i] = 0;
      }
    }
    columns.names.push_back(name);
    columns.nominal.push_back(nominal);
    columns.X.push_back(std::move(values));
    columns.indi.push_back(std::move(missing));
    columns.labels.push_back(std::move(labels));
  }
  return columns;
}

// A double as the engine's float, or a value the engine refuses (NaN or an
// infinity) where it has none, so that the engine's checks name the record.
static float risk_value(double value) {
  float stored = 0.0f;
  if (narrow_to_float(value, stored)) return stored;
  return std::isnan(value) ? std::numeric_limits<float>::quiet_NaN()
                           : (value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity());
}

void add_risk_columns(ColumnData& columns, SEXP entry, SEXP weight, SEXP id, const std::string& id_name,
                      const Rcpp::CharacterVector& row_names) {
  const size_t n = columns.time.size();
  const auto floats = [n](SEXP given, FloatVec& out) {
    if (Rf_isNull(given)) return;
    const Rcpp::NumericVector values(given);
    out.resize(static_cast<size_t>(values.size()));
    for (R_xlen_t i = 0; i < values.size(); ++i) out[static_cast<size_t>(i)] = risk_value(values[i]);
  };
  floats(entry, columns.entry);
  floats(weight, columns.weight);
  std::vector<std::string> rows = Rcpp::as<std::vector<std::string>>(row_names);
  if (!Rf_isNull(id)) {
    const Rcpp::IntegerVector codes(id);
    const Rcpp::CharacterVector levels = codes.attr("levels");
    columns.subject_labels = Rcpp::as<std::vector<std::string>>(levels);
    columns.subject_name = id_name;
    columns.subject.resize(static_cast<size_t>(codes.size()));
    for (R_xlen_t i = 0; i < codes.size(); ++i) {
      if (codes[i] == NA_INTEGER)
        throw std::invalid_argument(format_message("row %s of %s: the id \"%s\" is missing",
                                                   rows.at(static_cast<size_t>(i)).c_str(), columns.source.c_str(),
                                                   id_name.c_str()));
      columns.subject[static_cast<size_t>(i)] = codes[i] - 1;
    }
  }
  if (rows.size() != n) return;
  columns.record_place = [rows = std::move(rows), source = columns.source](size_t i) {
    return "row " + rows[i] + " of " + source;
  };
}

namespace {

Rcpp::List node_list(const DataSet& data, const TreeRecord& record) {
  const int count = record.node_count;
  Rcpp::IntegerVector id(count), parent(count), depth(count), left(count), right(count), cases(count), deaths(count),
      covariate(count);
  Rcpp::NumericVector median(count), statistic(count), lrank(count), cut(count);
  Rcpp::LogicalVector in_pruned(count), pruned_leaf(count), missing_seen(count);
  Rcpp::CharacterVector variable(count), kind(count), missing(count), unseen(count);
  Rcpp::List left_levels(count), right_levels(count);
  for (int i = 0; i < count; ++i) {
    const NodeRecord& node = record.nodes[i];
    id[i] = node.id;
    parent[i] = node.parent < 0 ? NA_INTEGER : node.parent;
    depth[i] = node.depth;
    cases[i] = node.cases;
    deaths[i] = node.deaths;
    median[i] = shown_float(node.median);
    statistic[i] = shown_float(node.statistic);
    in_pruned[i] = node.in_pruned_tree;
    pruned_leaf[i] = node.pruned_leaf;
    left_levels[i] = R_NilValue;
    right_levels[i] = R_NilValue;
    if (node.left == 0) {
      left[i] = right[i] = covariate[i] = NA_INTEGER;
      lrank[i] = cut[i] = NA_REAL;
      variable[i] = kind[i] = missing[i] = unseen[i] = NA_STRING;
      missing_seen[i] = NA_LOGICAL;
      continue;
    }
    left[i] = node.left;
    right[i] = node.left + 1;
    lrank[i] = shown_float(node.lrank);
    covariate[i] = node.covariate + 1;
    variable[i] = data.names[node.covariate];
    kind[i] = node.nominal ? "nominal" : "ordinal";
    cut[i] = node.nominal ? NA_REAL : shown_float(node.cut);
    if (node.nominal) {
      std::vector<std::string> on_left, on_right;
      for (int slot = 0; slot < NOMINAL_SLOTS; ++slot) {
        if (node.left_slots.test(slot)) on_left.push_back(category_label(data, node.covariate, slot));
        if (node.right_slots.test(slot)) on_right.push_back(category_label(data, node.covariate, slot));
      }
      left_levels[i] = Rcpp::wrap(on_left);
      right_levels[i] = Rcpp::wrap(on_right);
    }
    missing[i] = node.missing == Side::left ? "left" : "right";
    missing_seen[i] = node.missing_seen;
    unseen[i] = node.unseen == Side::left ? "left" : "right";
  }
  Rcpp::List nodes;
  nodes["node"] = id;
  nodes["parent"] = parent;
  nodes["depth"] = depth;
  nodes["left"] = left;
  nodes["right"] = right;
  nodes["n"] = cases;
  nodes["deaths"] = deaths;
  nodes["median"] = median;
  nodes["statistic"] = statistic;
  nodes["lrank"] = lrank;
  nodes["in_pruned_tree"] = in_pruned;
  nodes["leaf"] = pruned_leaf;
  nodes["var"] = variable;
  nodes["covariate"] = covariate;
  nodes["kind"] = kind;
  nodes["cut"] = cut;
  nodes["left_levels"] = left_levels;
  nodes["right_levels"] = right_levels;
  nodes["missing"] = missing;
  nodes["missing_seen"] = missing_seen;
  nodes["unseen"] = unseen;
  if (data.weighted()) {
    Rcpp::NumericVector weight(count), weighted_deaths(count);
    for (int i = 0; i < count; ++i) {
      weight[i] = record.nodes[i].weight;
      weighted_deaths[i] = record.nodes[i].weighted_deaths;
    }
    nodes["weight"] = weight;
    nodes["weighted_deaths"] = weighted_deaths;
  }
  return nodes;
}

// The cases of each node of the pruned tree (by node), in case order.
std::vector<std::vector<int>> cases_below(const TreeRecord& record) {
  std::vector<std::vector<int>> cases(record.node_count);
  for (size_t c = 0; c < record.leaf_of_case.size(); ++c)
    for (int node = record.leaf_of_case[c]; node >= 0; node = record.nodes[node].parent)
      cases[node].push_back(static_cast<int>(c));
  return cases;
}

// The Kaplan-Meier curves of the pruned leaves, by node; other nodes NULL.
// With weights, n_risk and n_event are the weights at risk and of the deaths.
Rcpp::List curves(const DataSet& data, const TreeRecord& record) {
  std::vector<std::vector<int>> cases(record.node_count);
  for (size_t c = 0; c < record.leaf_of_case.size(); ++c) cases[record.leaf_of_case[c]].push_back(static_cast<int>(c));
  Rcpp::List result(record.node_count);
  for (const NodeRecord& node : record.nodes) {
    if (!node.pruned_leaf) {
      result[node.id] = R_NilValue;
      continue;
    }
    const KmCurve km = km_curve_of_cases(data, cases[node.id]);
    Rcpp::NumericVector time(km.time.size()), std_err(km.time.size());
    for (size_t k = 0; k < km.time.size(); ++k) {
      time[k] = shown_float(km.time[k]);
      std_err[k] = std::isfinite(km.std_err[k]) ? km.std_err[k] : NA_REAL;
    }
    result[node.id] = Rcpp::List::create(
        Rcpp::Named("time") = time,
        Rcpp::Named("n_risk") = data.weighted() ? Rcpp::wrap(km.risk_weight) : Rcpp::wrap(km.n_risk),
        Rcpp::Named("n_event") = data.weighted() ? Rcpp::wrap(km.event_weight) : Rcpp::wrap(km.n_event), Rcpp::Named("survival") = Rcpp::wrap(km.survival),
        Rcpp::Named("std_err") = std_err, Rcpp::Named("max_time") = shown_float(km.max_time),
        Rcpp::Named("median") = km.median ? *km.median : NA_REAL);
  }
  return result;
}

// The Kaplan-Meier median of every split node of the pruned tree over its
// risk sets and weights, by node (NA for other nodes or where the curve stays
// above 0.5): the split nodes' medians of data with entry times or weights
// (the leaves' come with their curves).
Rcpp::NumericVector risk_set_medians(const DataSet& data, const TreeRecord& record) {
  Rcpp::NumericVector median(record.node_count, NA_REAL);
  const std::vector<std::vector<int>> cases = cases_below(record);
  for (const NodeRecord& node : record.nodes) {
    if (!node.in_pruned_tree || node.pruned_leaf) continue;
    const KmCurve km = km_curve_of_cases(data, cases[node.id]);
    if (km.median) median[node.id] = *km.median;
  }
  return median;
}

// The engine's variable importance of the pruned tree, named by covariate.
Rcpp::NumericVector importance_vector(const DataSet& data, const TreeRecord& record) {
  const std::vector<CovariateImportance> items = variable_importance(record);
  Rcpp::NumericVector values(items.size());
  Rcpp::CharacterVector names(items.size());
  for (size_t k = 0; k < items.size(); ++k) {
    values[k] = items[k].importance;
    names[k] = data.names[items[k].covariate];
  }
  values.attr("names") = names;
  return values;
}

Rcpp::List covariate_list(const DataSet& data) {
  Rcpp::CharacterVector kind(data.n_meas0);
  Rcpp::List levels(data.n_meas0);
  for (int s = 0; s < data.n_meas0; ++s) {
    const bool nominal = !data.labels[s].empty() || !data.ori_catg[s].empty();
    kind[s] = data.catg[s] == 0 ? "unused" : nominal ? "nominal" : "ordinal";
    levels[s] = nominal ? Rcpp::wrap(data.labels[s]) : R_NilValue;
  }
  return Rcpp::List::create(Rcpp::Named("name") = Rcpp::wrap(data.names), Rcpp::Named("kind") = kind,
                            Rcpp::Named("levels") = levels);
}

}  // namespace

namespace {

void check_interrupt(void*) { R_CheckUserInterrupt(); }

// True when the user pressed Ctrl-C (or a time limit ran out) since R last
// looked; R's own handling of it is kept from jumping out of this frame.
bool interrupt_pending() { return R_ToplevelExec(check_interrupt, nullptr) == FALSE; }

}  // namespace

bool run_with_interrupts(const std::function<void(const std::function<bool()>&)>& work) {
  std::atomic<bool> cancel{false};
  const std::function<bool()> cancelled = [&cancel] { return cancel.load(std::memory_order_relaxed); };
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      work(cancelled);
    } catch (...) {
      failure = std::current_exception();
    }
    const std::lock_guard<std::mutex> lock(mutex);
    done = true;
    finished.notify_one();
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (!done) {
      if (finished.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; })) break;
      lock.unlock();
      if (!cancel && interrupt_pending()) cancel = true;
      lock.lock();
    }
  }
  worker.join();
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const FitCancelled&) {
      return false;
    }
  }
  return true;
}

namespace {

// How cross-validation chose the threshold, for the fit object.
Rcpp::List selection_list(const PruneSelection& s) {
  Rcpp::NumericVector candidates, mean, se, c, leaves_mean;
  Rcpp::IntegerVector min_leaf(s.min_leaves.begin(), s.min_leaves.end());
  Rcpp::IntegerVector leaves(s.tree_leaves.begin(), s.tree_leaves.end());
  Rcpp::CharacterVector choice(s.candidates.size());
  for (size_t t = 0; t < s.candidates.size(); ++t) {
    candidates.push_back(shown_float(s.candidates[t]));
    mean.push_back(std::isfinite(s.ibs_mean[t]) ? s.ibs_mean[t] : NA_REAL);
    se.push_back(std::isfinite(s.ibs_se[t]) ? s.ibs_se[t] : NA_REAL);
    c.push_back(std::isfinite(s.c_mean[t]) ? s.c_mean[t] : NA_REAL);
    leaves_mean.push_back(s.leaves_mean[t]);
    std::string mark = static_cast<int>(t) == s.best ? "best" : "";
    if (static_cast<int>(t) == s.chosen && s.one_se) mark += mark.empty() ? "1-SE" : " 1-SE";
    choice[t] = mark;
  }
  return Rcpp::List::create(
      Rcpp::Named("prune_stat") = shown_float(s.prune_stat), Rcpp::Named("min_leaf") = s.min_leaf,
      Rcpp::Named("min_split") = s.min_split, Rcpp::Named("by_leaf") = s.by_leaf,
      Rcpp::Named("rule") = s.one_se ? "1-SE" : "best",
      Rcpp::Named("folds") = s.folds, Rcpp::Named("repeats") = s.repeats,
      Rcpp::Named("seed") = static_cast<double>(s.seed), Rcpp::Named("horizon") = s.horizon,
      Rcpp::Named("warnings") = Rcpp::wrap(selection_warnings(s)),
      Rcpp::Named("candidates") = Rcpp::DataFrame::create(
          Rcpp::Named("min_leaf") = min_leaf, Rcpp::Named("prune_stat") = candidates, Rcpp::Named("leaves") = leaves,
          Rcpp::Named("C") = c, Rcpp::Named("IBS") = mean, Rcpp::Named("IBS_se") = se,
          Rcpp::Named("cv_leaves") = leaves_mean, Rcpp::Named("choice") = choice,
          Rcpp::Named("stringsAsFactors") = false));
}

}  // namespace

// Grows and prunes method `method`'s tree on the kept records (rows: their
// row numbers in the data, for messages). covariates: numeric vectors
// (ordinal) or character vectors (nominal), NA where missing. threads and
// max_cuts: 0 keeps the default of the environment. control: the growth
// rules (min_split, min_leaf, max_depth, max_nodes, prune_stat, prune,
// nominal_order), as
// oxlan_control() checked them.
// [[Rcpp::export(.oxlan_fit)]]
Rcpp::List oxlan_fit(Rcpp::List covariates, Rcpp::CharacterVector names, Rcpp::NumericVector time,
                     Rcpp::LogicalVector event, Rcpp::IntegerVector rows, int n_records, int method, int threads,
                     int max_cuts, std::string source, Rcpp::List control, SEXP entry, SEXP weight, SEXP id,
                     std::string id_name, Rcpp::CharacterVector row_names) {
  std::string failure;
  std::string diagnostics;
  bool interrupted = false;
  Rcpp::List result;
  try {
    try {
      FitRequest request;
      ColumnData columns = columns_of(covariates, names, time, event, rows, n_records, source);
      add_risk_columns(columns, entry, weight, id, id_name, row_names);
      request.data = std::move(columns);
      request.methods = {method};
      request.threads = threads;
      request.max_cuts = max_cuts;
      request.rules = size_rules_of(control);
      request.rules.prune = Rcpp::as<bool>(control["prune"]);
      // "cv" or "cv-best": the threshold chosen by cross-validation.
      const SEXP prune_stat = control["prune_stat"];
      const bool threshold_by_cv = TYPEOF(prune_stat) == STRSXP;
      // min_leaf = "cv": the leaf size chosen too.
      const bool leaf_by_cv = TYPEOF(static_cast<SEXP>(control["min_leaf"])) == STRSXP;
      if (!threshold_by_cv) request.rules.prune_stat = static_cast<float>(Rcpp::as<double>(prune_stat));
      if (threshold_by_cv || leaf_by_cv) {
        CvPruning how;
        how.one_se = !threshold_by_cv || Rcpp::as<std::string>(prune_stat) == "cv";
        how.by_threshold = threshold_by_cv;
        how.by_leaf = leaf_by_cv;
        how.min_split_given = Rcpp::as<bool>(control["min_split_given"]);
        if (!Rf_isNull(control["prune_candidates"]))
          for (const double stat : Rcpp::NumericVector(control["prune_candidates"]))
            how.candidates.push_back(static_cast<float>(stat));
        if (!Rf_isNull(control["min_leaf_candidates"]))
          for (const int size : Rcpp::IntegerVector(control["min_leaf_candidates"])) how.leaf_candidates.push_back(size);
        how.folds = Rcpp::as<int>(control["cv_folds"]);
        how.repeats = Rcpp::as<int>(control["cv_repeats"]);
        how.seed = static_cast<std::uint64_t>(Rcpp::as<double>(control["cv_seed"]));
        request.cv_pruning = how;
      }
      request.spelling = r_spelling(false);
      // The engine's diagnostics are kept and shown on R's console afterwards.
      request.messages = [&diagnostics](const std::string& text) { diagnostics += text; };
      FitModel model;
      const bool finished = run_with_interrupts([&](const std::function<bool()>& cancelled) {
        request.cancelled = cancelled;
        model = fit(std::move(request));
      });
      if (!finished) {
        interrupted = true;
      } else {
        const DataSet& data = model.data;
        const TreeRecord& record = model.result.methods.front().tree;
        Rcpp::IntegerVector leaf(record.leaf_of_case.begin(), record.leaf_of_case.end());
        result = Rcpp::List::create(Rcpp::Named("nodes") = node_list(data, record),
                                    Rcpp::Named("km") = curves(data, record), Rcpp::Named("where") = leaf,
                                    Rcpp::Named("covariates") = covariate_list(data),
                                    Rcpp::Named("n_records") = data.n_records, Rcpp::Named("n_used") = data.n_obs,
                                    Rcpp::Named("prune_stat") = shown_float(record.rules.prune_stat),
                                    Rcpp::Named("importance") = importance_vector(data, record),
                                    Rcpp::Named("risk_set_median") = data.weighted() || data.delayed_entry()
                                                                         ? Rcpp::RObject(risk_set_medians(data, record))
                                                                         : Rcpp::RObject(R_NilValue),
                                    Rcpp::Named("weighted") = data.weighted(),
                                    Rcpp::Named("delayed_entry") = data.delayed_entry(),
                                    Rcpp::Named("selection") = record.prune_selection
                                                                   ? Rcpp::RObject(selection_list(*record.prune_selection))
                                                                   : Rcpp::RObject(R_NilValue));
      }
    } catch (const std::bad_alloc&) {
      nrerror("allocation failure: out of memory");
    }
  } catch (const ProgramExit& e) {
    failure = trimmed(e.console + e.message);
    if (failure.empty()) failure = "the fit ended early";
  } catch (const UsageError& e) {
    failure = e.message;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!diagnostics.empty()) Rcpp::Rcout << diagnostics;
  if (interrupted) throw Rcpp::internal::InterruptedException();
  if (!failure.empty()) Rcpp::stop(failure);
  return result;
}

// The parameters' defaults and ranges, from the engine's table, by name.
// [[Rcpp::export(.oxlan_parameters)]]
Rcpp::List oxlan_parameters() {
  Rcpp::List table;
  for (const ParameterInfo& p : kParameters)
    table[p.name] = Rcpp::List::create(Rcpp::Named("default") = p.fallback, Rcpp::Named("least") = p.least,
                                       Rcpp::Named("most") = p.most);
  return table;
}

// The method a text names (a number or a name in any case), or 0.
// [[Rcpp::export(.oxlan_method_of)]]
int oxlan_method_of(std::string text) { return method_of(text); }

// The methods' names by number, from the engine's table of the methods.
// [[Rcpp::export(.oxlan_method_names)]]
Rcpp::CharacterVector oxlan_method_names() {
  Rcpp::CharacterVector names(N_METHODS);
  for (int m = 1; m <= N_METHODS; ++m) names[m - 1] = method_info(m).name;
  return names;
}

// The pruned leaf that each record of newdata reaches, and whether some split
// met a value it never saw. tree: the pruned tree's nodes (the fit's columns);
// values: per covariate, numeric (ordinal), character (nominal) or NULL (not
// split on).
// [[Rcpp::export(.oxlan_route)]]
Rcpp::List oxlan_route(Rcpp::List tree, Rcpp::List values, int n) {
  const Rcpp::IntegerVector left = tree["left"], covariate = tree["covariate"];
  const Rcpp::LogicalVector leaf = tree["leaf"], missing_seen = tree["missing_seen"];
  const Rcpp::CharacterVector kind = tree["kind"], missing = tree["missing"], unseen = tree["unseen"];
  const Rcpp::NumericVector cut = tree["cut"];
  const Rcpp::List left_levels = tree["left_levels"], right_levels = tree["right_levels"];
  const int count = left.size();
  std::vector<SplitRule> rules(count);
  for (int i = 0; i < count; ++i) {
    if (leaf[i] || left[i] == NA_INTEGER) continue;
    SplitRule& rule = rules[i];
    rule.covariate = covariate[i] - 1;
    rule.nominal = Rcpp::as<std::string>(kind[i]) == "nominal";
    if (rule.nominal) {
      for (const std::string& label : Rcpp::as<std::vector<std::string>>(left_levels[i])) rule.left.insert(label);
      for (const std::string& label : Rcpp::as<std::vector<std::string>>(right_levels[i])) rule.right.insert(label);
    } else {
      rule.cut = static_cast<float>(cut[i]);  // the shortest decimal of the cut names the cut itself
    }
    rule.missing = Rcpp::as<std::string>(missing[i]) == "left" ? Side::left : Side::right;
    rule.missing_seen = missing_seen[i];
    rule.unseen = Rcpp::as<std::string>(unseen[i]) == "left" ? Side::left : Side::right;
  }
  Rcpp::IntegerVector node(n);
  Rcpp::LogicalVector met_unseen(n);
  std::vector<CaseValue> record(values.size());
  for (int r = 0; r < n; ++r) {
    bool flagged = false;
    int i = 0;
    while (!leaf[i]) {
      const SplitRule& rule = rules[i];
      CaseValue& value = record[rule.covariate];
      value = CaseValue{};
      const SEXP column = values[rule.covariate];
      if (TYPEOF(column) == STRSXP) {
        const SEXP text = STRING_ELT(column, r);
        if (text != NA_STRING) {
          value.missing = false;
          value.label = std::string(CHAR(text));
        }
      } else if (TYPEOF(column) == REALSXP) {
        const double x = REAL(column)[r];
        if (!ISNAN(x)) {
          if (!narrow_to_float(x, value.number)) Rcpp::stop("row %d: %g is not a finite number", r + 1, x);
          value.missing = false;
        }
      }
      const Side side = route_split(rule, value, flagged);
      i = side == Side::left ? left[i] : left[i] + 1;
    }
    node[r] = i;
    met_unseen[r] = flagged;
  }
  return Rcpp::List::create(Rcpp::Named("node") = node, Rcpp::Named("unseen") = met_unseen);
}

// The largest training time of a tree: the latest end of its leaves' curves,
// to which a prediction carries each curve forward.
static float latest_end(const Rcpp::List& km) {
  float end = 0.0f;
  for (R_xlen_t k = 0; k < km.size(); ++k)
    end = std::max(end, static_cast<float>(Rcpp::as<double>(Rcpp::as<Rcpp::List>(km[k])["max_time"])));
  return end;
}

// The pointwise confidence limits of every curve of `km` at `times`, as
// predict --bands writes them (carried forward with S to the largest
// training time, the latest end of the curves): list(lower, upper), curves by times.
// [[Rcpp::export(.oxlan_conf_limits_at)]]
Rcpp::List oxlan_conf_limits_at(Rcpp::List km, Rcpp::NumericVector times, std::string type, double level) {
  const std::optional<oxlan::ConfType> conf_type = oxlan::conf_type_of(type);
  if (!conf_type) Rcpp::stop("'conf.type' must be \"log-log\", \"log\" or \"plain\"");
  if (!(level > 0 && level < 1)) Rcpp::stop("'conf.int' must be a level between 0 and 1");
  const oxlan::ConfBand band{*conf_type, level};
  Rcpp::NumericMatrix lower(km.size(), times.size()), upper(km.size(), times.size());
  const float end = latest_end(km);
  for (R_xlen_t k = 0; k < km.size(); ++k) {
    const Rcpp::List curve = km[k];
    const Rcpp::NumericVector time = curve["time"];
    const std::vector<float> engine_time(time.begin(), time.end());
    const std::vector<double> survival = Rcpp::as<std::vector<double>>(curve["survival"]);
    std::vector<double> std_err = Rcpp::as<std::vector<double>>(curve["std_err"]);
    for (double& se : std_err) se = ISNA(se) ? std::nan("") : se;
    const float max_time = static_cast<float>(Rcpp::as<double>(curve["max_time"]));
    for (R_xlen_t j = 0; j < times.size(); ++j) {
      const oxlan::ConfLimits limits =
          oxlan::predicted_conf_limits(engine_time, survival, std_err, max_time, end, times[j], band);
      lower(k, j) = std::isnan(limits.lower) ? NA_REAL : limits.lower;
      upper(k, j) = std::isnan(limits.upper) ? NA_REAL : limits.upper;
    }
  }
  return Rcpp::List::create(Rcpp::Named("lower") = lower, Rcpp::Named("upper") = upper);
}

// S(t) of each leaf's curve at each time t: 1 before the first death time,
// the last value carried forward to the largest training time (the latest
// end of the curves); beyond it 0 when the curve has reached 0, else NA.
// [[Rcpp::export(.oxlan_survival_at)]]
Rcpp::NumericMatrix oxlan_survival_at(Rcpp::List km, Rcpp::NumericVector times) {
  Rcpp::NumericMatrix result(km.size(), times.size());
  const float end = latest_end(km);
  for (R_xlen_t k = 0; k < km.size(); ++k) {
    const Rcpp::List curve = km[k];
    const Rcpp::NumericVector time = curve["time"];
    std::vector<float> engine_time(time.begin(), time.end());
    const std::vector<double> survival = Rcpp::as<std::vector<double>>(curve["survival"]);
    const float max_time = static_cast<float>(Rcpp::as<double>(curve["max_time"]));
    for (R_xlen_t j = 0; j < times.size(); ++j) {
      const std::optional<double> s = predicted_survival(engine_time, survival, max_time, end, times[j]);
      result(k, j) = s ? *s : NA_REAL;
    }
  }
  return result;
}
