// oxlan predict: applies a tree from a STEM.json file to the records of a data
// file or table and writes one CSV row per record.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "output/km_curve.h"
#include "output/tree_file.h"

namespace oxlan {

struct PredictRequest {
  std::string tree_file;       // STEM.json
  std::string data_file;       // a data file, or a table (.csv, .tsv, or forced by separator)
  char separator = 0;          // ',' or '\t' for a table; 0: by the file name's ending, else a data file
  int method = 0;              // 1..5; 0: the tree file must hold exactly one tree
  std::vector<double> at;      // times T of the S(T) columns
  std::string output;          // empty: standard output
  bool force = false;          // overwrite an existing output (never an input)
  std::optional<ConfBand> bands{};  // also the lower and upper confidence limits of each S(T)
};

// A tree file's pruned tree applied to the records of a data file or table,
// as run_predict routes them: the pruned leaves' curves, by node id, and each
// record's leaf among them (file order, every record).
struct RoutedRecords {
  int method = 0;
  std::vector<int> leaf_node;         // node id of each pruned leaf, ascending
  std::vector<FileCurve> leaf_curve;  // [leaves]
  std::vector<int> leaf_of_record;    // [records]: index into leaf_node
};

// The records of a data file (covariates by position) or a table
// (separator ',' or '\t'; covariates by name) by the given covariates. A
// table may lack a covariate that `used` leaves out; its values are missing.
std::vector<TreeRecordValues> read_prediction_records(const std::string& file, char separator,
                                                     const std::vector<TreeCovariate>& covariates,
                                                     const std::vector<bool>& used);

// `method` 0: the file's only tree. separator 0: a data file. Failures as run_predict's.
RoutedRecords route_records(const std::string& tree_file, int method, const std::string& data_file, char separator);

// Writes the predictions; returns the exit status: 2, with its message on
// standard error, for an output that exists (without `force`) or is an input. Throws UsageError (data/fatal.h)
// for a request that cannot be served (no --method with several trees, a method the file lacks).
int run_predict(const PredictRequest& request);

}  // namespace oxlan
