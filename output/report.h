// The text report: one tree as a fixed-layout table.
#pragma once

#include <cstdio>

#include "tree/node_table.h"

namespace oxlan {

void print_big_tree(std::FILE* out, const DataSet& data, const Trees& trees, const NodeTable& table, int node_count);

// Category list of a nominal split: the codes going right in decreasing order,
// comma-separated; the missing category is written NA.
void print_int_to_string(const CategorySet& right, std::FILE* out);

}  // namespace oxlan
