// Growing a forest: each tree's sample drawn from its stream, a data set of
// the sample, the single tree's growing loop with a node hook that draws the
// covariates the node may search, and the grown tree kept compactly (its
// splits, and its leaves' counts at their event times). Trees are grown side
// by side on the pool, each on one thread.
#include "forest/forest.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "data/derived.h"
#include "data/fatal.h"
#include "engine/fit.h"
#include "engine/request.h"
#include "forest/random_stream.h"
#include "tree/model.h"
#include "parallel/thread_pool.h"
#include "tree/method.h"
#include "tree/split_search.h"

namespace oxlan {

namespace {

// The usable covariates of the data set's file (each row of X stands for one of them).
std::vector<int> usable_covariates(const DataSet& data) {
  // The indices are those of the file's covariates, not rows of X; var_to_var links the two where
  // a node's draw is applied.
  std::vector<int> usable;
  for (int j = 0; j < data.n_meas0; ++j) {
    if (data.catg[j] != 0) usable.push_back(j);
  }
  return usable;
}

}  // namespace

// True also without a bootstrap when the data have weights or entry times, provided the method
// takes case weights and nominal_order is off. Otherwise sample_data repeats the rows of records
// drawn more than once.
bool bootstrap_as_weights(const DataSet& data, const ForestOptions& options) {
  return takes_case_weights(options.method) && !options.rules.nominal_order &&
         (options.bootstrap || data.weighted() || data.delayed_entry());
}

DataSet sample_data(const DataSet& data, const std::vector<std::uint32_t>& drawn, bool as_weights) {
  // With weights a drawn record is there once, weighing its draws times its
  // case weight; without, it is there as often as drawn. A sample of single
  // draws on unweighted data stays unweighted: the plain search grows it.
  std::vector<int> rows;
  bool repeated = false;
  for (int i = 0; i < data.n_obs; ++i) {
    const std::uint32_t k = drawn[static_cast<size_t>(i)];
    repeated = repeated || k > 1;
    // With draws 0, 2, 1 for three records, weights give rows 1, 2 weighing 2 and 1; without
    // weights the rows are 1, 1, 2. Rows stay in record order either way.
    rows.insert(rows.end(), as_weights ? std::min<std::uint32_t>(k, 1) : k, i);
  }
  DataSet sample;
  sample.n_meas = data.n_meas;
  sample.n_meas0 = data.n_meas0;
  sample.n_out = data.n_out;
  sample.n_obs = static_cast<int>(rows.size());
  sample.n_records = sample.n_obs;
  const auto take = [&](const auto& from, auto& to) {
    to.resize(from.size());
    for (size_t r = 0; r < from.size(); ++r) {
      // An empty row stays empty in the sample, so a column the data lack is still recognisable as
      // lacking.
      if (from[r].empty()) continue;
      to[r].resize(rows.size());
      for (size_t k = 0; k < rows.size(); ++k) to[r][k] = from[r][static_cast<size_t>(rows[k])];
    }
  };
  take(data.X, sample.X);
  take(data.y, sample.y);
  take(data.indi, sample.indi);
  const auto take_row = [&](const auto& from, auto& to) {
    if (from.empty()) return;
    to.resize(rows.size());
    for (size_t k = 0; k < rows.size(); ++k) to[k] = from[static_cast<size_t>(rows[k])];
  };
  take_row(data.entry, sample.entry);
  take_row(data.weight, sample.weight);
  take_row(data.subject, sample.subject);
  if (as_weights && (repeated || data.weighted())) {
    // resize fills in 1 only when the data have no weights; otherwise take_row has already given
    // the vector this length. A record of weight 1.5 drawn twice ends up with 3.
    sample.weight.resize(rows.size(), 1.0f);
    for (size_t k = 0; k < rows.size(); ++k)
      sample.weight[k] *= static_cast<float>(drawn[static_cast<size_t>(rows[k])]);
  }
  // The coding of the covariates is copied as it is, not derived again from the sampled rows, so
  // codes and slots mean the same in the sample as in the full data.
  sample.catg = data.catg;
  sample.maxcatg = data.maxcatg;
  sample.ori_catg = data.ori_catg;
  sample.var_to_var = data.var_to_var;
  sample.n_class = data.n_class;
  sample.names = data.names;
  sample.labels = data.labels;
  sample.classified = data.classified;
  return sample;
}

namespace {

// The slots of a category set, ascending.
std::vector<std::uint16_t> slots_of(const CategorySet& set) {
  std::vector<std::uint16_t> slots;
  // The search returns the size of the set when no further slot is found, so an empty set gives an
  // empty list. The ascending order is what parse_slots requires on reading.
  for (size_t s = set._Find_first(); s < set.size(); s = set._Find_next(s)) slots.push_back(static_cast<std::uint16_t>(s));
  return slots;
}

// The grown tree kept for prediction: its splits, and per leaf the counts
// of its sampled cases at their event times on the forest's grid.
ForestTree compact_tree(const DataSet& sample, const TreeRecord& record, const std::vector<float>& grid) {
  ForestTree tree;
  tree.nodes.resize(record.nodes.size());
  for (size_t i = 0; i < record.nodes.size(); ++i) {
    const NodeRecord& from = record.nodes[i];
    ForestNode& node = tree.nodes[i];
    node.left = from.left;
    if (from.left == 0) {
      // Leaves get their numbers in node order. The file does not store them, and parse_tree
      // counts them the same way.
      node.leaf = static_cast<int>(tree.leaves.size());
      tree.leaves.emplace_back();
      continue;
    }
    node.covariate = from.covariate;
    node.missing = from.missing;
    node.unseen = from.unseen;
    if (from.nominal) {
      node.categories = static_cast<int>(tree.category_sets.size());
      tree.category_sets.push_back({slots_of(from.left_slots), slots_of(from.right_slots)});
    } else {
      node.cut = from.cut;
    }
  }
  // The cases by leaf, then by time; a case counts its weight (its draws
  // from a bootstrap as weights) and is at risk at t when entry < t <= time.
  std::vector<int> order(static_cast<size_t>(sample.n_obs));
  for (int c = 0; c < sample.n_obs; ++c) order[static_cast<size_t>(c)] = c;
  // leaf_of_case holds a node's index, which is turned into the leaf's number here.
  const auto leaf_of = [&](int c) { return tree.nodes[record.leaf_of_case[static_cast<size_t>(c)]].leaf; };
  const FloatVec& time = sample.y[0];
  const auto weight = [&](int c) { return sample.weighted() ? static_cast<double>(sample.weight[c]) : 1.0; };
  // Puts the cases of a leaf side by side and, within it, equal times side by side, so one pass
  // over order can total both.
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    const int la = leaf_of(a), lb = leaf_of(b);
    return la != lb ? la < lb : time[static_cast<size_t>(a)] < time[static_cast<size_t>(b)];
  });
  std::vector<int> entering;  // a leaf's cases by entry, ascending
  // Each round handles one leaf, the cases from begin up to end. Take times 2 with an event, 2
  // without and 5 with an event: the counts are 1 death of 3 at risk at time 2, then 1 of 1 at
  // time 5.
  for (size_t begin = 0; begin < order.size();) {
    const int leaf = leaf_of(order[begin]);
    size_t end = begin;
    double left = 0;  // weight of the cases from k on
    while (end < order.size() && leaf_of(order[end]) == leaf) left += weight(order[end++]);
    ForestLeaf& out = tree.leaves[static_cast<size_t>(leaf)];
    out.first = static_cast<std::uint32_t>(tree.counts.size());
    out.cases = left;
    entering.clear();
    if (sample.delayed_entry()) {
      entering.assign(order.begin() + static_cast<std::ptrdiff_t>(begin), order.begin() + static_cast<std::ptrdiff_t>(end));
      std::sort(entering.begin(), entering.end(), [&](int a, int b) { return sample.entry[a] < sample.entry[b]; });
    }
    size_t entered = 0;
    double not_entered = 0;  // weight of the cases whose entry is at or after t
    for (const int c : entering) not_entered += weight(c);
    for (size_t k = begin; k < end;) {
      const float t = time[static_cast<size_t>(order[k])];
      size_t next = k;
      double deaths = 0, here = 0;
      for (; next < end && time[static_cast<size_t>(order[next])] == t; ++next) {
        const double w = weight(order[next]);
        here += w;
        // Status 0 marks an event. Cases that leave without one at the same time still count as at
        // risk there, because left is lowered only after the count is stored.
        if (sample.y[1][static_cast<size_t>(order[next])] == 0.0f) deaths += w;
      }
      if (deaths > 0) {
        // Entries are sorted and t rises, so entered only moves forward. A case entering exactly
        // at t is not yet at risk.
        while (entered < entering.size() && sample.entry[entering[entered]] < t)
          not_entered -= weight(entering[entered++]);
        // Finds the exact position, not just the next one up, because the grid holds the event
        // times of the data and the sample's times are copies of them.
        const auto at = std::lower_bound(grid.begin(), grid.end(), t);
        // The subtraction relies on entry lying before time: a case yet to enter at t is then
        // still part of left. For entry and time pairs (0,3), (2,5), (4,6) at t = 3, left is 3 and
        // not_entered is 1, so 2 are at risk.
        tree.counts.push_back({static_cast<std::uint32_t>(at - grid.begin()), deaths, left - not_entered});
      }
      left -= here;
      k = next;
    }
    // The number of distinct event times in the leaf, not of deaths: two deaths at one time make
    // one entry.
    out.events = static_cast<std::uint32_t>(tree.counts.size()) - out.first;
    begin = end;
  }
  return tree;
}

}  // namespace

ForestTree grow_sampled_tree(const DataSet& data, const DataSet& sample, const ForestModel& forest, int t) {
  const ForestOptions& options = forest.options;
  const std::vector<int> usable = usable_covariates(data);
  FitState state;
  state.rules = options.rules;
  state.settings.threads = 1;
  state.settings.max_cuts = options.max_cuts;
  state.settings.cancelled = options.cancelled;
  const int p = static_cast<int>(usable.size());
  // Without the hook a node searches the covariates unrestricted, so no draw is made when mtry
  // covers them all. The hook refers to local variables, which outlive the grow_method call that
  // uses it.
  if (options.mtry < p) {
    state.settings.node_covariates = [&](int node, FlagVec& rows) {
      // Keyed by seed, tree and node, so what a node draws does not depend on the order in which
      // nodes or trees are grown.
      RandomStream stream(options.seed, StreamPurpose::covariates, static_cast<std::uint64_t>(t),
                          static_cast<std::uint64_t>(node));
      std::vector<int> pool = usable;
      FlagVec drawn(static_cast<size_t>(data.n_meas0), 0);
      // A partial shuffle: step k swaps a random entry from position k onwards into place k, so
      // the draws are distinct. From [0,2,3,5], picks at positions 2 and 1 give [3,2,0,5] and
      // select covariates 3 and 2.
      for (int k = 0; k < options.mtry; ++k) {
        const int pick = k + static_cast<int>(stream.below(static_cast<std::uint64_t>(p - k)));
        std::swap(pool[static_cast<size_t>(k)], pool[static_cast<size_t>(pick)]);
        drawn[static_cast<size_t>(pool[static_cast<size_t>(k)])] = 1;
      }
      // Rows of X that stand for the same covariate are switched on or off together, so a
      // covariate counts once towards mtry however many rows it has.
      for (int v = 0; v < data.n_meas; ++v) rows[static_cast<size_t>(v)] = drawn[static_cast<size_t>(data.var_to_var[v])];
    };
  }
  Workspace work;
  Trees trees;
  allocate_work(sample, work);
  allocate_trees(sample, trees);
  ThreadPool pool(1);
  work.pool = &pool;
  work.fit = &state;
  grow_method(options.method, sample, state, work, trees);
  const TreeRecord record =
      record_grown_tree(sample, trees, trees.table[static_cast<size_t>(options.method - 1)], options.method,
                        trees.node_count);
  return compact_tree(sample, record, forest.event_times);
}

namespace {

ForestTree grow_tree(const DataSet& data, const ForestModel& forest, int t) {
  const ForestOptions& o = forest.options;
  return grow_sampled_tree(data, sample_data(data, record_draws(o, data, t), bootstrap_as_weights(data, o)), forest, t);
}

// Keeps the unused covariates in the list, so an entry's position equals the covariate index
// stored in the nodes.
std::vector<TreeCovariate> forest_covariates(const DataSet& data) {
  std::vector<TreeCovariate> covariates(static_cast<size_t>(data.n_meas0));
  for (int s = 0; s < data.n_meas0; ++s) {
    TreeCovariate& c = covariates[static_cast<size_t>(s)];
    c.name = s < static_cast<int>(data.names.size()) ? data.names[s] : format_message("x%d", s + 1);
    const bool has_labels = s < static_cast<int>(data.labels.size()) && !data.labels[s].empty();
    const bool nominal = !data.ori_catg[s].empty() || has_labels;
    c.kind = data.catg[s] == 0 ? CovariateKind::unused : nominal ? CovariateKind::nominal : CovariateKind::ordinal;
    if (!nominal) continue;
    if (has_labels) {
      // With labels, a category's code is the position of its label. Without them the codes of the
      // data serve, negative ones left out, and their digits become the labels.
      for (size_t code = 0; code < data.labels[s].size(); ++code)
        c.categories.emplace_back(static_cast<int>(code), data.labels[s][code]);
    } else {
      for (const int code : data.ori_catg[s]) {
        if (code >= 0) c.categories.emplace_back(code, std::to_string(code));
      }
    }
  }
  return covariates;
}

}  // namespace

// Trees are left unpruned and grow until the leaf, split or node limits stop them. The depth of
// 2^30 is also the largest that parse_document accepts.
GrowthRules forest_rules() {
  GrowthRules rules;
  rules.min_leaf = 5;
  rules.min_split = 10;
  rules.max_depth = 1 << 30;
  rules.max_nodes = MAX_NODE_LIMIT;
  rules.prune = false;
  return rules;
}

void check_forest_options(const ForestOptions& options, const Spelling& spelling) {
  check_rules(options.rules, spelling);
  if (options.method < 1 || options.method > N_METHODS)
    throw UsageError{format_message("--method: no method %d (1 to %d)", options.method, N_METHODS)};
  if (options.trees < 1) throw UsageError{"--trees: must be a whole number of at least 1"};
  // 0 passes for mtry, and likewise for sample_fraction below, as a request for the default that
  // resolved_options fills in. The negated range test also refuses a NaN fraction.
  if (options.mtry < 0) throw UsageError{"--mtry: must be a whole number of at least 1"};
  if (!(options.sample_fraction >= 0.0 && options.sample_fraction <= 1.0))
    throw UsageError{"--sample-fraction: must be a number in (0, 1]"};
  if (options.importance && !options.out_of_bag)
    throw UsageError{"permutation importance needs the out-of-bag predictions"};
}

ForestOptions resolved_options(const DataSet& data, const ForestOptions& options) {
  ForestOptions resolved = options;
  const int p = static_cast<int>(usable_covariates(data).size());
  // The default is the square root rounded up: 10 usable covariates give 4. The clamp below cuts a
  // request for 20 to 10 and gives 1 when none is usable, as the file format needs at least 1.
  if (resolved.mtry == 0) resolved.mtry = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(p))));
  resolved.mtry = std::max(1, std::min(resolved.mtry, std::max(p, 1)));
  if (resolved.sample_fraction == 0.0) resolved.sample_fraction = resolved.bootstrap ? 1.0 : 0.632;
  return resolved;
}

// Returns how often each of n units is drawn; the entries add up to the rounded share of n, at
// least 1. With n = 5 and a fraction of 0.632, that is 3. The fraction should be a resolved one,
// since 0 would give a sample of one.
std::vector<std::uint32_t> tree_sample(const ForestOptions& options, int n, int tree) {
  std::vector<std::uint32_t> drawn(static_cast<size_t>(n), 0);
  const long long wanted = std::max(1LL, std::llround(options.sample_fraction * n));
  RandomStream stream(options.seed, StreamPurpose::sample, static_cast<std::uint64_t>(tree), 0);
  if (options.bootstrap) {
    for (long long k = 0; k < wanted; ++k) ++drawn[stream.below(static_cast<std::uint64_t>(n))];
    return drawn;
  }
  // Selection sampling (Knuth's algorithm S): record i is taken with
  // probability (records still wanted) / (records left), in record order.
  long long left = wanted;
  // Once as many records remain as are still wanted, each is taken, so the sample reaches its full
  // size without a second pass.
  for (int i = 0; i < n && left > 0; ++i) {
    if (static_cast<double>(n - i) * stream.uniform() < static_cast<double>(left)) {
      drawn[static_cast<size_t>(i)] = 1;
      --left;
    }
  }
  return drawn;
}

// Records of one subject share its draw, so a subject is not split between the sample and the
// records left out. Subjects 7, 3, 7 form the units 3 and 7; draws of 0 and 2 for these give 2, 0,
// 2.
std::vector<std::uint32_t> record_draws(const ForestOptions& options, const DataSet& data, int tree) {
  if (data.subject.empty()) return tree_sample(options, data.n_obs, tree);
  // The subjects in ascending order of their numbers are the sampling units.
  std::vector<int> numbers(data.subject.begin(), data.subject.begin() + data.n_obs);
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  const std::vector<std::uint32_t> units = tree_sample(options, static_cast<int>(numbers.size()), tree);
  std::vector<std::uint32_t> drawn(static_cast<size_t>(data.n_obs));
  for (int i = 0; i < data.n_obs; ++i) {
    const auto unit = std::lower_bound(numbers.begin(), numbers.end(), data.subject[i]) - numbers.begin();
    drawn[static_cast<size_t>(i)] = units[static_cast<size_t>(unit)];
  }
  return drawn;
}

ForestModel empty_forest(const DataSet& data, const ForestOptions& options) {
  check_forest_options(options);
  check_categories(data, options.rules);
  // Case weights and entry times need a method whose criterion takes them, as a single tree does.
  FitOptions fit_options;
  fit_options.methods = {options.method};
  fit_options.rules = options.rules;
  check_weighted_data(data, fit_options);
  require_events(data);
  ForestModel forest;
  // Checked as requested above, stored as resolved here: growing and writing use actual values for
  // mtry and the fraction, not the 0 that asks for a default.
  forest.options = resolved_options(data, options);
  forest.n_records = data.n_obs;
  forest.time_column = data.time_column;
  forest.status_column = data.status_column;
  forest.event_values = data.event_values;
  forest.weighted = data.weighted();
  forest.delayed_entry = data.delayed_entry();
  forest.covariates = forest_covariates(data);
  // The grid comes from the full data rather than from a sample, so the trees share one set of
  // time indices. require_events has run before.
  for (int i = 0; i < data.n_obs; ++i) {
    if (data.y[1][i] == 0.0f) forest.event_times.push_back(data.y[0][i]);
  }
  std::sort(forest.event_times.begin(), forest.event_times.end());
  forest.event_times.erase(std::unique(forest.event_times.begin(), forest.event_times.end()),
                           forest.event_times.end());
  return forest;
}

std::vector<ForestTree> grow_forest_trees(const DataSet& data, const ForestModel& forest, int first, int count) {
  // Sized before the pool starts, so a thread can write its own entry while others write theirs.
  std::vector<ForestTree> trees(static_cast<size_t>(std::max(count, 0)));
  if (count <= 0) return trees;
  ThreadPool pool(forest.options.threads);
  pool.set_cancel_check(forest.options.cancelled);
  std::atomic<int> next{0};
  // Runs one task per thread, and each task keeps taking the next number from the counter, so a
  // slow tree does not hold up the rest. Cancellation is looked at between trees as well.
  pool.parallel_for(std::min(pool.size(), count), [&](int) {
    for (int k = next++; k < count; k = next++) {
      pool.check_cancel();
      // first + k is the tree's number in the whole forest and picks its random streams, so a
      // block holds the same trees that a full run grows at those places.
      trees[static_cast<size_t>(k)] = grow_tree(data, forest, first + k);
    }
  });
  return trees;
}

namespace {

// The request's records, read and classified, with its threads and cut limit resolved.
DataSet request_data(ForestRequest& request) {
  // Changes the request: threads and max_cuts are replaced by resolved values and the data source
  // is moved out. Call it once per request, before request.options is used.
  ForestOptions& o = request.options;
  const ResolvedSettings settings = resolve_settings(o.threads, o.max_cuts, request.spelling);
  o.threads = settings.threads;
  o.max_cuts = settings.max_cuts;
  check_forest_options(o, request.spelling);
  DataSet data = read_source(std::move(request.data), o.rules, o.threads, request.spelling);
  classify_covariates(data);
  return data;
}

}  // namespace

ForestFit grow_forest(ForestRequest request) {
  ForestFit fit;
  fit.data = request_data(request);
  fit.forest = grow_forest(fit.data, request.options);
  // The caller's cancellation check served the run and is dropped from the result.
  fit.forest.options.cancelled = nullptr;
  return fit;
}

ForestModel grow_forest_block(ForestRequest request, int first, int count) {
  const DataSet data = request_data(request);
  ForestModel block = empty_forest(data, request.options);
  // Written as a subtraction so that a large first plus count cannot overflow. For 100 trees and a
  // count of 20, first may be at most 80.
  if (first < 0 || count < 0 || first > block.options.trees - count)
    throw UsageError{format_message("trees %d to %d are not trees of a forest of %d", first, first + count - 1,
                                    block.options.trees)};
  block.trees = grow_forest_trees(data, block, first, count);
  // Matches the trees present, so the block is consistent when written as a forest file.
  // Out-of-bag scores are left to assemble_forest, which sees the whole forest.
  block.options.trees = count;
  block.options.cancelled = nullptr;
  return block;
}

ForestModel assemble_forest(ForestRequest request, std::vector<ForestModel> blocks) {
  const DataSet data = request_data(request);
  ForestModel forest = empty_forest(data, request.options);
  for (size_t b = 0; b < blocks.size(); ++b) {
    ForestModel& block = blocks[b];
    // Event times and the number of records serve as the test for the same data.
    if (block.event_times != forest.event_times || block.n_records != forest.n_records)
      throw UsageError{format_message("block %zu of the trees was grown on other records", b + 1)};
    // Trees are joined in the order the blocks are passed; nothing here sorts them, so blocks must
    // come in tree order to match a forest grown at once.
    for (ForestTree& tree : block.trees) forest.trees.push_back(std::move(tree));
  }
  if (static_cast<int>(forest.trees.size()) != forest.options.trees)
    throw UsageError{format_message("the blocks hold %zu trees, not %d", forest.trees.size(), forest.options.trees)};
  if (forest.options.out_of_bag) forest.out_of_bag = forest_out_of_bag(data, forest);
  forest.options.cancelled = nullptr;
  return forest;
}

ForestModel grow_forest(const DataSet& data, const ForestOptions& options) {
  ForestModel forest = empty_forest(data, options);
  forest.trees = grow_forest_trees(data, forest, 0, forest.options.trees);
  if (forest.options.out_of_bag) forest.out_of_bag = forest_out_of_bag(data, forest);
  return forest;
}

}  // namespace oxlan
