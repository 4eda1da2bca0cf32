// The drawing of one pruned tree on one page: a layout in abstract units,
// mapped onto a fixed area of the page; circles for internal nodes, squares
// for terminal ones, arrows to the daughters with the split on the right one.
#pragma once

#include <cstdio>
#include <string>

#include "tree/node_table.h"

namespace oxlan {

void print_draw_tree(std::FILE* out, int page, const std::string& figname, const DataSet& data, const Trees& trees,
                     const NodeTable& table, int node_count);

}  // namespace oxlan
