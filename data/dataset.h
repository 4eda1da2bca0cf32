// The process-wide data of one run: the data set as read and recoded, the
// response summaries of the normalization methods, and the scratch arrays that
// the split searches overwrite. All arrays are filled once by the reader, except
// the scratch arrays, which every search call overwrites.
#pragma once

#include <bitset>
#include <functional>
#include <string>
#include <vector>

#include "data/parameters.h"
#include "parallel/cancel.h"

namespace oxlan {

class ThreadPool;
struct NodeGrid;
struct RiskSets;
class ScratchShelf;

using FloatVec = std::vector<float>;
using IntVec = std::vector<int>;
using FloatMatrix = std::vector<FloatVec>;
using IntMatrix = std::vector<IntVec>;
using FlagVec = std::vector<unsigned char>;
using FlagMatrix = std::vector<FlagVec>;

// The largest node limit a fit accepts: node numbers of a tree fit 16 bits.
inline constexpr int MAX_NODE_LIMIT = 65535;
static_assert(most_whole(Parameter::max_nodes) == MAX_NODE_LIMIT, "the node limit's range ends at MAX_NODE_LIMIT");

// Stored value of a missing nominal covariate value.
inline constexpr float MISSING_CODE = -9.0f;

// Nominal category codes run from 0 to 99. Per-category tables are indexed by
// slot: slot 0 is the missing category, slot c + 1 is code c. The missing
// category is therefore the first present category of any node that has one.
inline constexpr int MAX_CODES = 100;

// A nominal covariate takes at most this many distinct values (missing
// included), so that every subset number fits a float exactly.
inline constexpr int MAX_DISTINCT_CODES = 25;

// With the ordered nominal search (GrowthRules::nominal_order), which scores
// no subset numbers, codes run from 0 to MAX_ORDERED_CODES - 1 and a nominal
// covariate takes up to MAX_ORDERED_CODES distinct values (missing included).
inline constexpr int MAX_ORDERED_CODES = 1024;
inline constexpr int NOMINAL_SLOTS = MAX_ORDERED_CODES + 1;

// The limits of a nominal covariate's codes that a loader applies.
struct NominalLimits {
  int codes = MAX_CODES;                // codes 0..codes-1
  int distinct = MAX_DISTINCT_CODES;    // distinct values, missing included
  std::string hint;                     // how to allow more, for the message on too many values; empty: none
  static NominalLimits ordered() { return {MAX_ORDERED_CODES, MAX_ORDERED_CODES, ""}; }
};

inline int category_slot(float value) {
  return value == MISSING_CODE ? 0 : static_cast<int>(value) + 1;
}

// A set of nominal categories, by slot.
using CategorySet = std::bitset<NOMINAL_SLOTS>;

// Column kinds of the data file header.
enum class ColumnKind { ordinal, nominal, time, indicator, ignored };

// Weights and summaries of the normalization methods 4 and 5.
struct Normalization {
  FloatVec ssy;               // per response: sum of squares about the mean, whole sample; clean_y
  FloatMatrix yprop;          // per response and class: class counts (clean_y), then class weights (adjust_prior)
  FloatMatrix prior;          // per response and class: whole-sample class proportions; specify_prior
  std::vector<FloatMatrix> cost;  // per binary response: cost[k][j] of assigning class j to true class k; define_cost
  float tradof = 0.0f;        // weight of the time term: 0.5 method 4, 1 method 5; set by the driver
  int adp = 0;                // 1 adaptive (method 4), 0 global (method 5); set by the driver
};

// The rules that decide how far a tree grows and how far pruning cuts it
// back. The defaults are the program's fixed rules, which the console
// dialogue always uses.
struct GrowthRules {
  int min_split = whole_default(Parameter::min_split);  // fewest cases in a node that may be split
  int min_leaf = whole_default(Parameter::min_leaf);    // fewest cases in each daughter of a split
  int max_depth = whole_default(Parameter::max_depth);  // largest depth (the root is at 0) of a node that may be split
  int max_nodes = whole_default(Parameter::max_nodes);  // most nodes in a grown tree (a split adds two)
  // Pruning collapses a split whose log-rank chi-square is at most this.
  float prune_stat = static_cast<float>(parameter_info(Parameter::prune_stat).fallback);
  bool prune = true;        // false: the pruned tree is the grown tree
  bool nominal_order = false;  // nominal covariates: score only the cuts of the categories ordered by O - E (rules/nominal_order.h)
};

// Progress of a long nominal subset walk (RunSettings::subsets_walked).
struct WalkProgress {
  int node = 0;
  int covariate = 0;         // row of X
  int categories = 0;        // categories present in the node
  long long subsets = 0;     // subsets the walk scores: 2^(categories - 1) - 1
  long long walked = 0;      // subsets walked since the last report; 0 when the walk starts
};

// Walks of at least this many subsets are reported (RunSettings::subsets_walked).
inline constexpr long long kMeteredWalk = 1LL << 14;

// Engine settings of a run, chosen by the front end. The defaults give the
// exact search on every hardware thread.
struct RunSettings {
  int threads = 0;            // threads of the split searches; 0 every hardware thread, 1 a single thread
  int max_cuts = 0;           // 0 every cut; B > 0: an ordinal covariate offers at most B cuts per node
  // Progress of a node's split search: called once for every usable covariate
  // (catg != 0) whose search in `node` has finished. Called from the search's
  // threads, possibly at the same time; it must not touch the data set.
  // Empty: no calls.
  std::function<void(int node, int covariate)> covariate_searched;
  // Progress inside a nominal covariate's subset walk of at least
  // kMeteredWalk subsets: called once when the walk starts (walked 0), then
  // after every stride of subsets (a power of two from 64 to 65536, a few
  // milliseconds of the walk) with walked = the stride. Called from the
  // walk's threads, possibly at the same time. Empty: no calls.
  std::function<void(const WalkProgress&)> subsets_walked;
  // Polled before every node and every covariate's search and within long
  // searches, possibly from several search threads at once: true stops the
  // fit (FitCancelled, parallel/cancel.h). Empty: never.
  std::function<bool()> cancelled;
  // A random forest's covariates of a node: called once before the node's
  // search with one flag per row of X, all 1; a row set to 0 is not searched
  // in that node. It must give the same flags for the same node on any
  // thread. Empty: every usable row is searched.
  std::function<void(int node, FlagVec& rows)> node_covariates;
};

// The settings from the environment: OXLAN_THREADS=N and OXLAN_MAX_CUTS=B
// within their ranges (data/parameters.h); a variable that is unset or not a
// whole number in its range leaves the default. The console dialogue reads
// them so; the front ends' request refuses a value out of range
// (engine/request.h).
RunSettings settings_from_environment();

// One case's terms of the weighted criteria (data with case weights or entry
// times), packed in 16 bytes so that a walk over a node's cases in covariate
// order reads one place per case, within one cache line, instead of four
// columns. The weights are floats as read, so these hold them exactly.
struct CaseTerms {
  double exposure = 0.0;  // w (exit - entry): its weighted time at risk
  float weight = 0.0f;    // w: the case weight, 1 without weights
  float death = 0.0f;     // w for a death, 0 for a censored case
};

// What one fit holds beside the read-only data set: its settings and growth
// rules, the normalization of the method being grown, and the case terms of
// weighted data. The searches read it through Workspace::state().
struct FitState {
  RunSettings settings;
  GrowthRules rules;
  Normalization norm;
  std::vector<CaseTerms> case_terms;  // [n_obs] with weights or entry times (grow_method); else empty
};

// The state that a workspace without a fit of its own reads: default
// settings and rules, an empty normalization.
const FitState& default_fit_state();

struct DataSet {
  int n_meas = 0;             // covariate rows of X in use: file covariates, then appended copies
  int n_meas0 = 0;            // covariate columns of the file
  int n_out = 0;              // response rows of y (exactly 2 once the reader accepts the file)
  int n_obs = 0;              // records kept (both responses present); columns 0..n_obs-1 are in use
  FloatMatrix X;              // [n_meas][records]: covariate values; missing nominal -9, missing ordinal recoded
  FloatMatrix y;              // [n_out][records]: row 0 survival time, row 1 indicator (0 death, 1 censored)
  FlagMatrix indi;            // [n_meas0][records]: 1 where the covariate value was missing
  IntVec catg;                // [2*n_meas0]: 0 unusable, 1 ordinal, k >= 2 nominal with k distinct codes
  IntVec maxcatg;             // [2*n_meas0]: nominal: largest code + 1; 0 otherwise
  IntMatrix ori_catg;         // [n_meas0]: nominal: distinct codes ascending (missing as -9); empty otherwise
  IntVec var_to_var;          // [2*n_meas0]: the covariate a row stands for (the copied one for a copy)
  IntVec n_class;             // [n_out]: 1 continuous (time), 2 binary (indicator)
  std::string outfile;        // the stem; the driver appends ".inf"
  std::string prefix_file;    // the stem
  bool classified = false;    // classify_covariates has run: n_meas, catg and the copies are final; fit() needs it

  // Descriptions for the front ends; the engine reads none of them.
  std::string data_file;      // the data file's path as given; the reader
  int n_records = 0;          // records in the file, those without both responses included; the reader
  std::vector<int> left_out;  // the file's records (0-based, ascending) without both responses; the reader
  std::vector<std::string> names;                // [n_meas0]: covariate names (CSV header; x1, x2, ... for a data file)
  std::vector<std::vector<std::string>> labels;  // [n_meas0]: nominal: label of code c at [c]; empty when the codes are the labels
  std::vector<std::string> notes;  // how the reader took the file, one line each, for the user (row names left out, ...)
  // A table's response columns and event values (--time, --status, --event); empty for a data file.
  std::string time_column, status_column;
  std::vector<std::string> event_values;

  // Optional columns of a table, each empty when not given: every record's
  // interval at risk is (entry, time] (entry 0 when empty), its weight
  // (1 when empty), and the subject its rows belong to (each its own when
  // empty). A subject's intervals do not overlap.
  FloatVec entry;             // [n_obs]: entry time, below the record's time
  FloatVec weight;            // [n_obs]: case weight, finite, 0 or more
  IntVec subject;             // [n_obs]: subject number
  bool delayed_entry() const { return !entry.empty(); }
  bool weighted() const { return !weight.empty(); }
};

// Scratch arrays of the split searches and the split application, sized once
// from the final data (allocate_work) and overwritten by every call. Each
// array serves one purpose; where two steps that never overlap share the
// storage of one, the second reaches it through an accessor of its own name.
struct Workspace {
  FloatVec tmpx;              // [n_obs+1]: node's covariate values in rank order
  FloatMatrix ty;             // [n_out][n_obs+1]: node's responses in rank or list order
  FloatVec unceny;            // [n_obs+1]: event times, 1-based for sort2, then 0-based sorted
  IntVec indc;                // [n_obs+1]: companion of the event times' sort
  IntVec disx;                // [n_obs+1]: starts of runs of equal covariate values, then n
  IntVec bin;                 // [n_obs+1]: starts of the distinct event times
  IntVec tl, tr;              // [n_obs+1]: cases at risk per event time, left group and all
  IntVec xu, xcat, xdist;     // [slots]: per slot presence (then goes left, when a split is applied),
                              // present slots ascending, case counts; slots = 101, or the largest code
                              // + 2 (at most NOMINAL_SLOTS)
  IntVec gray_bits;           // [slots]: Gray-code bits of a subset number, one per present category
  FloatMatrix category_sums;  // [n_out][2*slots]: nominal searches of methods 1, 4, 5: per response two
                              // sums per slot, at slot and slot + slots
  FloatMatrix cntl2, cntr2;   // [2][2]: per response and class, left and right sums
  FloatMatrix cp;             // [2][2]: class counts of a node
  IntMatrix counts;           // [n_out][2*slots]: per category and class counts
  IntVec case_times;          // [>= cases of the node]: the event times each case is at risk at, by rank or
                              // list position; grown as needed and kept, so that large nodes reuse it
  ThreadPool* pool = nullptr; // threads of the searches, owned by the fit; null runs everything on the caller
  const FitState* fit = nullptr;   // the fit's settings, rules and normalization; null: default_fit_state()
  const NodeGrid* grid = nullptr;  // the node's shared event-time grid (rules/node_prep.h), owned by the split search; null: none
  const RiskSets* risk = nullptr;  // weighted data: the node's risk sets by case (rules/risk_sets.h), lent likewise
  ScratchShelf* shelf = nullptr;   // the growing fit's spare task workspaces (tree/split_search.h); null: none
  int node = 0;               // the node and covariate being searched, for progress reports
  int covariate = 0;

  const FitState& state() const { return fit != nullptr ? *fit : default_fit_state(); }
  // The leaving lists of the all-cuts searches (cut_leaving_lists): in the
  // storage of tl and indc, which those searches leave unused once the grid
  // is built.
  int* leave_start() { return tl.data(); }  // [m+1]
  int* leave() { return indc.data(); }      // [n]
};

// Which scratch arrays a workspace holds: all of them, or only those of a
// sweep over a node's values in rank order (tmpx, ty, disx and the
// per-category tables), which is all that the criteria of methods 1, 4 and 5
// read; the event-time and risk-set arrays stay empty.
enum class Scratch { full, sweep };

// Sizes every scratch array from the final n_obs, n_meas and n_out.
void allocate_work(const DataSet& data, Workspace& work);
// Sizes the scratch arrays for a search of nodes of at most `cases` cases.
void allocate_work(const DataSet& data, Workspace& work, int cases, Scratch scratch = Scratch::full);

}  // namespace oxlan
