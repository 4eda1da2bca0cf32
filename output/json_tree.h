// The trees of a run as JSON (STEM.json): the data set's description, and for
// every method run its grown tree, node by node, with the pruned tree's
// terminal nodes' Kaplan-Meier curves. The schema is docs/tree.schema.json.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tree/model.h"

namespace oxlan {

// Version of the tree file's layout, written as "format_version"; readers
// refuse any other.
inline constexpr int kTreeFormatVersion = 1;

// The method names of the tree file and of the command line, by method number 1..5.
const char* method_name(int method);

// The label of a nominal covariate's category slot: "NA" for missing, the
// table's label of the code, or the code itself when the file gave none.
std::string category_label(const DataSet& data, int covariate, int slot);

// The whole document, for the methods in run order, written as it is built:
// one node per line, so that memory holds one node's curve at a time. The
// growth rules written are those of the first record (a run grows every
// method under the same rules).
void write_tree_json(std::FILE* out, const DataSet& data, const std::vector<TreeRecord>& records);

}  // namespace oxlan
