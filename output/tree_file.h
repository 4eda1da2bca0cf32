// A tree file (STEM.json) read back: its covariates and one method's tree, as
// much of each node as routing a record and its predictions need. Shared by
// `oxlan predict` and the Python package, so that both route a record the same
// way. The layout is docs/tree.schema.json.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/dataset.h"
#include "output/km_curve.h"
#include "output/routing.h"

namespace oxlan {

enum class CovariateKind { ordinal, nominal, unused };

struct TreeCovariate {
  std::string name;
  CovariateKind kind = CovariateKind::ordinal;
  std::vector<std::pair<int, std::string>> categories;  // nominal: code and label
};

struct TreeNode {
  bool in_pruned_tree = false;     // exactly the nodes that a record can reach from the root
  bool pruned_leaf = false;
  int left = 0;                    // daughters in the grown tree (right = left + 1); 0 for a terminal node
  int right = 0;
  std::optional<SplitRule> split;  // nodes split in the grown tree
  int cases = 0;
  int deaths = 0;                  // at most cases
  std::optional<float> median;     // the report's median; empty where the file has null
  // Pruned leaves: the Kaplan-Meier curve.
  std::vector<float> km_time;
  std::vector<double> km_survival;
  std::vector<double> km_std_err;  // Greenwood's, of S; NaN where the file has null
  float km_max_time = 0.0f;
  std::optional<double> km_median;
};

// A curve of a tree file: Kaplan-Meier survival just after each death time,
// defined up to max_time.
struct FileCurve {
  std::vector<float> time;
  std::vector<double> survival;
  std::vector<double> std_err;  // NaN where the file has null
  float max_time = 0.0f;
};

struct LoadedTree {
  int method = 0;                  // 1..5
  std::vector<TreeCovariate> covariates;
  std::vector<TreeNode> nodes;     // in node-id order; every walk from the root ends in a pruned leaf
};

// A fitted tree as parse_tree_file reads it back from the tree file that
// write_tree_json writes for it, without the text: the covariates and
// splits with the data set's labels, and the pruned leaves' curves, given
// by node (`curves[id]`, empty for the other nodes).
LoadedTree model_tree(const DataSet& data, const TreeRecord& record, const std::vector<KmCurve>& curves);

// The pruned leaves' Kaplan-Meier curves, by node, from each case's terminal node.
std::vector<KmCurve> leaf_curves(const DataSet& data, const TreeRecord& record);

// The largest training time of a tree: the largest of its pruned leaves'
// curves' ends (the leaves hold every training record).
float largest_time(const LoadedTree& tree);

// Every tree of a file, checked.
struct TreeDocument {
  std::vector<TreeCovariate> covariates;
  std::vector<LoadedTree> trees;          // in file order, each method once; their covariates left empty
  std::optional<FileCurve> root_curve;    // root_km: the curve of every record used, where the file has it
};

// A record's covariate values, by the tree's covariates.
using TreeRecordValues = std::vector<CaseValue>;

// The tree of `method` (1..5; 0: the file must hold exactly one) from a tree
// file's text; `file` names it in messages. The whole text is checked first:
// a text that is not a tree file of this format version (a type, a range, a
// link between nodes, a split on a covariate of another kind) ends the run
// through input_failure, with one line naming the tree, the node and the
// field ("<file>: method 2, node 7: \"left\" is 40, ..."); a method the file
// lacks, or 0 for a file of several trees, throws UsageError. An accepted
// tree's curves have increasing times and survival in [0, 1] that does not
// increase, and every walk from the root ends in a pruned leaf.
LoadedTree parse_tree_file(const std::string& text, const std::string& file, int method);
// The same, with the file's root curve (empty where the file has none).
LoadedTree parse_tree_file(const std::string& text, const std::string& file, int method,
                           std::optional<FileCurve>& root);

// The same, reading the file; a folder or a file that cannot be read ends
// the run through input_failure too.
LoadedTree load_tree_file(const std::string& file, int method);

// The whole document, checked as above, from a text or a file.
TreeDocument parse_tree_document(const std::string& text, const std::string& file);
TreeDocument read_tree_document(const std::string& file);

// The methods of the tree file's trees, in file order.
std::vector<int> tree_file_methods(const std::string& tree_file);
// The curve of all the records the trees were grown on (root_km), where the file has it.
std::optional<FileCurve> tree_file_root_curve(const std::string& tree_file);

// The pruned leaf that the record reaches; `unseen` is set when some split
// had never seen the record's value.
int route_record(const LoadedTree& tree, const TreeRecordValues& record, bool& unseen);

}  // namespace oxlan
