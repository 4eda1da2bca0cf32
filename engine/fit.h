// The fit of one data set: the layer under the front ends' request
// (engine/request.h), which the console dialogue also calls in its own order.
// A caller builds a DataSet once (from a data file, a CSV/TSV table or
// columns in memory) and classifies it, fills FitOptions and calls fit(),
// which grows and prunes every requested method's tree and hands back the
// fitted models (tree/model.h): output/ renders the report, the drawing, the
// tree file and the pictures from them, and R and Python read them. The data
// set is read-only during the fit, so one data set can serve several fits,
// one after the other or at the same time. The fit owns its scratch space,
// its trees and its threads; nothing of it outlives the call or is shared
// with another fit.
//
//   DataSet data = load_data_file("veteran.dat");  // ends with ProgramExit on a bad file
//   FitOptions options;
//   options.methods = {2};
//   options.rules.max_nodes = 201;                  // check_rules() names a bad value
//   FitResult result = fit(data, options);
//   const TreeRecord& tree = result.methods[0].tree;
//
// Errors: a data file or table that cannot be used ends the loaders, and data
// that no method can grow a tree on ends fit(), with ProgramExit (data/fatal.h):
// status -1 for a data error, 1 for a fatal one; the message says what. Bad
// options end fit() with UsageError; a data set whose covariates are not
// classified, with std::invalid_argument. A cancel check that answers true
// ends it with FitCancelled.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "data/dataset.h"
#include "data/table_reader.h"
#include "engine/methods.h"
#include "tree/method.h"
#include "tree/model.h"
#include "tree/shared_searches.h"

namespace oxlan {

// ---------------------------------------------------------------------------
// The data set

// Reads a data file (the program's whitespace format, data/reader.h) and
// classifies its covariates; the reader converts values on `threads` threads
// (0 every hardware thread). `nominal`: the limits of the nominal codes
// (NominalLimits::ordered() for a fit with GrowthRules::nominal_order).
DataSet load_data_file(const std::string& path, int threads = 0, const NominalLimits& nominal = {});
// Reads a CSV or TSV table with the given roles (data/table_reader.h), its
// records parsed on `threads` threads (0 every hardware thread).
DataSet load_table(const TableRequest& request, int threads = 0);
// Builds the data set from columns in memory (the R and Python packages).
DataSet load_columns(ColumnData&& columns);

// The methods: method_info(m) and method_by_name(name) (tree/method.h).

// ---------------------------------------------------------------------------
// Options

// Receives the engine's diagnostic lines, in the order of a sequential run,
// always on the thread that called fit().
using MessageSink = std::function<void(const std::string& text)>;

struct MethodFit;

// What a fit tells its caller as it runs, and asks it.
struct FitCallbacks {
  // Progress. method_started is called on the calling thread before each
  // method grows; covariate_searched from the search threads, possibly at the
  // same time, after each usable covariate of a node has been searched.
  std::function<void(int method)> method_started;
  std::function<void(int node, int covariate)> covariate_searched;
  // Inside a nominal covariate's subset walk of at least kMeteredWalk subsets
  // (data/dataset.h): once when it starts, then every kWalkStride subsets;
  // from the walk's threads, possibly at the same time.
  std::function<void(const WalkProgress&)> subsets_walked;

  // Polled before every node and before every covariate's search, from the
  // search threads too (so it must be thread-safe, e.g. read an atomic flag):
  // true ends the fit with FitCancelled at that point.
  std::function<bool()> cancelled;

  // Diagnostics; empty: they are kept in FitResult::diagnostics.
  MessageSink messages;

  // Called on the calling thread as soon as each method's tree is grown and
  // pruned, before the next method starts: a front end that writes as it goes
  // (the console dialogue) writes here, so that a later failure leaves the
  // earlier methods written.
  std::function<void(const MethodFit& method)> method_done;
};

struct FitOptions : FitCallbacks {
  std::vector<int> methods = all_methods();  // each at most once, grown in this order
  GrowthRules rules;                        // check_rules() tells what is allowed
  // Per entry of `methods`, the rules that grow and prune its tree in place
  // of `rules` (a threshold or leaf size chosen by cross-validation); they
  // differ from `rules` only in min_split, min_leaf and prune_stat. Empty: `rules` for all.
  std::vector<GrowthRules> method_rules;
  // Per entry of `methods`, how cross-validation chose its rules, kept in
  // its tree's prune_selection; empty: none.
  std::vector<PruneSelection> prune_selections;
  int threads = 0;                          // threads of the searches: 0 every hardware thread
  int max_cuts = 0;                         // 0 every cut; B > 0: at most B cuts of an ordinal covariate per node
  // Split searches shared with other fits of the same data set and options
  // that differ only in min_leaf and min_split (tree/shared_searches.h), as
  // cross-validation grows one training part's trees of every leaf size; the
  // caller owns it. The searches taken from it print no diagnostics. Null: none.
  SharedSearches* shared_searches = nullptr;

  // How the caller names the parameters in the messages of bad values.
  Spelling spelling;
};

// Throws UsageError naming the first rule outside its range (data/parameters.h)
// as `spelling` spells it: min_leaf >= 1, min_split >= 2 * min_leaf,
// max_depth >= 0, 1 <= max_nodes <= MAX_NODE_LIMIT, prune_stat finite and >= 0.
void check_rules(const GrowthRules& rules, const Spelling& spelling = {});

// Throws UsageError when a nominal covariate of the data set takes more
// values (over 25, missing counted) or larger codes (over 99) than the exact
// subset search allows and the rules do not ask for the ordered search.
void check_categories(const DataSet& data, const GrowthRules& rules, const Spelling& spelling = {});

// Throws UsageError when the data set has case weights or entry times and a
// method of the options has no criterion for them (tree/method.h
// takes_case_weights, takes_delayed_entry), the rules ask for the ordered nominal search, or
// every event weighs 0.
void check_weighted_data(const DataSet& data, const FitOptions& options);

// ---------------------------------------------------------------------------
// Results

// One method's trees.
struct MethodFit {
  int method = 0;
  int page = 0;              // its page of the drawing: its position in FitOptions::methods, from 1
  // The grown tree with the pruned tree marked in it (in_pruned_tree,
  // pruned_leaf), and each case's leaf of the pruned tree. tree.rules holds
  // the rules it was grown and pruned with, its own threshold included.
  TreeRecord tree;
  int grown_nodes = 0;       // nodes of the grown tree
  int pruned_nodes = 0;      // nodes that pruning kept
  bool node_limit = false;   // growth stopped at rules.max_nodes with a node that could still be split
};

struct FitResult {
  GrowthRules rules;                // the rules the trees were grown with
  std::vector<MethodFit> methods;   // in the order of FitOptions::methods
  std::string diagnostics;          // when FitOptions::messages is empty
};

// Grows, prunes and records every requested method on the data set.
FitResult fit(const DataSet& data, const FitOptions& options);

// ---------------------------------------------------------------------------
// The data-set checks that every front end shares

// True when at least one kept record is an event (a death): without one no
// method can grow a tree.
bool has_events(const DataSet& data);

// Ends with a data error (ProgramExit, status -1) saying that no record is an
// event, when none is. The command line and the packages call it before
// fit(); the console dialogue does not, and keeps its own ending.
void require_events(const DataSet& data);

}  // namespace oxlan
