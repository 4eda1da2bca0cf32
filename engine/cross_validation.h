// K-fold cross-validation of the splitting methods: each method's tree is
// grown on K - 1 folds and scored on the held-out fold as `oxlan score`
// scores a tree file, with the censoring distribution G and the null model
// from the training folds and one horizon for every fold. Every pruning
// threshold asked for is scored from the one grown tree of each fit.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/dataset.h"
#include "data/parameters.h"
#include "engine/fit.h"
#include "evaluate/scores.h"
#include "tree/model.h"

namespace oxlan {

struct CvOptions {
  std::vector<int> methods = all_methods();
  int folds = 5;
  int repeats = 1;
  std::uint64_t seed = 1;
  std::optional<double> horizon;          // empty: the 75th percentile of all the records' times
  std::vector<float> prune_stats{4.0f};   // thresholds: a split whose log-rank chi-square is at most one is collapsed
  GrowthRules rules;                      // growth rules of every fit; its prune_stat is not used
  int threads = 0;                        // 0: every hardware thread
  int max_cuts = 0;
  bool predictions = false;               // keep each record's out-of-fold prediction
  // Polled between fits and by every fit as FitOptions::cancelled is (from
  // several threads at once): true ends cross_validate with FitCancelled.
  std::function<bool()> cancelled;
  Spelling spelling;                      // how the caller names the parameters in messages
};

// One fit's score on its held-out fold.
struct FoldScore {
  int repeat = 0, fold = 0;
  int method = 0;        // 0: the null model
  int threshold = 0;     // index into CvOptions::prune_stats (0 for the null model)
  int records = 0, events = 0;  // of the held-out fold
  TreeScore score;
};

// A record's out-of-fold prediction.
struct CvPrediction {
  int repeat = 0, record = 0, fold = 0, method = 0, threshold = 0;
  int node = 0;          // its terminal node in the fold's pruned tree
  double risk = 0;       // -RMST(tau)
  double survival = 0;   // S(tau) of the node's curve
};

struct CvResult {
  double horizon = 0;
  bool horizon_default = true;
  int records = 0, events = 0;
  std::vector<std::vector<int>> folds;       // [repeat][record]
  std::vector<FoldScore> scores;             // by repeat, fold, then the null model and each method's thresholds
  std::vector<CvPrediction> predictions;     // with CvOptions::predictions
};

// Checks the options against the data (UsageError: folds < 2 or more than the
// records, repeats < 1, a horizon <= 0 or past the largest time, a threshold
// that is negative or not finite; growth rules as check_rules) and runs them.
// `data` is a data set as read (read_data or read_table), before its
// covariates are classified.
CvResult cross_validate(const DataSet& data, const CvOptions& options);

// Mean and standard deviation over folds and repeats of one method at one threshold.
struct CvSummary {
  int method = 0, threshold = 0;
  double c_mean = 0, c_sd = 0;
  int c_missing = 0;  // fits whose held-out fold had no comparable pair
  double ibs_mean = 0, ibs_sd = 0, skill_mean = 0, skill_sd = 0, leaves_mean = 0;
  int fits = 0;
};

// The null model first, then each method's thresholds in order. A missing C
// is left out of C's mean and sd; sd is the sample standard deviation (NaN for one fit).
std::vector<CvSummary> summarize(const CvResult& result, const CvOptions& options);

// For one method's thresholds: the index with the best (smallest) mean IBS,
// and, as rpart's 1-SE rule, the largest threshold whose mean IBS is at most
// the best mean plus the best's standard error (sd / sqrt(fits)).
struct PruneChoice {
  int best = 0;
  int one_se = 0;
};
PruneChoice choose_threshold(const std::vector<float>& thresholds, const std::vector<double>& ibs_mean,
                             const std::vector<double>& ibs_se);

// Per method of options.methods, the choice among options.prune_stats from
// the summary's mean IBS and its standard error (sd / sqrt(fits)).
std::vector<PruneChoice> choose_thresholds(const std::vector<CvSummary>& rows, const CvOptions& options);

// The thresholds that a growing run's `--prune-stat cv` chooses from.
inline const std::vector<float> kCvPruneCandidates{0.0f, 2.71f, 3.84f, 4.0f, 6.63f};

// How a growing run chooses its thresholds by cross-validation.
struct CvPruning {
  int folds = 5;
  int repeats = 1;
  std::uint64_t seed = 1;
  bool one_se = true;                   // false: the threshold of the best mean IBS
  std::vector<float> candidates = kCvPruneCandidates;
};

// Chooses each method's pruning threshold by cross-validation on `data` (a
// data set as read, before its covariates are classified), with the methods,
// growth rules, threads, cut limit and cancel check of `fit`, as `oxlan cv
// --prune-stat` scores the candidates; one selection per method, in order.
// Stores the chosen thresholds in fit.prune_stats for fit(). UsageError as
// cross_validate; FitCancelled when the cancel check says so.
std::vector<PruneSelection> choose_prune_stats(const DataSet& data, FitOptions& fit, const CvPruning& how);

// The grown tree's terminal node that record `c` of a data set as read
// (codes and missing flags as the readers leave them) reaches by the splits.
int grown_leaf(const TreeRecord& tree, const DataSet& data, int c);

// Per node of the grown tree, its terminal node after pruning at `stat` as
// the engine prunes: from the highest node number down, a split whose
// daughters are both terminal and whose log-rank chi-square is at most
// `stat` is collapsed.
std::vector<int> pruned_node(const TreeRecord& tree, float stat);

}  // namespace oxlan
