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
#include "evaluate/pruning_sequence.h"
#include "evaluate/scores.h"
#include "tree/model.h"

namespace oxlan {

// The most folds and repeats that cross-validation takes: far beyond any
// use, low enough that every repeat's folds and scores fit in memory (a
// fit's record lists are built only while it runs).
constexpr int kMaxFolds = 100000;
constexpr int kMaxRepeats = 1000;

struct CvOptions {
  std::vector<int> methods = all_methods();
  int folds = 5;
  int repeats = 1;
  std::uint64_t seed = 1;
  std::optional<double> horizon;          // empty: the 75th percentile of all the records' times
  std::vector<float> prune_stats{4.0f};   // thresholds: a split whose log-rank chi-square is at most one is collapsed
  // Per entry of `methods`, that method's own thresholds in place of
  // prune_stats (such as its tree's pruning sequence); empty: prune_stats for every method.
  std::vector<std::vector<float>> method_prune_stats;
  // Score each method's whole pruning sequence of its tree grown on all the
  // records (`oxlan cv --prune-stat seq`) in place of prune_stats: the
  // sequences come back in CvResult::method_prune_stats.
  bool prune_sequence = false;
  GrowthRules rules;                      // growth rules of every fit; its prune_stat is not used
  int threads = 0;                        // 0: every hardware thread
  int max_cuts = 0;
  bool predictions = false;               // keep each record's out-of-fold prediction
  // Polled between fits and by every fit as FitOptions::cancelled is (from
  // several threads at once): true ends cross_validate with FitCancelled.
  std::function<bool()> cancelled;
  // Progress, from the fits' threads, possibly at the same time: fit_done
  // after each repeat's fold is fitted and scored, with the fits done so far
  // and their total; subsets_walked as FitCallbacks::subsets_walked, for the
  // subset walks of every fit.
  std::function<void(int done, int total)> fit_done;
  std::function<void(const WalkProgress&)> subsets_walked;
  Spelling spelling;                      // how the caller names the parameters in messages
};

// One fit's score on its held-out fold.
struct FoldScore {
  int repeat = 0, fold = 0;
  int method = 0;        // 0: the null model
  int threshold = 0;     // index into the method's thresholds (thresholds_of; 0 for the null model)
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
  // Data with entry times have no IBS: every choice goes by mean C (its
  // largest, and the 1-SE rule on C) in place of the mean IBS.
  bool by_c = false;
  bool horizon_default = true;
  int records = 0, events = 0;
  std::vector<std::vector<int>> folds;       // [repeat][record]
  std::vector<FoldScore> scores;             // by repeat, fold, then the null model and each method's thresholds
  std::vector<CvPrediction> predictions;     // with CvOptions::predictions
  // With CvOptions::prune_sequence, per method: the thresholds scored (for
  // CvOptions::method_prune_stats of summarize()) and the leaves of the tree
  // on all the records pruned at each.
  std::vector<std::vector<float>> method_prune_stats;
  std::vector<std::vector<int>> tree_leaves;
};

// The thresholds of the method at index `m` of options.methods.
const std::vector<float>& thresholds_of(const CvOptions& options, size_t m);
// A score's or a summary's threshold: of `method` (a method number; 0, the
// null model, has none: 0), at index `threshold` of its thresholds.
float threshold_value(const CvOptions& options, int method, int threshold);

// Checks the options against the data (UsageError: folds < 2 or more than the
// records or kMaxFolds, repeats < 1 or more than kMaxRepeats, a horizon <= 0 or past the largest time, a threshold
// that is negative or not finite; growth rules as check_rules) and runs them.
// `data` is a data set as read (read_data or read_table), before its
// covariates are classified.
CvResult cross_validate(const DataSet& data, const CvOptions& options);

// Mean and standard deviation over folds and repeats of one method at one threshold.
struct CvSummary {
  int method = 0, threshold = 0;
  float prune_stat = 0.0f;  // the threshold's value (0 for the null model)
  double c_mean = 0, c_sd = 0;
  double c_se = 0;    // c_sd / sqrt(the fits with a C)
  int c_missing = 0;  // fits whose held-out fold had no comparable pair
  double ibs_mean = 0, ibs_sd = 0, skill_mean = 0, skill_sd = 0, leaves_mean = 0;
  int fits = 0;
};

// The null model first, then each method's thresholds in order (the rows of
// method index m start at 1 + the thresholds of the methods before it). A missing C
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

// Per method of options.methods, the choice among its thresholds from the
// summary's mean IBS and its standard error (sd / sqrt(fits)); by_c
// (CvResult::by_c): from the mean C, the best the largest, and C's standard
// error (the smallest tree whose mean C is at least the best's minus it).
std::vector<PruneChoice> choose_thresholds(const std::vector<CvSummary>& rows, const CvOptions& options,
                                           bool by_c = false);

// The leaf sizes that `--min-leaf cv` chooses from, as far as the data allow.
inline const std::vector<int> kCvMinLeafGrid{5, 8, 12, 16, 20, 30, 50, 100};

// How a growing run chooses its thresholds, its leaf sizes or both by
// cross-validation. Each leaf size grows each fold's tree once; the tree is
// pruned at every candidate threshold of that leaf size.
struct CvPruning {
  int folds = 5;
  int repeats = 1;
  std::uint64_t seed = 1;
  bool one_se = true;                    // false: the candidate of the best mean IBS
  bool by_threshold = true;              // choose the threshold; false: the rules' prune_stat
  std::vector<float> candidates;         // a user's thresholds; empty: each method's pruning sequence
  bool by_leaf = false;                  // choose the leaf size; false: the rules' min_leaf
  std::vector<int> leaf_candidates;      // a user's leaf sizes; empty: kCvMinLeafGrid as the data allow
  bool min_split_given = false;          // false: a leaf size L grows with min_split 2 L
};

// The leaf sizes that `how` tries on `records` records in `folds` folds: a
// user's list as given (sorted, each once), or the grid's sizes whose two
// leaves fit the smallest training part (and min_split, when given); at
// least the grid's smallest.
std::vector<int> leaf_candidates(const CvPruning& how, const GrowthRules& rules, int records);

// Chooses each method's pruning threshold, leaf size or both by
// cross-validation on `data` (a data set as read, before its covariates are
// classified), with the methods, growth rules, threads, cut limit and cancel
// check of `fit`, and scores the candidates as `oxlan cv` does. The
// thresholds of a leaf size are, by default, each method's pruning sequence
// of its tree grown on all the records with that leaf size. The 1-SE rule:
// among the candidates whose mean IBS is at most the best's plus its
// standard error, the largest leaf size and, of it, the largest threshold
// (the smallest tree); with entry times, by mean C as CvResult::by_c says. One selection per method, in order; the chosen rules
// are stored in fit.method_rules for fit(). UsageError as cross_validate;
// FitCancelled when the cancel check says so.
std::vector<PruneSelection> choose_prune_stats(const DataSet& data, FitOptions& fit, const CvPruning& how);

// What a selection chose and how, to follow a method's pruned node count:
// " at 10 (chosen among 12 thresholds by 5-fold cross-validation, seed 1, 1-SE rule)",
// " at 10, min leaf 20 (chosen among 57 pairs of leaf size and threshold by ...)",
// ", min leaf 20 (chosen among 8 leaf sizes by ...)".
std::string selection_text(const PruneSelection& selection);
// Warnings of a selection: a choice at the smallest or largest of a user's list.
std::vector<std::string> selection_warnings(const PruneSelection& selection);

// Each method's pruning sequence of its tree grown with options.rules on all
// the records of `data` (a data set as read), per entry of options.methods.
std::vector<std::vector<PruneStep>> pruning_sequences(const DataSet& data, const CvOptions& options);

// The grown tree's terminal node that record `c` of a data set as read
// (codes and missing flags as the readers leave them) reaches by the splits.
int grown_leaf(const TreeRecord& tree, const DataSet& data, int c);

// Per node of the grown tree, its terminal node after pruning at `stat` as
// the engine prunes: from the highest node number down, a split whose
// daughters are both terminal and whose log-rank chi-square is at most
// `stat` is collapsed.
std::vector<int> pruned_node(const TreeRecord& tree, float stat);

}  // namespace oxlan
