// The fit: one workspace, one set of trees and one thread pool per call; each
// method is grown, recorded, pruned and recorded again while the shared
// per-node arrays still hold its values.
#include "engine/fit.h"

#include <cmath>
#include <stdexcept>

#include "data/derived.h"
#include "data/fatal.h"
#include "data/reader.h"
#include "parallel/thread_pool.h"
#include "tree/grow.h"
#include "tree/method.h"
#include "tree/prune.h"
#include "tree/split_search.h"

namespace oxlan {

namespace {

// Nodes of the tree as it now stands.
int listed_nodes(const NodeTable& table, int node_count) {
  int n = 0;
  for (int i = 0; i < node_count; ++i) n += node_is_listed(table, i) ? 1 : 0;
  return n;
}

// True when the grown tree reached the node limit while one of its terminal
// nodes still passed the stopping rules.
bool stopped_at_node_limit(const DataSet& data, const GrowthRules& rules, const Trees& trees, const NodeTable& table,
                           int node_count, bool entry_is_response) {
  if (node_count <= rules.max_nodes - 2) return false;
  for (int i = 0; i < node_count; ++i) {
    if (node_is_listed(table, i) && table.left_daughter[i] == 0 &&
        check_if_needed_split(data, rules, trees, table, i, entry_is_response) != 0)
      return true;
  }
  return false;
}

// Diagnostics of the fit's own thread go to the sink, or into the result.
struct Diagnostics {
  explicit Diagnostics(const MessageSink& sink, std::string& kept) : held{}, hold(held) {
    held.sink = sink ? sink : [&kept](const std::string& text) { kept += text; };
  }
  HeldOutput held;
  HoldOutput hold;
};

}  // namespace

DataSet load_data_file(const std::string& path, int threads, const NominalLimits& nominal) {
  DataSet data;
  read_data(path, data, {threads, kReadBlockSize, kReadChunkSize, nominal});
  classify_covariates(data);
  return data;
}

DataSet load_table(const TableRequest& request, int threads) {
  DataSet data;
  ReadPlan plan;
  plan.threads = threads;
  read_table(request, data, plan);
  classify_covariates(data);
  return data;
}

DataSet load_columns(ColumnData&& columns) {
  DataSet data;
  build_data_set(std::move(columns), data);
  classify_covariates(data);
  return data;
}

bool has_events(const DataSet& data) {
  for (int i = 0; i < data.n_obs; ++i) {
    if (data.y[1][i] == 0.0f) return true;
  }
  return false;
}

void require_events(const DataSet& data) {
  if (!has_events(data))
    input_failure(format_message("no record is an event: all %d survival times are censored, so no tree can be grown\n",
                                 data.n_obs));
}

void check_rules(const GrowthRules& rules, const Spelling& spelling) {
  const auto name = [&spelling](Parameter p) { return spelled(spelling, p); };
  const auto at_least = [&](Parameter p, int value) {
    if (value >= least_whole(p)) return;
    throw UsageError{format_message("%s: must be a whole number of at least %d", name(p).c_str(), least_whole(p))};
  };
  at_least(Parameter::min_leaf, rules.min_leaf);
  if (rules.min_leaf > most_whole(Parameter::min_leaf)) {
    throw UsageError{format_message("%s: must be a whole number from %d to %d", name(Parameter::min_leaf).c_str(),
                                    least_whole(Parameter::min_leaf), most_whole(Parameter::min_leaf))};
  }
  if (rules.min_split < 2 * rules.min_leaf) {
    throw UsageError{format_message("%s: must be at least twice %s, %d here (found %d)",
                                    name(Parameter::min_split).c_str(), name(Parameter::min_leaf).c_str(),
                                    2 * rules.min_leaf, rules.min_split)};
  }
  at_least(Parameter::max_depth, rules.max_depth);
  if (rules.max_nodes < least_whole(Parameter::max_nodes) || rules.max_nodes > most_whole(Parameter::max_nodes)) {
    throw UsageError{format_message("%s: must be a whole number from %d to %d", name(Parameter::max_nodes).c_str(),
                                    least_whole(Parameter::max_nodes), most_whole(Parameter::max_nodes))};
  }
  if (!std::isfinite(rules.prune_stat) || rules.prune_stat < 0.0f)
    throw UsageError{name(Parameter::prune_stat) + ": must be a finite number of at least 0"};
}

// Data with case weights or delayed entry: only the methods whose criteria
// take them, and the full subset walk.
void check_weighted_data(const DataSet& data, const FitOptions& options) {
  if (!data.weighted() && !data.delayed_entry()) return;
  const char* what = data.weighted() && data.delayed_entry() ? "case weights and delayed entry"
                     : data.weighted()                         ? "case weights"
                                                               : "delayed entry";
  for (const int method : options.methods) {
    if (data.weighted() && !takes_case_weights(method))
      throw UsageError{format_message("method %d (%s) does not take case weights", method, method_info(method).name)};
    if (data.delayed_entry() && !takes_delayed_entry(method))
      throw UsageError{format_message("method %d (%s) does not take delayed entry: its sums of squares of the times "
                                      "have no (entry, time] form; use method 1, 2 or 3",
                                      method, method_info(method).name)};
  }
  if (options.rules.nominal_order)
    throw UsageError{format_message("--nominal-order does not take %s: the weighted search walks every subset", what)};
  double event_weight = 0.0;
  for (int i = 0; i < data.n_obs; ++i)
    if (data.y[1][i] == 0.0f) event_weight += data.weighted() ? data.weight[i] : 1.0;
  if (!(event_weight > 0.0))
    throw UsageError{"every event has the weight 0: there is nothing to grow a tree on"};
}

void check_categories(const DataSet& data, const GrowthRules& rules, const Spelling& spelling) {
  if (rules.nominal_order) return;
  for (int j = 0; j < data.n_meas0; ++j) {
    if (data.catg[j] <= 1) continue;
    const int distinct = static_cast<int>(data.ori_catg[j].size());
    if (distinct > MAX_DISTINCT_CODES || data.maxcatg[j] > MAX_CODES) {
      const std::string name = j < static_cast<int>(data.names.size()) ? data.names[j] : "x" + std::to_string(j + 1);
      throw UsageError{format_message("nominal covariate \"%s\" takes %d values (codes up to %d); every subset is "
                                      "searched only up to 25 values and codes 0 to 99: use the ordered search "
                                      "(%s)",
                                      name.c_str(), distinct, data.maxcatg[j] - 1,
                                      spelled(spelling, Parameter::nominal_order).c_str())};
    }
  }
}

FitResult fit(const DataSet& data, const FitOptions& options) {
  if (!data.classified)
    throw std::invalid_argument("fit: the data set's covariates are not classified (classify_covariates)");
  check_rules(options.rules, options.spelling);
  check_categories(data, options.rules, options.spelling);
  for (const int method : options.methods) {
    if (method < 1 || method > N_METHODS) throw UsageError{format_message("no method %d (1 to %d)", method, N_METHODS)};
  }
  check_weighted_data(data, options);
  if (!options.method_rules.empty() || !options.prune_selections.empty()) {
    if ((!options.method_rules.empty() && options.method_rules.size() != options.methods.size()) ||
        (!options.prune_selections.empty() && options.prune_selections.size() != options.methods.size()))
      throw UsageError{"one set of growth rules per method is needed"};
    for (const GrowthRules& rules : options.method_rules) check_rules(rules, options.spelling);
  }

  FitResult result;
  result.rules = options.rules;
  const Diagnostics diagnostics(options.messages, result.diagnostics);

  FitState state;
  state.rules = options.rules;
  state.settings.threads = options.threads;
  state.settings.max_cuts = options.max_cuts;
  state.settings.covariate_searched = options.covariate_searched;
  state.settings.subsets_walked = options.subsets_walked;
  state.settings.cancelled = options.cancelled;

  Workspace work;
  Trees trees;
  allocate_work(data, work);
  allocate_trees(data, trees);
  // A copy of the root's orders saves the later methods their sorts; a fit
  // of one method has none.
  trees.keep_root_order = options.methods.size() > 1;
  ThreadPool pool(options.threads);
  pool.set_cancel_check(options.cancelled);
  work.pool = &pool;
  work.fit = &state;

  int page = 0;
  for (const int method : options.methods) {
    const GrowthRules& rules =
        options.method_rules.empty() ? options.rules : options.method_rules[static_cast<size_t>(page)];
    state.rules = rules;
    if (options.method_started) options.method_started(method);
    // Between methods no task holds scratch: each method's budget follows its criteria's.
    pool.set_scratch_budget(side_by_side_budget(data.n_obs, pool.size(), method_for(method, data).criteria_scratch));
    grow_method(method, data, state, work, trees, options.shared_searches);
    NodeTable& table = trees.table[method - 1];
    // The grown tree's node count serves the pruned tree too: pruning
    // removes nodes but keeps the numbers of the others.
    const int node_count = trees.node_count;
    MethodFit out;
    out.method = method;
    out.page = ++page;
    out.grown_nodes = listed_nodes(table, node_count);
    out.node_limit =
        stopped_at_node_limit(data, rules, trees, table, node_count, weighted_method(method).entry_is_response);
    out.tree = record_grown_tree(data, trees, table, method, node_count);
    out.tree.rules = rules;
    if (!options.prune_selections.empty()) out.tree.prune_selection = options.prune_selections[static_cast<size_t>(page - 1)];

    if (rules.prune) prune_tree(data, trees, table, node_count, rules.prune_stat);
    record_pruned_tree(out.tree, data, trees, table);
    out.pruned_nodes = listed_nodes(table, node_count);
    result.methods.push_back(std::move(out));
    if (options.method_done) options.method_done(result.methods.back());
  }
  return result;
}

}  // namespace oxlan
