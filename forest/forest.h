// Survival forests: many trees of one splitting method, each grown on a
// sample of the records with a random subset of the covariates searched at
// every node, and their prediction by the ensemble's cumulative hazard.
//
//   ForestOptions options;                 // method 2, 500 trees, mtry ceil(sqrt(p)), 0.632 without replacement
//   ForestModel model = grow_forest(data, options);
//   ForestData records = forest_data(data); // or records_from_values() for new data
//   ForestPrediction p = predict_forest(model, records, {.curves = true});
//
// Every random draw comes from a counter-based stream keyed by (seed, tree,
// node) (random_stream.h): the records a tree samples, and the covariates a
// node searches. A tree therefore depends only on the data, the options and
// its own number, and the forest is the same, byte for byte, at any thread
// count and however its trees are spread over threads or machines.
//
// A tree is grown by the single tree's growing loop on a data set of its
// sample (a record drawn k times by the bootstrap weighs k where the method
// takes case weights, and is there k times where not), to the growth rules
// without pruning. Its leaves keep the counts of their cases at
// the leaf's own event times (deaths and the number at risk), indexed into
// the forest's grid of event times: the distinct event times of the training
// records.
//
// Prediction for a record, over the trees that predict it:
//   cumulative hazard H(t) = the mean of the leaves' Nelson-Aalen estimates,
//                            sum over the leaf's event times u <= t of d(u) / n(u);
//   survival        S(t) = exp(-H(t)) (as ranger and randomForestSRC give);
//   Kaplan-Meier    K(t) = the mean of the leaves' product-limit curves;
//   risk              r  = the sum of H over the grid's event times (ranger's "mortality").
// Out of bag, a record is predicted by the trees whose sample left it out.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/dataset.h"
#include "engine/request.h"
#include "output/routing.h"
#include "output/tree_file.h"

namespace oxlan {

// The growth rules of a forest's trees: leaves of at least 5 cases, no depth
// limit, the node limit only as the memory guard, no pruning.
GrowthRules forest_rules();

struct ForestOptions {
  int method = 2;                  // the splitting method, 1..5
  int trees = 500;                 // at least 1
  int mtry = 0;                    // covariates searched per node; 0: ceil(sqrt(p)), p the usable covariates
  double sample_fraction = 0;      // records per tree as a fraction of n, in (0, 1]; 0: 0.632, or 1 with bootstrap
  bool bootstrap = false;          // draw with replacement
  std::uint64_t seed = 1;
  GrowthRules rules = forest_rules();
  int threads = 0;                 // threads over trees; 0 every hardware thread
  int max_cuts = 0;                // 0 every cut; B > 0: at most B cuts of an ordinal covariate per node
  bool out_of_bag = true;          // out-of-bag predictions, C and IBS
  bool importance = true;          // permutation importance (needs out_of_bag)
  // Polled between trees and nodes from the growing threads: true ends the
  // growth with FitCancelled. Empty: never.
  std::function<bool()> cancelled;
};

// Throws UsageError naming the first option outside its range (after the
// growth rules' own checks, engine/fit.h check_rules).
void check_forest_options(const ForestOptions& options, const Spelling& spelling = {});

// The options as they were used: mtry and sample_fraction resolved for the data set.
ForestOptions resolved_options(const DataSet& data, const ForestOptions& options);

// A split of a forest's tree, routed as a tree file's (output/routing.h):
// an ordinal value <= cut goes left; a nominal code goes to the side whose
// categories hold it, and to `unseen` when neither does; a missing value to `missing`.
struct ForestNode {
  int left = 0;                    // daughters left and left + 1; 0 for a leaf
  int covariate = 0;               // split nodes: 0-based covariate of the data set
  float cut = 0.0f;                // ordinal splits
  int categories = -1;             // nominal splits: index into ForestTree::category_sets; -1 ordinal
  Side missing = Side::left;
  Side unseen = Side::left;
  int leaf = -1;                   // leaves: index into ForestTree::leaves
};

// The categories of each side of a nominal split, by slot (slot 0 missing,
// slot c + 1 code c), ascending.
struct CategorySides {
  std::vector<std::uint16_t> left, right;
};

// One event time of a leaf: the grid's time index, the leaf's deaths there
// and its cases at risk (entry < the event time <= time), each case counted
// by its weight (its draws, times its case weight; whole numbers without
// case weights).
struct LeafCount {
  std::uint32_t time = 0;
  double deaths = 0;
  double at_risk = 0;
};

struct ForestLeaf {
  std::uint32_t first = 0;         // its counts: ForestTree::counts[first, first + events)
  std::uint32_t events = 0;
  double cases = 0;                // sampled cases in the leaf, weighted (a bootstrap's draws counted)
};

struct ForestTree {
  std::vector<ForestNode> nodes;   // node 0 the root
  std::vector<CategorySides> category_sets;
  std::vector<ForestLeaf> leaves;
  std::vector<LeafCount> counts;
};

// Out-of-bag results of the training records.
struct ForestOutOfBag {
  std::vector<int> trees;          // [n]: trees that predicted the record (0: none; left out of the scores)
  std::vector<double> risk;        // [n]: OOB risk; NaN where no tree predicted the record
  std::optional<double> c;         // Harrell's C of the OOB risk (evaluate/scores.h concordance; with case
                                   // weights or entry times over the pairs at risk together, weighted)
  std::optional<double> ibs;       // integrated Brier score of the OOB survival exp(-H), on [0, horizon];
                                   // empty with case weights or entry times (see ibs_note)
  std::string ibs_note;            // why there is no IBS, or empty
  double horizon = 0;              // tau: the 75th percentile of the times
  int records = 0;                 // records scored (predicted by at least one tree)
  // Per covariate of the data set: OOB C minus the OOB C with the covariate's
  // values permuted among the records; empty without importance. NaN for an unused covariate.
  std::vector<double> importance;
};

struct ForestModel {
  ForestOptions options;           // as resolved (mtry and sample_fraction set)
  int n_records = 0;               // training records
  bool weighted = false;           // trained with case weights: the leaves' counts are weighted sums
  bool delayed_entry = false;      // trained with entry times: at risk means entry < t <= time
  std::vector<TreeCovariate> covariates;  // names, kinds and nominal labels, as a tree file's
  // A table's response columns (empty for other data), so that oxlan score
  // needs no --time, --status or --event again.
  std::string time_column, status_column;
  std::vector<std::string> event_values;
  std::vector<float> event_times;  // the grid: distinct event times of the training records, ascending
  std::vector<ForestTree> trees;
  std::optional<ForestOutOfBag> out_of_bag;
};

// Grows the forest on a classified data set. Ends as fit() does on data no
// tree can grow on.
ForestModel grow_forest(const DataSet& data, const ForestOptions& options);

// A front end's request: where the records come from (as for fit()), the
// options (threads and max_cuts 0: OXLAN_THREADS and OXLAN_MAX_CUTS, else the
// defaults) and how the front end names the parameters in messages.
struct ForestRequest {
  DataSource data;
  ForestOptions options;
  Spelling spelling;
};

// The classified data set and the forest grown on it.
struct ForestFit {
  DataSet data;
  ForestModel forest;
};

// Reads the records as fit(FitRequest) reads them, checks the options, grows.
// UsageError names a bad value through request.spelling; ProgramExit for data
// that cannot be read or hold no event.
ForestFit grow_forest(ForestRequest request);
// Trees [first, first + count) of the request's forest, as a forest of those
// trees alone and without out-of-bag results (a Dask worker's block).
ForestModel grow_forest_block(ForestRequest request, int first, int count);
// The request's forest from blocks of its trees in order, with its
// out-of-bag results computed on the request's records: the forest that
// grow_forest grows. UsageError when the blocks do not make up that forest.
ForestModel assemble_forest(ForestRequest request, std::vector<ForestModel> blocks);

// A forest without trees, with its options resolved, covariates and grid, to
// which grow_forest_trees' blocks are appended (a forest grown in parts).
ForestModel empty_forest(const DataSet& data, const ForestOptions& options);
// Trees [first, first + count) of the forest, as grow_forest grows them.
std::vector<ForestTree> grow_forest_trees(const DataSet& data, const ForestModel& forest, int first, int count);
// Out-of-bag results of a forest with all its trees, on its training data.
ForestOutOfBag forest_out_of_bag(const DataSet& data, const ForestModel& forest);

// How often tree `tree` drew each of n sampling units (0 out of bag), from its stream.
std::vector<std::uint32_t> tree_sample(const ForestOptions& options, int n, int tree);
// How often tree `tree` drew each record of the data: the draws of its
// subject where the data set has subjects (all rows of a subject are in or
// out together, and the sample fraction counts subjects), else tree_sample.
std::vector<std::uint32_t> record_draws(const ForestOptions& options, const DataSet& data, int tree);

// Whether a tree's sample is given to its method as case weights (a record
// drawn k times weighs k, times its case weight) rather than as copies: for
// the methods that take weighted data (tree/method.h), with the full subset
// walk, when the sample or the data carry weights or entries.
bool bootstrap_as_weights(const DataSet& data, const ForestOptions& options);
// The data set a tree grows on: the drawn records, each once with its draws
// as a weight (as_weights), or as often as drawn.
DataSet sample_data(const DataSet& data, const std::vector<std::uint32_t>& drawn, bool as_weights);
// Tree `tree` of the forest grown on the given sample of its data (sample_data).
ForestTree grow_sampled_tree(const DataSet& data, const DataSet& sample, const ForestModel& forest, int tree);

// Records to predict, by the forest's covariates: value[j][i] the ordinal
// value or the nominal code of record i; missing[j][i] 1 where missing. A
// nominal value that is no code of the model (a new label) is NaN.
struct ForestData {
  int n = 0;
  std::vector<std::vector<float>> value;
  std::vector<FlagVec> missing;
};

// The training records of a data set, as its trees saw them.
ForestData forest_data(const DataSet& data);
// Records read from a file, as oxlan predict reads them for a tree file.
ForestData forest_data(const std::vector<TreeCovariate>& covariates, const std::vector<TreeRecordValues>& records);

struct PredictParts {
  bool curves = false;             // chf, survival and km on the grid
  int threads = 0;
};

struct ForestPrediction {
  int grid = 0;                    // event times of the grid
  std::vector<double> risk;        // [n]
  std::vector<double> chf;         // [n * grid] row by row, with curves
  std::vector<double> survival;    // exp(-chf)
  std::vector<double> km;          // mean of the leaves' Kaplan-Meier curves
};

// Every tree predicts every record.
ForestPrediction predict_forest(const ForestModel& forest, const ForestData& records, const PredictParts& parts);

// Record i's cumulative hazard H and mean Kaplan-Meier curve on the grid,
// from every tree (chf and km sized to the grid).
void forest_curves(const ForestModel& forest, const ForestData& records, int record, std::vector<double>& chf,
                   std::vector<double>& km);

// The leaf of the tree that the record reaches.
int forest_leaf(const ForestTree& tree, const ForestData& records, int record);

}  // namespace oxlan
