// The text report (STEM.inf): each method's block, its grown and its pruned
// tree as fixed-layout tables, rendered from the method's fitted model.
#pragma once

#include <cstdio>

#include "tree/model.h"

namespace oxlan {

// Which of a record's two trees a table lists.
enum class TreeStage { grown, pruned };

// One tree of the record as a table: the header, then a row for every node
// of the tree at that stage, in node-number order; a node that pruning made
// terminal is a terminal row, and the nodes below it are left out.
void print_big_tree(std::FILE* out, const TreeRecord& tree, TreeStage stage);

// The method's block of the report: two blank lines unless it is the run's
// first block; its title and underline over the grown tree (with "Before
// Prune" where the method says so), then again over the pruned tree with
// "After Prune".
void print_report_block(std::FILE* out, const TreeRecord& tree, bool first);

// Category list of a nominal split: the codes going right in decreasing order,
// comma-separated; the missing category is written NA.
void print_int_to_string(const CategorySet& right, std::FILE* out);

}  // namespace oxlan
