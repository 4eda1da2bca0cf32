// A tree file (STEM.json) read back: its covariates and one method's tree, as
// much of each node as routing a record and its predictions need. Shared by
// `oxlan predict` and the Python package, so that both route a record the same
// way. The layout is docs/tree.schema.json.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "output/routing.h"

namespace oxlan {

enum class CovariateKind { ordinal, nominal, unused };

struct TreeCovariate {
  std::string name;
  CovariateKind kind = CovariateKind::ordinal;
  std::vector<std::pair<int, std::string>> categories;  // nominal: code and label
};

struct TreeNode {
  bool in_pruned_tree = false;
  bool pruned_leaf = false;
  int left = 0;                    // left daughter in the grown tree; 0 for a terminal node
  std::optional<SplitRule> split;  // nodes split in the grown tree
  int cases = 0;
  int deaths = 0;
  float median = 0.0f;             // the report's median
  // Pruned leaves: the Kaplan-Meier curve.
  std::vector<float> km_time;
  std::vector<double> km_survival;
  float km_max_time = 0.0f;
  std::optional<double> km_median;
};

struct LoadedTree {
  int method = 0;                  // 1..5
  std::vector<TreeCovariate> covariates;
  std::vector<TreeNode> nodes;     // in node-id order; every walk from the root ends in a pruned leaf
};

// A record's covariate values, by the tree's covariates.
using TreeRecordValues = std::vector<CaseValue>;

// The tree of `method` (1..5; 0: the file must hold exactly one) from a tree
// file's text; `file` names it in messages. A text that is not a tree file of
// this format version ends the run through input_failure ("<file>: ..."); a
// method the file lacks, or 0 for a file of several trees, throws UsageError.
LoadedTree parse_tree_file(const std::string& text, const std::string& file, int method);

// The same, reading the file.
LoadedTree load_tree_file(const std::string& file, int method);

// A curve of a tree file: Kaplan-Meier survival just after each death time,
// defined up to max_time.
struct FileCurve {
  std::vector<float> time;
  std::vector<double> survival;
  float max_time = 0.0f;
};

// The methods of the tree file's trees, in file order.
std::vector<int> tree_file_methods(const std::string& tree_file);
// The curve of all the records the trees were grown on (root_km), where the file has it.
std::optional<FileCurve> tree_file_root_curve(const std::string& tree_file);
// The pruned leaf that the record reaches; `unseen` is set when some split
// had never seen the record's value.
int route_record(const LoadedTree& tree, const TreeRecordValues& record, bool& unseen);

}  // namespace oxlan
