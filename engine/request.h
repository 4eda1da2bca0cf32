// The engine's one way in for a front end: a request names where the data
// come from, the methods, the growth rules, how the trees are pruned, the
// threads and the callbacks, and one call hands back the fitted model. The
// engine reads the environment (OXLAN_THREADS, OXLAN_MAX_CUTS), checks every
// value against its range (data/parameters.h), reads and classifies the data,
// requires an event, chooses the pruning thresholds by cross-validation when
// asked to, and fits.
//
//   FitRequest request;
//   request.data = DataFileSource{"veteran.dat"};
//   request.methods = {2};
//   request.cv_pruning = CvPruning{};             // thresholds chosen by 5-fold cross-validation
//   FitModel model = fit(std::move(request));     // UsageError names a bad value
//   const TreeRecord& tree = model.result.methods[0].tree;
//
// `oxlan cv` and R's oxlan_cv() score the methods by cross-validation through
// the same data sources with cross_validation().
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "data/dataset.h"
#include "data/parameters.h"
#include "data/table_reader.h"
#include "engine/cross_validation.h"
#include "engine/fit.h"
#include "engine/methods.h"

namespace oxlan {

// A data file of the program's whitespace format (data/reader.h).
struct DataFileSource {
  std::string path;
};

// Where a request's records come from: a data file, a CSV or TSV table with
// the columns' roles, or columns in memory (R, Python). The nominal limits of
// a table or columns are set by the engine from the growth rules.
using DataSource = std::variant<DataFileSource, TableRequest, ColumnData>;

struct FitRequest : FitCallbacks {
  DataSource data;
  std::vector<int> methods = all_methods();  // each at most once, grown in this order
  GrowthRules rules;
  // Empty: every tree is pruned at rules.prune_stat; else each method's
  // threshold is chosen by cross-validation among the candidates.
  std::optional<CvPruning> cv_pruning;
  int threads = 0;    // 0: OXLAN_THREADS, else every hardware thread
  int max_cuts = 0;   // 0: OXLAN_MAX_CUTS, else every cut
  Spelling spelling;  // how the front end names the parameters in messages
  // Called on the calling thread with the data set as read, once an event is
  // known to be among its records, before the cross-validation: a front end
  // says here how the data were read.
  std::function<void(const DataSet& data)> data_read;
  // Called on the calling thread with the classified data set, just before
  // the first method grows: progress meters size themselves here.
  std::function<void(const DataSet& data)> data_ready;
};

// The fitted model: the classified data set and every method's trees; with
// cross-validation each tree's prune_selection says how its threshold was chosen.
struct FitModel {
  DataSet data;
  FitResult result;
};

// Runs the request. UsageError: a parameter out of its range (named through
// request.spelling), an unusable role of a table; ProgramExit: a data file or
// table that cannot be read, data without an event (data/fatal.h);
// FitCancelled: the cancel check said so.
FitModel fit(FitRequest request);

// Cross-validation of the methods on a request's data (`oxlan cv`).
struct CvRequest {
  DataSource data;
  CvOptions options;   // threads and max_cuts 0: the environment's, else the defaults
  // Called on the calling thread with the data set as read, before the folds:
  // a front end learns here which records the file held and which were left out.
  std::function<void(const DataSet& data)> data_read;
};

// Runs the cross-validation: its errors as fit()'s, and those of cross_validate().
CvResult cross_validation(CvRequest request);

// The records of a source as read, not yet classified, with an event among
// them (the first steps of fit(); a survival forest's request takes them too).
DataSet read_source(DataSource&& source, const GrowthRules& rules, int threads, const Spelling& spelling = {});

// The threads and the cut limit a run uses: a value given (1 and up), else
// the environment's OXLAN_THREADS and OXLAN_MAX_CUTS, else 0 (every hardware
// thread, every cut). UsageError when a value given, or the environment's,
// is outside its range (data/parameters.h).
struct ResolvedSettings {
  int threads = 0;
  int max_cuts = 0;
};
ResolvedSettings resolve_settings(int threads, int max_cuts, const Spelling& spelling = {});

// The limits of nominal codes that the readers apply for these rules; the
// exact search's limits name the ordered search in their message.
NominalLimits nominal_limits(const GrowthRules& rules, const Spelling& spelling = {});

}  // namespace oxlan
