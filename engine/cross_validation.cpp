#include "engine/cross_validation.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <iterator>
#include <cmath>
#include <exception>
#include <condition_variable>
#include <mutex>
#include <type_traits>
#include <limits>
#include <stdexcept>
#include <thread>

#include "data/derived.h"
#include "data/fatal.h"
#include "engine/fit.h"
#include "evaluate/folds.h"
#include "parallel/thread_pool.h"
#include "tree/method.h"
#include "tree/model.h"
#include "tree/shared_searches.h"

namespace oxlan {

namespace {

bool is_event(const DataSet& data, int c) { return data.y[1][static_cast<size_t>(c)] == 0.0f; }

// The records of `rows` as a data set of their own, shaped as the readers leave one.
DataSet subset(const DataSet& data, const std::vector<int>& rows) {
  DataSet part;
  part.n_meas = data.n_meas0;
  part.n_meas0 = data.n_meas0;
  part.n_out = data.n_out;
  part.n_class = data.n_class;
  part.catg = data.catg;
  part.maxcatg = data.maxcatg;
  part.outfile = data.outfile;
  part.prefix_file = data.prefix_file;
  part.data_file = data.data_file;
  part.names = data.names;
  part.labels = data.labels;
  part.n_obs = static_cast<int>(rows.size());
  part.n_records = part.n_obs;
  auto pick = [&rows](const auto& from) {
    std::remove_cvref_t<decltype(from)> to(rows.size());
    for (size_t k = 0; k < rows.size(); ++k) to[k] = from[static_cast<size_t>(rows[k])];
    return to;
  };
  for (int j = 0; j < data.n_meas0; ++j) {
    part.X.push_back(pick(data.X[static_cast<size_t>(j)]));
    part.indi.push_back(pick(data.indi[static_cast<size_t>(j)]));
  }
  for (int k = 0; k < data.n_out; ++k) part.y.push_back(pick(data.y[static_cast<size_t>(k)]));
  if (data.delayed_entry()) part.entry = pick(data.entry);
  if (data.weighted()) part.weight = pick(data.weight);
  if (!data.subject.empty()) part.subject = pick(data.subject);
  return part;
}


// What one fit (one repeat's fold) gives: its scores and predictions, kept
// apart until every fit is done so that the order never depends on threads.
struct FitOutcome {
  std::vector<FoldScore> scores;
  std::vector<CvPrediction> predictions;
};

// The records `rows` of `data` as a classified data set to grow trees on.
DataSet training_part(const DataSet& data, const std::vector<int>& rows) {
  DataSet part = subset(data, rows);
  classify_covariates(part);
  return part;
}

// The grown (unpruned) tree of each of `methods` on `part` (training_part),
// with the growth rules `rules` and the cut limit and cancel check of
// `options`; `shared`: as FitOptions::shared_searches.
std::vector<TreeRecord> grow_trees(const DataSet& part, const CvOptions& options, const std::vector<int>& methods,
                                   const GrowthRules& rules, int threads, SharedSearches* shared = nullptr) {
  if (options.cancelled && options.cancelled()) throw FitCancelled{};
  FitOptions fit_options;
  fit_options.methods = methods;
  fit_options.rules = rules;
  fit_options.rules.prune = false;  // the grown trees; every threshold is applied by the scoring
  fit_options.threads = threads;
  fit_options.max_cuts = options.max_cuts;
  fit_options.messages = [](const std::string&) {};
  fit_options.cancelled = options.cancelled;
  fit_options.subsets_walked = options.subsets_walked;
  fit_options.shared_searches = shared;
  std::vector<TreeRecord> trees;
  // Training folds without an event (of positive weight) cannot be split:
  // every method's tree is the root.
  bool events = false;
  for (int i = 0; i < part.n_obs && !events; ++i)
    events = is_event(part, i) && (!part.weighted() || part.weight[static_cast<size_t>(i)] > 0.0f);
  if (events) {
    for (MethodFit& method_fit : fit(part, fit_options).methods) trees.push_back(std::move(method_fit.tree));
  } else {
    for (const int method : methods) {
      TreeRecord root;
      root.method = method;
      root.node_count = 1;
      root.nodes.resize(1);
      root.nodes[0].in_pruned_tree = root.nodes[0].pruned_leaf = true;
      root.leaf_of_case.assign(static_cast<size_t>(part.n_obs), 0);
      trees.push_back(std::move(root));
    }
  }
  return trees;
}

// Each method's grown tree on the records `train` of `data`.
std::vector<TreeRecord> grow_part(const DataSet& data, const CvOptions& options, const GrowthRules& rules,
                                  const std::vector<int>& train, int threads) {
  return grow_trees(training_part(data, train), options, options.methods, rules, threads);
}

// The scores on the held-out records of the null model and of each method's
// grown tree pruned at each of its thresholds (`thresholds` per method;
// without pruning, the grown trees).
FitOutcome score_part(const DataSet& data, const CvOptions& options, bool prune, const FoldRecords& fold, int repeat,
                      int fold_number, double tau, const std::vector<TreeRecord>& trees,
                      const std::vector<std::vector<float>>& thresholds) {
  FitOutcome out;
  // Times, events, entries and weights of a part (entries and weights empty when the data have none).
  struct Part {
    std::vector<double> time, entry, weight;
    std::vector<int> event;
  };
  const auto part_of = [&data](const std::vector<int>& rows) {
    Part p;
    for (const int c : rows) {
      const size_t i = static_cast<size_t>(c);
      p.time.push_back(data.y[0][i]);
      p.event.push_back(is_event(data, c) ? 1 : 0);
      if (data.delayed_entry()) p.entry.push_back(data.entry[i]);
      if (data.weighted()) p.weight.push_back(data.weight[i]);
    }
    return p;
  };
  const Part train = part_of(fold.train), test = part_of(fold.test);
  const std::vector<double>& train_time = train.time;
  const std::vector<int>& train_event = train.event;
  const int events = static_cast<int>(std::count(test.event.begin(), test.event.end(), 1));
  const StepCurve censoring = censoring_km(train.time, train.event, train.weight);
  const StepCurve null_curve = kaplan_meier(train.time, train.event, train.entry, train.weight);
  const auto score_of = [&](const std::vector<StepCurve>& curves, const std::vector<int>& curve_of) {
    return score_tree(test.time, test.event, test.entry, test.weight, curves, curve_of, null_curve, censoring, tau);
  };
  FoldScore null_score{repeat, fold_number, 0, 0, static_cast<int>(fold.test.size()), events, {}};
  null_score.score = score_of({null_curve}, std::vector<int>(test.time.size(), 0));
  out.scores.push_back(null_score);

  for (size_t m = 0; m < trees.size(); ++m) {
    const TreeRecord& tree = trees[m];
    const int method = tree.method;
    std::vector<int> test_leaf;
    for (const int c : fold.test) test_leaf.push_back(grown_leaf(tree, data, c));
    for (size_t t = 0; t < thresholds[m].size(); ++t) {
      // Without pruning no threshold can collapse a split (chi-squares are >= 0).
      const std::vector<int> to = pruned_node(tree, prune ? thresholds[m][t] : -1.0f);
      // The pruned leaves, by node number, with their training cases' curves.
      std::vector<int> index_of(tree.nodes.size(), -1), leaf_nodes;
      for (size_t i = 0; i < tree.nodes.size(); ++i)
        if (to[i] == static_cast<int>(i)) {
          index_of[i] = static_cast<int>(leaf_nodes.size());
          leaf_nodes.push_back(static_cast<int>(i));
        }
      std::vector<Part> leaf_parts(leaf_nodes.size());
      for (size_t k = 0; k < fold.train.size(); ++k) {
        Part& leaf = leaf_parts[static_cast<size_t>(index_of[static_cast<size_t>(to[tree.leaf_of_case[k]])])];
        leaf.time.push_back(train_time[k]);
        leaf.event.push_back(train_event[k]);
        if (!train.entry.empty()) leaf.entry.push_back(train.entry[k]);
        if (!train.weight.empty()) leaf.weight.push_back(train.weight[k]);
      }
      std::vector<StepCurve> curves;
      for (const Part& leaf : leaf_parts) curves.push_back(kaplan_meier(leaf.time, leaf.event, leaf.entry, leaf.weight));
      std::vector<int> curve_of;
      for (const int g : test_leaf) curve_of.push_back(index_of[static_cast<size_t>(to[static_cast<size_t>(g)])]);
      FoldScore s{repeat, fold_number, method, static_cast<int>(t), static_cast<int>(fold.test.size()), events, {}};
      s.score = score_of(curves, curve_of);
      out.scores.push_back(s);
      if (options.predictions) {
        for (size_t k = 0; k < fold.test.size(); ++k) {
          const StepCurve& curve = curves[static_cast<size_t>(curve_of[k])];
          out.predictions.push_back({repeat, fold.test[k], fold_number, method, static_cast<int>(t),
                                     leaf_nodes[static_cast<size_t>(curve_of[k])], -rmst(curve, tau),
                                     curve_at(curve, tau)});
        }
      }
    }
  }
  return out;
}

// Every method's thresholds, per entry of options.methods.
std::vector<std::vector<float>> all_thresholds(const CvOptions& options) {
  std::vector<std::vector<float>> thresholds;
  for (size_t m = 0; m < options.methods.size(); ++m) thresholds.push_back(thresholds_of(options, m));
  return thresholds;
}

// What every fit of a cross-validation shares: the checked options' horizon
// and each repeat's folds. A fit's record lists are built when the fit runs,
// so that memory does not grow with the repeats by the lists of every fit.
struct CvPlan {
  CvResult result;  // records, events, horizon and folds filled in
  int folds = 0;
  int fits() const { return static_cast<int>(result.folds.size()) * folds; }
  // Fit j's records: repeat j / folds, its fold j % folds held out.
  FoldRecords fold_of(int j) const { return fold_records(result.folds[static_cast<size_t>(j / folds)], j % folds); }
};

CvPlan plan_folds(const DataSet& data, const CvOptions& options) {
  if (data.classified)
    throw std::invalid_argument("cross_validate: the data set must be as read, before its covariates are classified");
  const auto name = [&options](Parameter p) { return spelled(options.spelling, p); };
  const int n = data.n_obs;
  if (options.folds < 2 || options.folds > n || options.folds > kMaxFolds)
    throw UsageError{format_message("%s must be from 2 to the number of records (%d)%s", name(Parameter::folds).c_str(), n,
                                    n > kMaxFolds ? format_message(" and at most %d", kMaxFolds).c_str() : "")};
  if (options.repeats < 1 || options.repeats > kMaxRepeats)
    throw UsageError{format_message("%s must be from 1 to %d", name(Parameter::repeats).c_str(), kMaxRepeats)};
  if (options.methods.empty()) throw UsageError{"no method to cross-validate"};
  check_rules(options.rules, options.spelling);
  if (!options.method_prune_stats.empty() && options.method_prune_stats.size() != options.methods.size())
    throw UsageError{"one list of thresholds per method is needed"};
  for (size_t m = 0; m < options.methods.size(); ++m)
    for (const float stat : thresholds_of(options, m))
      if (!std::isfinite(stat) || stat < 0)
        throw UsageError{name(Parameter::prune_stat) + ": each threshold must be a number >= 0"};

  CvPlan plan;
  CvResult& result = plan.result;
  result.records = n;
  result.by_c = data.delayed_entry();  // no IBS with entry times (evaluate/scores.h)
  std::vector<int> event(static_cast<size_t>(n));
  std::vector<double> time(static_cast<size_t>(n));
  for (int c = 0; c < n; ++c) {
    event[static_cast<size_t>(c)] = is_event(data, c) ? 1 : 0;
    time[static_cast<size_t>(c)] = data.y[0][static_cast<size_t>(c)];
  }
  result.events = static_cast<int>(std::count(event.begin(), event.end(), 1));
  const double largest = *std::max_element(time.begin(), time.end());
  if (options.horizon) {
    if (!(*options.horizon > 0) || *options.horizon > largest)
      throw UsageError{format_message("%s must be greater than 0 and at most the largest observed time (%g)",
                                      name(Parameter::horizon).c_str(), largest)};
    result.horizon = *options.horizon;
    result.horizon_default = false;
  } else {
    result.horizon = default_horizon(time);
    if (!(result.horizon > 0))
      throw UsageError{"the 75th percentile of the times is 0: give " + name(Parameter::horizon) + " T"};
  }
  result.folds = subject_folds(event, data.subject, options.folds, options.repeats, options.seed);
  plan.folds = options.folds;
  return plan;
}

// `count` fits side by side, each with its share of the threads (rounded up,
// so that no thread idles); the results do not depend on how many run at
// once. When the fits outnumber the threads by at most half, all run at
// once: a last round of a few single-threaded fits would leave most threads
// idle (5 folds on 4 threads: one round instead of two).
void side_by_side(const CvOptions& options, int count, const std::function<void(int job, int threads)>& run) {
  const int threads = options.threads > 0 ? options.threads
                                          : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int at_once = count <= threads + threads / 2 ? count : threads;
  const int per_fit = (threads + at_once - 1) / at_once;
  ThreadPool pool(at_once);
  pool.set_cancel_check(options.cancelled);
  pool.parallel_for(count, [&](int j) { run(j, per_fit); });
}

// The jobs side by side on at most `threads` threads in all, as many at
// once as there are threads (or jobs). A job waits for the job after[job]
// (an earlier one; -1: none) to end: each free thread takes the first job
// in order whose wait is over, so that no thread waits while a job is
// ready, with the threads not in use shared among the jobs not yet started
// (one each while they outnumber the threads; more for the last ones).
// Every job runs, whatever the others do; the failure of the first job in
// order that failed is thrown once all have ended, and the results do not
// depend on how many run at once.
void jobs_in_order(const CvOptions& options, const std::vector<int>& after,
                   const std::function<void(int job, int threads)>& run) {
  const int count = static_cast<int>(after.size());
  const int threads = options.threads > 0 ? options.threads
                                          : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int at_once = std::max(1, std::min(count, threads));
  std::vector<char> started(static_cast<size_t>(count), 0), ended(static_cast<size_t>(count), 0);
  std::vector<std::exception_ptr> failure(static_cast<size_t>(count));
  int first = 0;          // every job before it has started
  int started_count = 0;  // jobs started
  int in_use = 0;         // threads of the jobs running
  std::mutex mutex;
  std::condition_variable job_ended;
  const auto worker = [&](int) {
    std::unique_lock hold(mutex);
    for (;;) {
      while (first < count && started[static_cast<size_t>(first)]) ++first;
      if (first == count) return;
      int next = -1;
      for (int k = first; k < count && next < 0; ++k)
        if (!started[static_cast<size_t>(k)] && (after[static_cast<size_t>(k)] < 0 ||
                                                 ended[static_cast<size_t>(after[static_cast<size_t>(k)])]))
          next = k;
      if (next < 0 || in_use >= threads) {
        job_ended.wait(hold);
        continue;
      }
      const int share = std::max(1, (threads - in_use) / (count - started_count));
      started[static_cast<size_t>(next)] = 1;
      ++started_count;
      in_use += share;
      hold.unlock();
      try {
        if (options.cancelled && options.cancelled()) throw FitCancelled{};
        run(next, share);
      } catch (...) {
        failure[static_cast<size_t>(next)] = std::current_exception();
      }
      hold.lock();
      ended[static_cast<size_t>(next)] = 1;
      in_use -= share;
      job_ended.notify_all();
    }
  };
  ThreadPool pool(at_once);
  pool.parallel_for(at_once, worker);
  for (const std::exception_ptr& f : failure)
    if (f) std::rethrow_exception(f);
}

// The outcomes in job order, the predictions by repeat, method, threshold and record.
void gather(std::vector<FitOutcome>& outcomes, CvResult& result) {
  for (FitOutcome& outcome : outcomes) {
    result.scores.insert(result.scores.end(), outcome.scores.begin(), outcome.scores.end());
    result.predictions.insert(result.predictions.end(), outcome.predictions.begin(), outcome.predictions.end());
  }
  std::stable_sort(result.predictions.begin(), result.predictions.end(),
                   [](const CvPrediction& a, const CvPrediction& b) {
                     if (a.repeat != b.repeat) return a.repeat < b.repeat;
                     if (a.method != b.method) return a.method < b.method;
                     if (a.threshold != b.threshold) return a.threshold < b.threshold;
                     return a.record < b.record;
                   });
}

double mean_of(const std::vector<double>& values) {
  double sum = 0;
  for (const double v : values) sum += v;
  return values.empty() ? std::numeric_limits<double>::quiet_NaN() : sum / static_cast<double>(values.size());
}

double sd_of(const std::vector<double>& values) {
  if (values.size() < 2) return std::numeric_limits<double>::quiet_NaN();
  const double mean = mean_of(values);
  double sum = 0;
  for (const double v : values) sum += (v - mean) * (v - mean);
  return std::sqrt(sum / static_cast<double>(values.size() - 1));
}

}  // namespace

int grown_leaf(const TreeRecord& tree, const DataSet& data, int c) {
  int i = 0;
  while (tree.nodes[static_cast<size_t>(i)].left != 0) {
    const NodeRecord& node = tree.nodes[static_cast<size_t>(i)];
    const size_t v = static_cast<size_t>(node.covariate);
    const float x = data.X[v][static_cast<size_t>(c)];
    Side side;
    if (data.indi[v][static_cast<size_t>(c)] != 0) {
      side = node.missing;
    } else if (node.nominal) {
      const int slot = category_slot(x);
      side = node.left_slots.test(static_cast<size_t>(slot))    ? Side::left
             : node.right_slots.test(static_cast<size_t>(slot)) ? Side::right
                                                               : node.unseen;
    } else {
      side = x <= node.cut ? Side::left : Side::right;
    }
    i = side == Side::left ? node.left : node.left + 1;
  }
  return i;
}

std::vector<int> pruned_node(const TreeRecord& tree, float stat) {
  const size_t count = tree.nodes.size();
  std::vector<bool> terminal(count);
  for (size_t i = 0; i < count; ++i) terminal[i] = tree.nodes[i].left == 0;
  for (size_t i = count; i-- > 0;) {
    const NodeRecord& node = tree.nodes[i];
    if (node.left == 0 || !(node.lrank <= stat)) continue;
    const size_t l = static_cast<size_t>(node.left);
    if (terminal[l] && terminal[l + 1]) terminal[i] = true;
  }
  // Parents have lower numbers than their daughters.
  std::vector<int> to(count, -1);
  for (size_t i = 0; i < count; ++i) {
    const int parent = tree.nodes[i].parent;
    if (parent >= 0 && to[static_cast<size_t>(parent)] >= 0) {
      to[i] = to[static_cast<size_t>(parent)];
    } else if (terminal[i]) {
      to[i] = static_cast<int>(i);
    }
  }
  return to;
}

const std::vector<float>& thresholds_of(const CvOptions& options, size_t m) {
  return options.method_prune_stats.empty() ? options.prune_stats : options.method_prune_stats[m];
}

float threshold_value(const CvOptions& options, int method, int threshold) {
  if (method == 0) return 0.0f;
  const size_t m = static_cast<size_t>(std::find(options.methods.begin(), options.methods.end(), method) -
                                       options.methods.begin());
  return thresholds_of(options, m)[static_cast<size_t>(threshold)];
}

CvResult cross_validate(const DataSet& data, const CvOptions& given) {
  CvPlan plan = plan_folds(data, given);
  CvOptions options = given;
  if (options.prune_sequence) {
    options.method_prune_stats.clear();
    for (const std::vector<PruneStep>& steps : pruning_sequences(data, options)) {
      std::vector<float>& thresholds = plan.result.method_prune_stats.emplace_back();
      std::vector<int>& leaves = plan.result.tree_leaves.emplace_back();
      for (const PruneStep& step : steps) {
        thresholds.push_back(step.threshold);
        leaves.push_back(step.leaves);
      }
    }
    options.method_prune_stats = plan.result.method_prune_stats;
  }
  const std::vector<std::vector<float>> thresholds = all_thresholds(options);
  const int count = plan.fits();
  std::vector<FitOutcome> outcomes(static_cast<size_t>(count));
  std::atomic<int> done{0};
  side_by_side(options, count, [&](int j, int threads) {
    const FoldRecords fold = plan.fold_of(j);
    const std::vector<TreeRecord> trees = grow_part(data, options, options.rules, fold.train, threads);
    outcomes[static_cast<size_t>(j)] = score_part(data, options, options.rules.prune, fold, j / options.folds,
                                                  j % options.folds, plan.result.horizon, trees, thresholds);
    if (options.fit_done) options.fit_done(++done, count);
  });
  gather(outcomes, plan.result);
  return std::move(plan.result);
}

std::vector<CvSummary> summarize(const CvResult& result, const CvOptions& options) {
  std::vector<CvSummary> rows;
  auto add = [&](int method, int threshold) {
    CvSummary row;
    row.method = method;
    row.threshold = threshold;
    row.prune_stat = threshold_value(options, method, threshold);
    std::vector<double> c, ibs, skill, leaves;
    for (const FoldScore& s : result.scores) {
      if (s.method != method || s.threshold != threshold) continue;
      if (s.score.c) c.push_back(*s.score.c);
      else ++row.c_missing;
      ibs.push_back(s.score.ibs);
      skill.push_back(s.score.skill);
      leaves.push_back(s.score.leaves);
    }
    row.fits = static_cast<int>(ibs.size());
    row.c_mean = mean_of(c);
    row.c_sd = sd_of(c);
    row.c_se = row.c_sd / std::sqrt(static_cast<double>(c.size()));
    row.ibs_mean = mean_of(ibs);
    row.ibs_sd = sd_of(ibs);
    row.skill_mean = mean_of(skill);
    row.skill_sd = sd_of(skill);
    row.leaves_mean = mean_of(leaves);
    rows.push_back(row);
  };
  add(0, 0);
  for (size_t m = 0; m < options.methods.size(); ++m)
    for (size_t t = 0; t < thresholds_of(options, m).size(); ++t) add(options.methods[m], static_cast<int>(t));
  return rows;
}

PruneChoice choose_threshold(const std::vector<float>& thresholds, const std::vector<double>& ibs_mean,
                             const std::vector<double>& ibs_se) {
  PruneChoice choice;
  for (size_t t = 1; t < thresholds.size(); ++t)
    if (ibs_mean[t] < ibs_mean[static_cast<size_t>(choice.best)]) choice.best = static_cast<int>(t);
  const size_t best = static_cast<size_t>(choice.best);
  const double limit = ibs_mean[best] + (std::isfinite(ibs_se[best]) ? ibs_se[best] : 0.0);
  choice.one_se = choice.best;
  for (size_t t = 0; t < thresholds.size(); ++t)
    if (ibs_mean[t] <= limit && thresholds[t] > thresholds[static_cast<size_t>(choice.one_se)])
      choice.one_se = static_cast<int>(t);
  return choice;
}

namespace {

// The standard error of a threshold's mean IBS over its fits, as the 1-SE rule takes it.
double ibs_standard_error(const CvSummary& row) { return row.ibs_sd / std::sqrt(static_cast<double>(row.fits)); }

}  // namespace

std::vector<PruneChoice> choose_thresholds(const std::vector<CvSummary>& rows, const CvOptions& options, bool by_c) {
  std::vector<PruneChoice> choices;
  size_t first = 1;  // after the null model
  for (size_t m = 0; m < options.methods.size(); ++m) {
    const std::vector<float>& thresholds = thresholds_of(options, m);
    std::vector<double> mean, se;
    for (size_t t = 0; t < thresholds.size(); ++t) {
      const CvSummary& row = rows[first + t];
      // By C the largest mean is the best: its negative is chosen as the IBS would be.
      mean.push_back(by_c ? -row.c_mean : row.ibs_mean);
      se.push_back(by_c ? row.c_se : ibs_standard_error(row));
    }
    choices.push_back(choose_threshold(thresholds, mean, se));
    first += thresholds.size();
  }
  return choices;
}

std::vector<int> leaf_candidates(const CvPruning& how, const GrowthRules& rules, int records) {
  std::vector<int> sizes;
  if (!how.leaf_candidates.empty()) {
    sizes = how.leaf_candidates;
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    return sizes;
  }
  const int folds = std::max(how.folds, 1);
  const long long smallest_part = records - (records + folds - 1) / folds;
  for (const int size : kCvMinLeafGrid)
    if (2LL * size <= smallest_part && (!how.min_split_given || 2 * size <= rules.min_split)) sizes.push_back(size);
  if (sizes.empty()) sizes.push_back(kCvMinLeafGrid.front());
  return sizes;
}

namespace {

// The best mean IBS (the first of equal ones; by C, the largest mean C) and
// the choice of the rule: within one standard error of the best, the largest
// leaf size, then the largest threshold (the smallest tree).
void pick_candidate(PruneSelection& s) {
  const size_t count = s.candidates.size();
  // The loss to minimize and its standard error: the IBS, or minus C.
  std::vector<double> loss(count), se(count);
  for (size_t k = 0; k < count; ++k) {
    loss[k] = s.by_c ? -s.c_mean[k] : s.ibs_mean[k];
    se[k] = s.by_c ? s.c_se[k] : s.ibs_se[k];
  }
  size_t best = 0;
  for (size_t k = 1; k < count; ++k)
    if (loss[k] < loss[best]) best = k;
  const double limit = loss[best] + (std::isfinite(se[best]) ? se[best] : 0.0);
  size_t one_se = best;
  for (size_t k = 0; k < count; ++k) {
    if (!(loss[k] <= limit)) continue;
    if (s.min_leaves[k] > s.min_leaves[one_se] ||
        (s.min_leaves[k] == s.min_leaves[one_se] && s.candidates[k] > s.candidates[one_se]))
      one_se = k;
  }
  s.best = static_cast<int>(best);
  s.chosen = static_cast<int>(s.one_se ? one_se : best);
}

// The rules of one leaf size: min_split twice it unless the user gave one.
GrowthRules rules_of_size(const GrowthRules& rules, const CvPruning& how, int size) {
  GrowthRules r = rules;
  if (how.by_leaf) {
    r.min_leaf = size;
    if (!how.min_split_given) r.min_split = 2 * size;
  }
  return r;
}

std::vector<int> every_record(int n) {
  std::vector<int> rows(static_cast<size_t>(n));
  for (int c = 0; c < n; ++c) rows[static_cast<size_t>(c)] = c;
  return rows;
}

}  // namespace

std::vector<std::vector<PruneStep>> pruning_sequences(const DataSet& data, const CvOptions& options) {
  check_rules(options.rules, options.spelling);
  std::vector<std::vector<PruneStep>> sequences;
  side_by_side(options, 1, [&](int, int threads) {
    for (const TreeRecord& tree : grow_part(data, options, options.rules, every_record(data.n_obs), threads))
      sequences.push_back(pruning_sequence(tree));
  });
  return sequences;
}

std::vector<PruneSelection> choose_prune_stats(const DataSet& data, FitOptions& fit, const CvPruning& how) {
  if (!fit.rules.prune && how.by_threshold) throw UsageError{"--prune-stat cv and --no-prune exclude each other"};
  if (!how.by_threshold && !how.by_leaf) throw UsageError{"cross-validation has nothing to choose"};
  const auto spell = [&fit](std::string_view name) { return fit.spelling ? fit.spelling(name) : std::string(name); };
  for (const int size : how.leaf_candidates) {
    if (size < 1)
      throw UsageError{spell("min_leaf_candidates") + ": each leaf size must be a whole number of at least 1"};
    if (how.min_split_given && 2LL * size > fit.rules.min_split)
      throw UsageError{format_message("%s: %d needs a %s of at least %lld, not %d",
                                      spell("min_leaf_candidates").c_str(), size, spell("min_split").c_str(),
                                      2LL * size, fit.rules.min_split)};
  }
  CvOptions cv;
  cv.methods = fit.methods;
  cv.folds = how.folds;
  cv.repeats = how.repeats;
  cv.seed = how.seed;
  cv.prune_stats = how.by_threshold ? how.candidates : std::vector<float>{fit.rules.prune_stat};
  cv.threads = fit.threads;
  cv.max_cuts = fit.max_cuts;
  cv.cancelled = fit.cancelled;
  cv.spelling = fit.spelling;
  const std::vector<int> sizes = how.by_leaf ? leaf_candidates(how, fit.rules, data.n_obs)
                                             : std::vector<int>{fit.rules.min_leaf};
  std::vector<GrowthRules> rules;
  for (const int size : sizes) {
    rules.push_back(rules_of_size(fit.rules, how, size));
    check_rules(rules.back(), fit.spelling);
  }
  cv.rules = rules.front();
  CvPlan plan = plan_folds(data, cv);
  const size_t size_count = sizes.size(), fold_count = static_cast<size_t>(plan.fits()),
               method_count = cv.methods.size();
  const bool sequence = how.by_threshold && how.candidates.empty();

  // Per leaf size, its tree on all the records (for its pruning sequence and
  // the leaves of each threshold), then its tree on each training part. The
  // trees of one training part and method share their split searches: the
  // smallest leaf size's tree grows first, then the others, which wait for
  // it and take what it found. Every tree is a job; the jobs run side by
  // side, those of methods 2 and 3 (which score every cut at every event
  // time) ahead of the others, and the trees of all the records ahead of
  // the training parts', as they take the longest.
  const size_t part_count = fold_count + 1;
  std::vector<std::vector<TreeRecord>> grown(size_count * part_count, std::vector<TreeRecord>(method_count));
  struct Job {
    size_t part, method, size;
  };
  std::vector<Job> jobs;
  for (const bool smallest : {true, false})
    for (const bool slow : {true, false})
      for (size_t j = 0; j < part_count; ++j) {
        for (size_t m = 0; m < method_count; ++m) {
          if (method_info(cv.methods[m]).event_grid != slow) continue;
          if (smallest) jobs.push_back({j, m, 0});
          else
            for (size_t l = 1; l < size_count; ++l) jobs.push_back({j, m, l});
        }
      }
  std::vector<SharedSearches> shared(part_count * method_count);
  std::vector<int> trees_left(part_count * method_count, static_cast<int>(size_count));
  std::vector<int> after(jobs.size(), -1);  // the job of the first tree that a job waits for
  std::vector<int> first_of(part_count * method_count, -1);
  for (size_t k = 0; k < jobs.size(); ++k) {
    const size_t pm = jobs[k].part * method_count + jobs[k].method;
    if (jobs[k].size == 0) first_of[pm] = static_cast<int>(k);
    else after[k] = first_of[pm];
  }
  std::mutex mutex;  // guards trees_left
  jobs_in_order(cv, after, [&](int k, int threads) {
    const Job job = jobs[static_cast<size_t>(k)];
    const size_t pm = job.part * method_count + job.method;
    const std::vector<int> rows =
        job.part == 0 ? every_record(data.n_obs) : plan.fold_of(static_cast<int>(job.part) - 1).train;
    grown[job.size * part_count + job.part][job.method] =
        std::move(grow_trees(training_part(data, rows), cv, {cv.methods[job.method]}, rules[job.size], threads,
                             &shared[pm]).front());
    const std::lock_guard hold(mutex);
    if (--trees_left[pm] == 0) shared[pm].clear();
  });
  // [leaf size][method]: the thresholds, and the all-records tree's leaves at each.
  std::vector<std::vector<std::vector<float>>> thresholds(size_count);
  std::vector<std::vector<std::vector<int>>> whole_leaves(size_count);
  for (size_t l = 0; l < size_count; ++l) {
    for (const TreeRecord& tree : grown[l * part_count]) {
      std::vector<float> stats = cv.prune_stats;
      if (sequence) {
        stats.clear();
        for (const PruneStep& step : pruning_sequence(tree)) stats.push_back(step.threshold);
      }
      std::vector<int> leaves;
      for (const float stat : stats) leaves.push_back(pruned_leaves(tree, fit.rules.prune ? stat : -1.0f));
      thresholds[l].push_back(std::move(stats));
      whole_leaves[l].push_back(std::move(leaves));
    }
  }
  // Each training part's trees pruned at every threshold of their leaf size.
  std::vector<FitOutcome> outcomes(size_count * fold_count);
  side_by_side(cv, static_cast<int>(outcomes.size()), [&](int k, int) {
    const size_t l = static_cast<size_t>(k) / fold_count, j = static_cast<size_t>(k) % fold_count;
    std::vector<TreeRecord>& trees = grown[l * part_count + 1 + j];
    outcomes[static_cast<size_t>(k)] = score_part(data, cv, fit.rules.prune, plan.fold_of(static_cast<int>(j)),
                                                  static_cast<int>(j) / cv.folds,
                                                  static_cast<int>(j) % cv.folds, plan.result.horizon, trees,
                                                  thresholds[l]);
    trees = {};
  });

  std::vector<PruneSelection> selections(method_count);
  for (size_t m = 0; m < method_count; ++m) {
    PruneSelection& s = selections[m];
    s.one_se = how.one_se;
    s.by_threshold = how.by_threshold;
    s.by_leaf = how.by_leaf;
    s.listed_thresholds = how.by_threshold && !how.candidates.empty();
    s.listed_leaves = how.by_leaf && !how.leaf_candidates.empty();
    if (s.listed_thresholds) s.listed_stats = how.candidates;
    if (s.listed_leaves) s.listed_sizes = how.leaf_candidates;
    s.min_split_given = how.by_leaf && how.min_split_given;
    s.folds = cv.folds;
    s.repeats = cv.repeats;
    s.seed = cv.seed;
    s.horizon = plan.result.horizon;
    s.by_c = plan.result.by_c;
  }
  for (size_t l = 0; l < size_count; ++l) {
    CvResult result = plan.result;
    std::vector<FitOutcome> part(std::make_move_iterator(outcomes.begin() + static_cast<std::ptrdiff_t>(l * fold_count)),
                                 std::make_move_iterator(outcomes.begin() + static_cast<std::ptrdiff_t>((l + 1) * fold_count)));
    gather(part, result);
    CvOptions of_size = cv;
    of_size.rules = rules[l];
    of_size.method_prune_stats = thresholds[l];
    const std::vector<CvSummary> rows = summarize(result, of_size);
    size_t first = 1;
    for (size_t m = 0; m < method_count; ++m) {
      PruneSelection& s = selections[m];
      // The null model's row: the same folds, whatever the leaf size.
      if (l == 0 && std::isfinite(rows.front().ibs_mean)) s.null_ibs = rows.front().ibs_mean;
      for (size_t t = 0; t < thresholds[l][m].size(); ++t) {
        const CvSummary& row = rows[first + t];
        s.candidates.push_back(row.prune_stat);
        s.min_leaves.push_back(sizes[l]);
        s.ibs_mean.push_back(row.ibs_mean);
        s.ibs_se.push_back(ibs_standard_error(row));
        s.leaves_mean.push_back(row.leaves_mean);
        s.c_mean.push_back(row.c_mean);
        s.c_se.push_back(row.c_se);
        s.tree_leaves.push_back(whole_leaves[l][m][t]);
      }
      first += thresholds[l][m].size();
    }
  }

  fit.method_rules.clear();
  for (size_t m = 0; m < method_count; ++m) {
    PruneSelection& s = selections[m];
    pick_candidate(s);
    const size_t chosen = static_cast<size_t>(s.chosen);
    const size_t l = static_cast<size_t>(std::find(sizes.begin(), sizes.end(), s.min_leaves[chosen]) - sizes.begin());
    GrowthRules chosen_rules = rules[l];
    chosen_rules.prune_stat = s.candidates[chosen];
    s.prune_stat = chosen_rules.prune_stat;
    s.min_leaf = chosen_rules.min_leaf;
    s.min_split = chosen_rules.min_split;
    fit.method_rules.push_back(chosen_rules);
  }
  return selections;
}

std::string selection_text(const PruneSelection& s) {
  char stat[32];
  *std::to_chars(stat, stat + sizeof stat - 1, s.prune_stat).ptr = '\0';
  const std::string repeats = s.repeats > 1 ? std::to_string(s.repeats) + " x " : "";
  const int count = static_cast<int>(s.candidates.size());
  std::string chosen;
  if (s.by_threshold) chosen = std::string(" at ") + stat;
  if (s.by_leaf) chosen += format_message(", min leaf %d", s.min_leaf);
  const std::string among = s.by_threshold && s.by_leaf ? format_message("%d pairs of leaf size and threshold", count)
                            : s.by_leaf                 ? format_message("%d leaf sizes", count)
                                                        : format_message("%d thresholds", count);
  const char* rule = s.by_c ? (s.one_se ? "1-SE rule on C" : "best mean C") : (s.one_se ? "1-SE rule" : "best mean IBS");
  return format_message("%s (chosen among %s by %s%d-fold cross-validation, seed %llu, %s)", chosen.c_str(),
                        among.c_str(), repeats.c_str(), s.folds, static_cast<unsigned long long>(s.seed), rule);
}

std::vector<std::string> selection_warnings(const PruneSelection& s) {
  std::vector<std::string> warnings;
  if (s.candidates.empty()) return warnings;
  // A choice at either end of a list of more than one value.
  auto edge = [&warnings](const char* what, const char* given, const std::string& value, bool lowest, bool highest) {
    if (lowest && highest) return;
    if (lowest)
      warnings.push_back(format_message("the chosen %s %s is the smallest of the %s given: a smaller one may do better",
                                        what, value.c_str(), given));
    if (highest)
      warnings.push_back(format_message("the chosen %s %s is the largest of the %s given: a larger one may do better",
                                        what, value.c_str(), given));
  };
  if (s.listed_thresholds) {
    const auto [lo, hi] = std::minmax_element(s.candidates.begin(), s.candidates.end());
    char value[32];
    *std::to_chars(value, value + sizeof value - 1, s.prune_stat).ptr = '\0';
    edge("threshold", "thresholds", value, s.prune_stat == *lo, s.prune_stat == *hi);
  }
  if (s.listed_leaves) {
    const auto [lo, hi] = std::minmax_element(s.min_leaves.begin(), s.min_leaves.end());
    edge("leaf size", "leaf sizes", std::to_string(s.min_leaf), s.min_leaf == *lo, s.min_leaf == *hi);
  }
  return warnings;
}

}  // namespace oxlan
