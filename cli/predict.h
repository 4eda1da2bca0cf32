// oxlan predict: applies a tree from a STEM.json file to the records of a data
// file or table and writes one CSV row per record.
#pragma once

#include <optional>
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
};

// A curve of a tree file: Kaplan-Meier survival just after each death time,
// defined up to max_time.
struct FileCurve {
  std::vector<float> time;
  std::vector<double> survival;
  float max_time = 0.0f;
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

// The methods of the tree file's trees, in file order.
std::vector<int> tree_file_methods(const std::string& tree_file);
// The curve of all the records the trees were grown on (root_km), where the file has it.
std::optional<FileCurve> tree_file_root_curve(const std::string& tree_file);
// `method` 0: the file's only tree. separator 0: a data file. Failures as run_predict's.
RoutedRecords route_records(const std::string& tree_file, int method, const std::string& data_file, char separator);

// Writes the predictions; returns the exit status. Throws UsageError (data/fatal.h)
// for a request that cannot be served (no --method with several trees, a method the file lacks).
int run_predict(const PredictRequest& request);

}  // namespace oxlan
