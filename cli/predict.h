// oxlan predict: applies a tree from a STEM.json file to the records of a data
// file or table and writes one CSV row per record.
#pragma once

#include <string>
#include <vector>

namespace oxlan {

struct PredictRequest {
  std::string tree_file;       // STEM.json
  std::string data_file;       // a data file, or a table (.csv, .tsv, or forced by separator)
  char separator = 0;          // ',' or '\t' for a table; 0: by the file name's ending, else a data file
  int method = 0;              // 1..5; 0: the tree file must hold exactly one tree
  std::vector<double> at;      // times T of the S(T) columns
  std::string output;          // empty: standard output
  bool force = false;          // overwrite an existing output (never an input)
};

// Writes the predictions; returns the exit status: 2, with its message on
// standard error, for an output that exists (without `force`) or is an input. Throws UsageError (data/fatal.h)
// for a request that cannot be served (no --method with several trees, a method the file lacks).
int run_predict(const PredictRequest& request);

}  // namespace oxlan
