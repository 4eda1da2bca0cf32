#include "engine/cross_validation.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <limits>
#include <stdexcept>
#include <thread>

#include "data/derived.h"
#include "data/fatal.h"
#include "engine/fit.h"
#include "evaluate/folds.h"
#include "parallel/thread_pool.h"
#include "tree/model.h"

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
  return part;
}

struct Fold {
  std::vector<int> train, test;  // record numbers
};

// What one fit (one repeat's fold) gives: its scores and predictions, kept
// apart until every fit is done so that the order never depends on threads.
struct FitOutcome {
  std::vector<FoldScore> scores;
  std::vector<CvPrediction> predictions;
};

FitOutcome run_fit(const DataSet& data, const CvOptions& options, const Fold& fold, int repeat, int fold_number,
                   double tau, int threads) {
  FitOutcome out;
  if (options.cancelled && options.cancelled()) throw FitCancelled{};
  std::vector<double> train_time, test_time;
  std::vector<int> train_event, test_event;
  for (const int c : fold.train) {
    train_time.push_back(data.y[0][static_cast<size_t>(c)]);
    train_event.push_back(is_event(data, c) ? 1 : 0);
  }
  for (const int c : fold.test) {
    test_time.push_back(data.y[0][static_cast<size_t>(c)]);
    test_event.push_back(is_event(data, c) ? 1 : 0);
  }
  const int events = static_cast<int>(std::count(test_event.begin(), test_event.end(), 1));
  const StepCurve censoring = censoring_km(train_time, train_event);
  const StepCurve null_curve = kaplan_meier(train_time, train_event);
  FoldScore null_score{repeat, fold_number, 0, 0, static_cast<int>(fold.test.size()), events, {}};
  null_score.score = score_tree(test_time, test_event, {null_curve}, std::vector<int>(test_time.size(), 0),
                                null_curve, censoring, tau);
  out.scores.push_back(null_score);

  DataSet part = subset(data, fold.train);
  classify_covariates(part);
  FitOptions fit_options;
  fit_options.methods = options.methods;
  fit_options.rules = options.rules;
  fit_options.rules.prune = false;  // the grown trees; every threshold is applied here
  fit_options.threads = threads;
  fit_options.max_cuts = options.max_cuts;
  fit_options.messages = [](const std::string&) {};
  fit_options.cancelled = options.cancelled;
  // Training folds without an event cannot be split: every method's tree is the root.
  FitResult fitted;
  if (has_events(part)) {
    fitted = fit(part, fit_options);
  } else {
    for (const int method : options.methods) {
      MethodFit root;
      root.method = method;
      root.tree.method = method;
      root.tree.node_count = 1;
      root.tree.nodes.resize(1);
      root.tree.nodes[0].in_pruned_tree = root.tree.nodes[0].pruned_leaf = true;
      root.tree.leaf_of_case.assign(fold.train.size(), 0);
      fitted.methods.push_back(std::move(root));
    }
  }
  for (const MethodFit& method_fit : fitted.methods) {
    const int method = method_fit.method;
    const TreeRecord& tree = method_fit.tree;
    std::vector<int> test_leaf;
    for (const int c : fold.test) test_leaf.push_back(grown_leaf(tree, data, c));
    for (size_t t = 0; t < options.prune_stats.size(); ++t) {
      // Without pruning no threshold can collapse a split (chi-squares are >= 0).
      const std::vector<int> to = pruned_node(tree, options.rules.prune ? options.prune_stats[t] : -1.0f);
      // The pruned leaves, by node number, with their training cases' curves.
      std::vector<int> index_of(tree.nodes.size(), -1), leaf_nodes;
      for (size_t i = 0; i < tree.nodes.size(); ++i)
        if (to[i] == static_cast<int>(i)) {
          index_of[i] = static_cast<int>(leaf_nodes.size());
          leaf_nodes.push_back(static_cast<int>(i));
        }
      std::vector<std::vector<double>> times(leaf_nodes.size());
      std::vector<std::vector<int>> deaths(leaf_nodes.size());
      for (size_t k = 0; k < fold.train.size(); ++k) {
        const size_t leaf = static_cast<size_t>(index_of[static_cast<size_t>(to[tree.leaf_of_case[k]])]);
        times[leaf].push_back(train_time[k]);
        deaths[leaf].push_back(train_event[k]);
      }
      std::vector<StepCurve> curves;
      for (size_t l = 0; l < leaf_nodes.size(); ++l) curves.push_back(kaplan_meier(times[l], deaths[l]));
      std::vector<int> curve_of;
      for (const int g : test_leaf) curve_of.push_back(index_of[static_cast<size_t>(to[static_cast<size_t>(g)])]);
      FoldScore s{repeat, fold_number, method, static_cast<int>(t), static_cast<int>(fold.test.size()), events, {}};
      s.score = score_tree(test_time, test_event, curves, curve_of, null_curve, censoring, tau);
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

CvResult cross_validate(const DataSet& data, const CvOptions& options) {
  if (data.classified)
    throw std::invalid_argument("cross_validate: the data set must be as read, before its covariates are classified");
  const auto name = [&options](Parameter p) { return spelled(options.spelling, p); };
  const int n = data.n_obs;
  if (options.folds < 2 || options.folds > n)
    throw UsageError{format_message("%s must be from 2 to the number of records (%d)", name(Parameter::folds).c_str(), n)};
  if (options.repeats < 1) throw UsageError{name(Parameter::repeats) + " must be at least 1"};
  if (options.methods.empty()) throw UsageError{"no method to cross-validate"};
  // Its scores are those of unweighted right-censored records.
  if (data.weighted() || data.delayed_entry())
    throw UsageError{"cross-validation does not yet score data with case weights or delayed entry"};
  check_rules(options.rules, options.spelling);
  for (const float stat : options.prune_stats)
    if (!std::isfinite(stat) || stat < 0)
      throw UsageError{name(Parameter::prune_stat) + ": each threshold must be a number >= 0"};

  CvResult result;
  result.records = n;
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

  std::vector<Fold> jobs;
  for (int r = 0; r < options.repeats; ++r) {
    for (int f = 0; f < options.folds; ++f) {
      Fold fold;
      for (int c = 0; c < n; ++c) (result.folds[static_cast<size_t>(r)][static_cast<size_t>(c)] == f ? fold.test : fold.train).push_back(c);
      jobs.push_back(std::move(fold));
    }
  }
  // The fits side by side, each with its share of the threads (rounded up,
  // so that no thread idles); the results do not depend on how many run at
  // once. When the fits outnumber the threads by at most half, all run at
  // once: a last round of a few single-threaded fits would leave most
  // threads idle (5 folds on 4 threads: one round instead of two).
  const int threads = options.threads > 0 ? options.threads
                                          : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int count = static_cast<int>(jobs.size());
  const int side_by_side = count <= threads + threads / 2 ? count : threads;
  const int per_fit = (threads + side_by_side - 1) / side_by_side;
  ThreadPool pool(side_by_side);
  pool.set_cancel_check(options.cancelled);
  std::vector<FitOutcome> outcomes(jobs.size());
  pool.parallel_for(static_cast<int>(jobs.size()), [&](int j) {
    outcomes[static_cast<size_t>(j)] = run_fit(data, options, jobs[static_cast<size_t>(j)], j / options.folds,
                                               j % options.folds, result.horizon, per_fit);
  });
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
  return result;
}

std::vector<CvSummary> summarize(const CvResult& result, const CvOptions& options) {
  std::vector<CvSummary> rows;
  auto add = [&](int method, int threshold) {
    CvSummary row;
    row.method = method;
    row.threshold = threshold;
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
    row.ibs_mean = mean_of(ibs);
    row.ibs_sd = sd_of(ibs);
    row.skill_mean = mean_of(skill);
    row.skill_sd = sd_of(skill);
    row.leaves_mean = mean_of(leaves);
    rows.push_back(row);
  };
  add(0, 0);
  for (const int method : options.methods)
    for (size_t t = 0; t < options.prune_stats.size(); ++t) add(method, static_cast<int>(t));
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

std::vector<PruneChoice> choose_thresholds(const std::vector<CvSummary>& rows, const CvOptions& options) {
  std::vector<PruneChoice> choices;
  const size_t t_count = options.prune_stats.size();
  for (size_t m = 0; m < options.methods.size(); ++m) {
    std::vector<double> mean, se;
    for (size_t t = 0; t < t_count; ++t) {
      const CvSummary& row = rows[1 + m * t_count + t];
      mean.push_back(row.ibs_mean);
      se.push_back(ibs_standard_error(row));
    }
    choices.push_back(choose_threshold(options.prune_stats, mean, se));
  }
  return choices;
}

std::vector<PruneSelection> choose_prune_stats(const DataSet& data, FitOptions& fit, const CvPruning& how) {
  if (!fit.rules.prune) throw UsageError{"--prune-stat cv and --no-prune exclude each other"};
  if (how.candidates.empty()) throw UsageError{"--prune-stat cv: no threshold to choose from"};
  CvOptions cv;
  cv.methods = fit.methods;
  cv.folds = how.folds;
  cv.repeats = how.repeats;
  cv.seed = how.seed;
  cv.prune_stats = how.candidates;
  cv.rules = fit.rules;
  cv.threads = fit.threads;
  cv.max_cuts = fit.max_cuts;
  cv.cancelled = fit.cancelled;
  cv.spelling = fit.spelling;
  const CvResult result = cross_validate(data, cv);
  const std::vector<CvSummary> rows = summarize(result, cv);
  const std::vector<PruneChoice> choices = choose_thresholds(rows, cv);
  const size_t t_count = cv.prune_stats.size();
  std::vector<PruneSelection> selections;
  fit.prune_stats.clear();
  for (size_t m = 0; m < cv.methods.size(); ++m) {
    PruneSelection s;
    s.one_se = how.one_se;
    const int chosen = how.one_se ? choices[m].one_se : choices[m].best;
    s.prune_stat = cv.prune_stats[static_cast<size_t>(chosen)];
    s.folds = cv.folds;
    s.repeats = cv.repeats;
    s.seed = cv.seed;
    s.horizon = result.horizon;
    s.candidates = cv.prune_stats;
    for (size_t t = 0; t < t_count; ++t) {
      const CvSummary& row = rows[1 + m * t_count + t];
      s.ibs_mean.push_back(row.ibs_mean);
      s.ibs_se.push_back(ibs_standard_error(row));
      s.leaves_mean.push_back(row.leaves_mean);
    }
    fit.prune_stats.push_back(s.prune_stat);
    selections.push_back(std::move(s));
  }
  return selections;
}

}  // namespace oxlan
